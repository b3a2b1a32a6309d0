// The SmartMedia Hamming code: 3 ECC bytes over a step of 256 or 512 bytes, the line
// parities (which bytes) and column parities (which bit) stored inverted, so that an
// erased step reads as a codeword. Corrects one bit in a step, detects two.
#pragma once

#include <cstdint>

#include "dump/ecc/EccScheme.h"

namespace kest::ecc {

inline constexpr std::uint32_t kHammingEccBytes = 3;

class HammingCode final : public StepCode {
public:
    HammingCode(std::uint32_t stepBytes, HammingOrder order);

    std::uint32_t StepBytes() const override { return stepBytes_; }
    std::uint32_t EccBytes() const override { return kHammingEccBytes; }
    void Encode(const std::uint8_t* data, std::uint8_t* ecc) const override;
    bool IsCodeword(const std::uint8_t* data, const std::uint8_t* ecc) const override;
    StepOutcome Correct(std::uint8_t* data, std::uint8_t* ecc) const override;

private:
    // The parity bits of the data, not inverted: bit 0..2L-1 the line parities LP0..,
    // then the six column parities.
    std::uint32_t Parities(const std::uint8_t* data) const;
    // The same bits as stored, in this order.
    std::uint32_t Stored(const std::uint8_t* ecc) const;
    void Store(std::uint32_t parities, std::uint8_t* ecc) const;

    std::uint32_t stepBytes_;
    int addressBits_;  // 8 or 9: the bits of a byte's index in the step
    HammingOrder order_;
};

}  // namespace kest::ecc
