#include "dump/ecc/HammingCode.h"

#include <bit>
#include <cstring>

namespace kest::ecc {

namespace {

constexpr std::uint32_t Parity(std::uint32_t bits)
{
    return static_cast<std::uint32_t>(std::popcount(bits)) & 1U;
}

// The six column parities of a byte that is the XOR of all the step's bytes: CP0 over
// bits 0,2,4,6, CP1 over 1,3,5,7, CP2 over 0,1,4,5, CP3 over 2,3,6,7, CP4 over 0..3, CP5
// over 4..7.
std::uint32_t ColumnParities(std::uint32_t column)
{
    static constexpr std::uint32_t kMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    std::uint32_t bits = 0;
    for (int k = 0; k < 6; ++k)
        bits |= Parity(column & kMasks[k]) << k;
    return bits;
}

// The XOR of the positions 0..7 whose bit is set in an 8-bit mask.
constexpr std::uint8_t PositionXor(std::uint32_t mask)
{
    std::uint8_t sum = 0;
    for (std::uint8_t position = 0; position < 8; ++position)
        if ((mask >> position) & 1U)
            sum = static_cast<std::uint8_t>(sum ^ position);
    return sum;
}

struct PositionTable {
    std::uint8_t xors[256];
    constexpr PositionTable() : xors()
    {
        for (std::uint32_t mask = 0; mask < 256; ++mask)
            xors[mask] = PositionXor(mask);
    }
};
constexpr PositionTable kPositions;

}  // namespace

HammingCode::HammingCode(std::uint32_t stepBytes, HammingOrder order)
    : stepBytes_(stepBytes), addressBits_(stepBytes == 512 ? 9 : 8), order_(order)
{
}

std::uint32_t HammingCode::Parities(const std::uint8_t* data) const
{
    // Eight bytes at a time: the XOR of every byte gives the column parities, the indexes
    // of the bytes of odd parity XORed together give the odd line parities.
    std::uint64_t column = 0;
    std::uint32_t oddAddresses = 0;
    for (std::uint32_t at = 0; at < stepBytes_; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        column ^= word;
        std::uint64_t parity = word ^ (word >> 4);
        parity ^= parity >> 2;
        parity ^= parity >> 1;
        parity &= 0x0101010101010101ULL;
        if (parity == 0)
            continue;
        // Bit 0 of each byte gathered into one byte: byte j's parity becomes bit j.
        const auto mask = static_cast<std::uint32_t>((parity * 0x0102040810204080ULL) >> 56);
        // The loads are little-endian on every machine this builds for: byte j of the word
        // is data[at + j].
        oddAddresses ^= kPositions.xors[mask];
        if (std::popcount(mask) & 1)
            oddAddresses ^= at;
    }
    column ^= column >> 32;
    column ^= column >> 16;
    column ^= column >> 8;
    const auto columnByte = static_cast<std::uint32_t>(column & 0xFF);
    const std::uint32_t total = Parity(columnByte);
    std::uint32_t bits = 0;
    for (int k = 0; k < addressBits_; ++k) {
        const std::uint32_t odd = (oddAddresses >> k) & 1U;
        bits |= (odd ^ total) << (2 * k);  // LP(2k): bytes whose address bit k is 0
        bits |= odd << (2 * k + 1);        // LP(2k+1): those whose address bit k is 1
    }
    return bits | ColumnParities(columnByte) << (2 * addressBits_);
}

// Stored inverted: byte A holds LP7..LP0, byte B LP15..LP8, byte C CP5..CP0 over LP17
// LP16 (512-byte steps) or two bits that are always 1 (256-byte steps).
std::uint32_t HammingCode::Stored(const std::uint8_t* ecc) const
{
    const std::uint32_t low = order_ == HammingOrder::SmartMedia ? ecc[0] : ecc[1];
    const std::uint32_t high = order_ == HammingOrder::SmartMedia ? ecc[1] : ecc[0];
    std::uint32_t bits = low | high << 8;
    if (addressBits_ == 9)
        bits |= (ecc[2] & 0x03U) << 16;
    bits |= (ecc[2] >> 2) << (2 * addressBits_);
    return ~bits & ((1U << (2 * addressBits_ + 6)) - 1);
}

void HammingCode::Store(std::uint32_t parities, std::uint8_t* ecc) const
{
    const std::uint32_t bits = ~parities;
    const auto low = static_cast<std::uint8_t>(bits);
    const auto high = static_cast<std::uint8_t>(bits >> 8);
    ecc[0] = order_ == HammingOrder::SmartMedia ? low : high;
    ecc[1] = order_ == HammingOrder::SmartMedia ? high : low;
    const std::uint32_t tail = addressBits_ == 9 ? (bits >> 16) & 0x03U : 0x03U;
    ecc[2] = static_cast<std::uint8_t>(((bits >> (2 * addressBits_)) & 0x3FU) << 2 | tail);
}

void HammingCode::Encode(const std::uint8_t* data, std::uint8_t* ecc) const
{
    Store(Parities(data), ecc);
}

bool HammingCode::IsCodeword(const std::uint8_t* data, const std::uint8_t* ecc) const
{
    return Parities(data) == Stored(ecc);
}

StepOutcome HammingCode::Correct(std::uint8_t* data, std::uint8_t* ecc) const
{
    const std::uint32_t syndrome = Parities(data) ^ Stored(ecc);
    if (syndrome == 0)
        return {StepOutcome::Kind::Clean, 0};
    const int pairs = addressBits_ + 3;
    if (std::popcount(syndrome) == 1) {
        // One parity bit itself flipped: the data is right, the stored ECC is rewritten.
        Encode(data, ecc);
        return {StepOutcome::Kind::Corrected, 1};
    }
    // A single data bit flips exactly one parity of every pair: the odd ones spell its place.
    std::uint32_t odd = 0;
    for (int k = 0; k < pairs; ++k) {
        const std::uint32_t pair = (syndrome >> (2 * k)) & 3U;
        if (pair != 1U && pair != 2U)
            return {StepOutcome::Kind::Uncorrectable, 0};
        odd |= (pair >> 1) << k;
    }
    const std::uint32_t byte = odd & ((1U << addressBits_) - 1);
    const std::uint32_t bit = odd >> addressBits_;
    data[byte] = static_cast<std::uint8_t>(data[byte] ^ (1U << bit));
    if (!IsCodeword(data, ecc)) {
        data[byte] = static_cast<std::uint8_t>(data[byte] ^ (1U << bit));
        return {StepOutcome::Kind::Uncorrectable, 0};
    }
    return {StepOutcome::Kind::Corrected, 1};
}

}  // namespace kest::ecc
