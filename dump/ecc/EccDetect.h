// Finding a dump's ECC scheme without decoding the dump: written pages are sampled
// across it, every candidate code is computed over their steps and compared with the
// bytes at every place its ECC could sit. A scheme is named when a fair share of the
// sampled steps are its codewords, far above what chance would match.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dump/ecc/EccScheme.h"

namespace kest::ecc {

struct DetectOptions {
    // Primitive polynomials to try besides the default ones of GF(2^13) and GF(2^14).
    std::vector<std::uint32_t> polynomials;
    std::uint32_t sampleSectors = 256;  // sectors looked into, spread over the dump
    std::uint32_t pagesPerSector = 2;   // written pages sampled from each
};

struct Detection {
    Scheme scheme;  // family None: no ECC found
    std::uint64_t sampledPages = 0;
    // The steps whose ECC says something: a computed ECC of all 0xFF or all 0x00 would
    // match a blank or zeroed spare by itself, so such steps are not counted.
    std::uint64_t sampledSteps = 0;
    std::uint64_t codewordSteps = 0;
    double confidence = 0;  // codewordSteps / sampledSteps
    double chance = 0;      // the share a random spare would match, per candidate place

    bool Found() const { return scheme.family != Family::None; }
};

// The least share of codewords that names a scheme: a worn chip's dump keeps most of
// its steps clean, a spare without code matches a share of about 2^-13 at most.
inline constexpr double kLeastConfidence = 0.1;

// Detection over pages already in memory (each PageSize bytes): written ones only.
Detection DetectInPages(const std::vector<const std::uint8_t*>& pages, const DetectOptions& options = {});

// Samples the dump file and detects. Raises DumpInputError when it is unusable, or
// EccSchemeError for a polynomial that is not primitive of degree 13 or 14.
Detection DetectScheme(const std::string& dumpName, const DetectOptions& options = {});

// The candidates' polynomials checked: raises EccSchemeError for one that cannot be.
void CheckPolynomials(const std::vector<std::uint32_t>& polynomials);

}  // namespace kest::ecc
