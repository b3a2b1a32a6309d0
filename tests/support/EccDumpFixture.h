// Raw dumps for the ECC tests, made with the codes' own encoders (checked on their own in
// CodeTest against slow references) and damaged by a seeded bit-flipper.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "dump/ecc/EccScheme.h"
#include "dump/ecc/GaloisField.h"

namespace kest::ecc::test {

using Bytes = std::vector<std::uint8_t>;

inline Scheme BchScheme(int m, std::uint32_t t, std::uint32_t step, Layout layout, std::uint32_t offset,
                        std::uint32_t polynomial = 0)
{
    Scheme scheme;
    scheme.family = Family::Bch;
    scheme.stepBytes = step;
    scheme.t = t;
    scheme.eccBytes = BchEccBytes(m, t);
    scheme.layout = layout;
    scheme.eccOffset = offset;
    scheme.stride = layout == Layout::Interleaved ? PageSize / (PageDataBytes / step) : 0;
    scheme.polynomial = polynomial != 0 ? polynomial : DefaultPolynomial(m);
    return scheme;
}

inline Scheme HammingScheme(std::uint32_t step, HammingOrder order, Layout layout, std::uint32_t offset)
{
    Scheme scheme;
    scheme.family = Family::Hamming;
    scheme.stepBytes = step;
    scheme.t = 1;
    scheme.eccBytes = 3;
    scheme.layout = layout;
    scheme.eccOffset = offset;
    scheme.stride = layout == Layout::Interleaved ? PageSize / (PageDataBytes / step) : 0;
    scheme.byteOrder = order;
    return scheme;
}

// What the dump holds besides written pages of random data with their code.
struct DumpPlan {
    Scheme scheme;  // family None: pages without any code
    std::uint32_t sectors = 2;
    std::uint32_t seed = 1;
    std::set<std::uint32_t> badSectors;  // garbage, with the bad-block mark
    std::set<std::uint64_t> erasedPages;
    std::set<std::uint64_t> onesPages;  // written, every data byte 0xFF
    // Unless the scheme says otherwise, the spare outside the ECC: 0xFF, or random bytes.
    bool randomSpare = false;
    // Sectors from this one on are left erased, as a chip is that was never filled.
    std::uint32_t erasedFrom = 0xFFFFFFFF;
};

// The dump as the controller wrote it.
Bytes BuildDump(const DumpPlan& plan);

class BitFlipper {
public:
    explicit BitFlipper(std::uint32_t seed) : random_(seed) {}

    // Flips `count` distinct bits of the step: of its data and its ECC bytes, or (eccOnly)
    // its ECC bytes alone; never a bit of the last ECC byte, which may be padding.
    void FlipStep(Bytes& dump, const Scheme& scheme, std::uint64_t page, std::uint32_t step, std::uint32_t count,
                  bool eccOnly = false);

private:
    std::mt19937 random_;
};

// The data bytes of every page, step by step: what --data-only writes.
Bytes DataOf(const Bytes& dump, const Scheme& scheme);

}  // namespace kest::ecc::test
