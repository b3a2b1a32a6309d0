/*
 * Computes SHA-256 incrementally. Update gathers input into 64-byte blocks and hands whole ones to
 * the compression function chosen at construction. That is the accelerated engine when
 * Engine::Best is asked for and one exists, else the portable one. HexDigest pads and finishes a
 * copy, so hashing can go on after a digest is read.
 */
#include "flash/Sha256.h"

#include "flash/Sha256Engines.h"

#include <algorithm>
#include <cstring>

namespace kest {

namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// bits must be 1 to 31; every call here uses 2 to 25.
constexpr std::uint32_t RotateRight(std::uint32_t value, int bits)
{
    return (value >> bits) | (value << (32 - bits));
}

// Message words are read big-endian whatever the host's byte order.
std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

void CompressBlock(std::uint32_t* state, const std::uint8_t* block)
{
    std::array<std::uint32_t, 64> schedule;
    for (int i = 0; i < 16; ++i)
        schedule[i] = BigEndian32(block + 4 * i);
    // Expands the 16 message words to 64, each from four earlier ones.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t w15 = schedule[i - 15];
        const std::uint32_t w2 = schedule[i - 2];
        std::uint32_t s0 = RotateRight(w15, 7) ^ RotateRight(w15, 18) ^ (w15 >> 3);
        std::uint32_t s1 = RotateRight(w2, 17) ^ RotateRight(w2, 19) ^ (w2 >> 10);
        schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 = h + (RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25)) + ((e & f) ^ (~e & g)) +
                           kRoundConstants[i] + schedule[i];
        std::uint32_t t2 =
            (RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The round result is added back into the chaining state rather than replacing it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// This is looked up once at static initialization. It is null when no accelerated engine is
// available, which the constructor and HasAcceleratedEngine test.
const sha256::CompressBlocks kAccelerated = sha256::AcceleratedEngine();

}  // namespace

namespace sha256 {

void CompressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count)
{
    // A count of 0 does nothing, which Update relies on when fewer than 64 bytes are left.
    for (; count > 0; --count, blocks += 64)
        CompressBlock(state, blocks);
}

}  // namespace sha256

Sha256::Sha256(Engine engine)
    : compress_(engine == Engine::Best && kAccelerated != nullptr ? kAccelerated : sha256::CompressPortable),
      state_(kInitialState)
{
}

bool Sha256::HasAcceleratedEngine()
{
    return kAccelerated != nullptr;
}

void Sha256::Update(const std::uint8_t* data, std::size_t length)
{
    totalBytes_ += length;
    if (pendingLength_ > 0) {
        // For example, with 40 bytes pending and 100 given, 24 complete the block, which is
        // compressed. That leaves 76: one whole block plus 12 bytes kept pending.
        std::size_t take = std::min(length, pending_.size() - pendingLength_);
        std::memcpy(pending_.data() + pendingLength_, data, take);
        pendingLength_ += take;
        data += take;
        length -= take;
        if (pendingLength_ < pending_.size())
            return;
        compress_(state_.data(), pending_.data(), 1);
        pendingLength_ = 0;
    }
    const std::size_t wholeBlocks = length / pending_.size();
    compress_(state_.data(), data, wholeBlocks);
    data += wholeBlocks * pending_.size();
    length -= wholeBlocks * pending_.size();
    std::memcpy(pending_.data(), data, length);
    pendingLength_ = length;
}

std::string Sha256::HexDigest() const
{
    Sha256 last = *this;
    // The length is captured before padding, because the copy's Update also counts the padding
    // bytes.
    const std::uint64_t bitLength = totalBytes_ * 8;
    // A one bit, zeros up to 8 bytes short of a block boundary, then the length in bits.
    std::uint8_t padding[72] = {0x80};
    // With 40 bytes pending, zeros is 16: 0x80 and 15 zero bytes, then the 8 length bytes, fill
    // one 64-byte block. With 60 pending, zeros is 60 and 68 bytes fill two blocks, at most 72
    // bytes in all.
    std::size_t zeros = (pendingLength_ < 56 ? 56 : 120) - pendingLength_;
    for (int i = 0; i < 8; ++i)
        padding[zeros + i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
    last.Update(padding, zeros + 8);

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Each of the 8 state words gives 8 digits from its top nibble down, 64 in all.
    for (std::uint32_t word : last.state_)
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += kDigits[(word >> shift) & 0xF];
    return hex;
}

}  // namespace kest
