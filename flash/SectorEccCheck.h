// Verify within the dump's ECC: whether a chip's sector differs from the file's only by
// flips the code corrects. Both sides are decoded, on copies, so that a flip the file
// itself carries is forgiven as one the chip carries is; erased pages stay as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dump/ecc/EccScheme.h"

namespace kest {

class SectorEccCheck {
public:
    // Raises ecc::EccSchemeError when the scheme does not fit the geometry.
    explicit SectorEccCheck(const ecc::Scheme& scheme);

    struct Outcome {
        bool agrees = false;  // equal once both are decoded
        std::uint64_t stepsCorrected = 0;  // on the chip's side
        std::uint64_t bitsCorrected = 0;
    };
    // Leaves both sectors (SectorSize bytes each) as they are.
    Outcome Check(const std::uint8_t* file, const std::uint8_t* chip);

private:
    ecc::Scheme scheme_;
    std::unique_ptr<ecc::StepCode> code_;
    std::vector<std::uint8_t> file_;
    std::vector<std::uint8_t> chip_;
};

}  // namespace kest
