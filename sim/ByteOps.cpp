/*
 * Byte loops over the chip image's inverted storage, each handling whole 8-byte words first and
 * the remaining bytes one by one.
 */
#include "sim/ByteOps.h"

#include <cstring>

namespace kest::sim {

namespace {

constexpr std::size_t kWord = sizeof(std::uint64_t);

// memcpy lets a word be read from any alignment; byte order does not matter, since every use is
// bitwise or a zero test.
std::uint64_t LoadWord(const std::uint8_t* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, kWord);
    return word;
}

void StoreWord(std::uint8_t* bytes, std::uint64_t word)
{
    std::memcpy(bytes, &word, kWord);
}

}  // namespace

void InvertBytes(std::uint8_t* bytes, std::size_t length)
{
    std::size_t index = 0;
    for (; index + kWord <= length; index += kWord)
        StoreWord(bytes + index, ~LoadWord(bytes + index));
    for (; index < length; ++index)
        bytes[index] = static_cast<std::uint8_t>(~bytes[index]);
}

bool ProgramInverted(std::uint8_t* stored, const std::uint8_t* data, std::size_t length)
{
    // The stored byte is ~old; a data bit of 1 over an old 0 is a set bit in both.
    std::uint64_t unreachable = 0;
    std::size_t index = 0;
    for (; index + kWord <= length; index += kWord) {
        std::uint64_t old = LoadWord(stored + index);
        std::uint64_t wanted = LoadWord(data + index);
        // Example: stored 0x0F (content 0xF0) with data 0x3C gives 0x0C here, a failure; the store
        // becomes 0xCF, content 0x30, which is 0xF0 AND 0x3C.
        unreachable |= old & wanted;
        StoreWord(stored + index, old | ~wanted);
    }
    for (; index < length; ++index) {
        unreachable |= stored[index] & data[index];
        stored[index] = static_cast<std::uint8_t>(stored[index] | ~data[index]);
    }
    return unreachable != 0;
}

std::size_t FirstMismatch(const std::uint8_t* stored, const std::uint8_t* data, std::size_t length)
{
    for (std::size_t index = 0; index < length; ++index) {
        if (static_cast<std::uint8_t>(~stored[index]) != data[index])
            return index;
    }
    return length;
}

std::size_t FirstNonZero(const std::uint8_t* bytes, std::size_t length)
{
    std::size_t index = 0;
    // Whole zero words are skipped; the byte loop then finds the first nonzero byte inside the
    // word that stopped it, or in the tail.
    while (index + kWord <= length && LoadWord(bytes + index) == 0)
        index += kWord;
    while (index < length && bytes[index] == 0)
        ++index;
    return index;
}

}  // namespace kest::sim
