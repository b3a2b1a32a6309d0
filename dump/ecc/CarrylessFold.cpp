/*
 * CarrylessFold computes, with the PCLMULQDQ instruction, one step's data times x^p reduced
 * piecewise modulo a BCH generator of degree p. The constructor precomputes one constant per
 * 8-byte data word: x^(p+64k) mod g for the word k places before the step's end, shifted to the
 * top of its words. Fold multiplies each word by its constant and sums the products into words_+1
 * words, lowest first. BchCode::DivideFolded then reduces the top word with its tables. Where the
 * instruction is not compiled in or not present, available_ stays false and Fold writes nothing.
 */
#include "dump/ecc/CarrylessFold.h"

#include <algorithm>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MARROWFEN_CARRYLESS_FOLD 1
#include <immintrin.h>
#endif

namespace kest::ecc {

namespace {

constexpr int kMaxFoldWords = 6;  // 14 * 24 parity bits in 64-bit words

#if defined(MARROWFEN_CARRYLESS_FOLD)

// Built for the instruction whatever the rest of the program targets; called only once
// the processor has been asked.
template <int Words>
__attribute__((target("pclmul,ssse3"))) void FoldPairs(const std::uint8_t* data, std::uint32_t pairs,
                                                        const std::uint64_t* constants, std::uint64_t* words)
{
    // Each 8-byte half reversed: the step's first bit becomes the top bit of its word.
    const __m128i swap = _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    __m128i sums[Words];
    for (int w = 0; w < Words; ++w)
        sums[w] = _mm_setzero_si128();
    for (std::uint32_t pair = 0; pair < pairs; ++pair) {
        // After the shuffle, the low quadword is the even data word and the high one the odd word,
        // each read big-endian. This matches the constants' interleaving.
        const __m128i both = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * pair)), swap);
        const std::uint64_t* constant = constants + std::size_t{pair} * Words * 2;
        for (int w = 0; w < Words; ++w) {
            const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(constant + 2 * w));
            sums[w] = _mm_xor_si128(sums[w], _mm_xor_si128(_mm_clmulepi64_si128(both, k, 0x00),
                                                           _mm_clmulepi64_si128(both, k, 0x11)));
        }
    }
    // The caller's buffer needs Words+1 words, because each 128-bit product spills into the next
    // word.
    for (int w = 0; w <= Words; ++w)
        words[w] = 0;
    for (int w = 0; w < Words; ++w) {
        alignas(16) std::uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums[w]);
        words[w] ^= halves[0];
        words[w + 1] ^= halves[1];
    }
}

#endif

}  // namespace

bool CarrylessFold::ProcessorHasIt()
{
#if defined(MARROWFEN_CARRYLESS_FOLD)
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

CarrylessFold::CarrylessFold(const std::vector<std::uint8_t>& generator, std::uint32_t stepBytes)
    : stepBytes_(stepBytes)
{
    const auto parityBits = static_cast<int>(generator.size() - 1);
    words_ = (parityBits + 63) / 64;
    // Data is taken in 16-byte pairs, and the fixed arrays hold at most six words; any other shape
    // leaves the tables to divide alone.
    available_ = ProcessorHasIt() && stepBytes % 16 == 0 && stepBytes > 0 && parityBits > 0 &&
                 words_ <= kMaxFoldWords;
    if (!available_)
        return;

    // x^p mod g is g below its top term; each word further from the step's end is x^64
    // more, reduced one shift at a time.
    std::uint64_t power[kMaxFoldWords + 1] = {};
    std::uint64_t low[kMaxFoldWords + 1] = {};
    for (int k = 0; k < parityBits; ++k)
        if (generator[static_cast<std::size_t>(k)] != 0)
            low[k / 64] |= std::uint64_t{1} << (k % 64);
    std::copy(low, low + words_, power);
    // The constants are lifted so that the product's top lands on a word boundary. For example, a
    // generator of degree 104 gives words_ = 2 and shift = 24.
    const int shift = 64 * words_ - parityBits;
    const std::uint32_t dataWords = stepBytes / 8;
    constants_.assign(std::size_t{dataWords} * static_cast<std::size_t>(words_), 0);
    // The step's last word is nearest the parity, so it takes x^p mod g itself. Each earlier word
    // takes x^64 more; the counter ends after word 0 without wrapping.
    for (std::uint32_t word = dataWords; word-- > 0;) {
        // Stored shifted up to the top of the words: the sum then comes out aligned.
        for (int w = 0; w < words_; ++w) {
            const std::uint64_t shifted =
                power[w] << shift | (shift != 0 && w > 0 ? power[w - 1] >> (64 - shift) : 0);
            // Both words of a pair sit side by side for each w, so one 128-bit load gives both
            // constants.
            constants_[(std::size_t{word / 2} * static_cast<std::size_t>(words_) + static_cast<std::size_t>(w)) * 2 +
                       word % 2] = shifted;
        }
        for (int bit = 0; bit < 64; ++bit) {
            // The shift runs through power[words_], an extra slot that holds bit p when p is a
            // multiple of 64.
            for (int w = words_; w > 0; --w)
                power[w] = power[w] << 1 | power[w - 1] >> 63;
            power[0] <<= 1;
            const bool overflow = ((power[parityBits / 64] >> (parityBits % 64)) & 1U) != 0;
            power[parityBits / 64] &= ~(std::uint64_t{1} << (parityBits % 64));
            // Bit p is cleared and, because x^p ≡ g below its top term, that lower part is added
            // in its place.
            if (overflow)
                for (int w = 0; w < words_; ++w)
                    power[w] ^= low[w];
        }
    }
}

// Without the instruction compiled in, Fold leaves words untouched; BchCode folds only when
// Available() is true.
void CarrylessFold::Fold([[maybe_unused]] const std::uint8_t* data, [[maybe_unused]] std::uint64_t* words) const
{
#if defined(MARROWFEN_CARRYLESS_FOLD)
    const std::uint32_t pairs = stepBytes_ / 16;
    switch (words_) {
    case 1:
        return FoldPairs<1>(data, pairs, constants_.data(), words);
    case 2:
        return FoldPairs<2>(data, pairs, constants_.data(), words);
    case 3:
        return FoldPairs<3>(data, pairs, constants_.data(), words);
    case 4:
        return FoldPairs<4>(data, pairs, constants_.data(), words);
    case 5:
        return FoldPairs<5>(data, pairs, constants_.data(), words);
    default:
        return FoldPairs<6>(data, pairs, constants_.data(), words);
    }
#endif
}

}  // namespace kest::ecc
