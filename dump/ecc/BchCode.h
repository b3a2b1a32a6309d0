// Binary BCH over GF(2^13) or GF(2^14), shortened to one step of data: the data bits
// (each byte's most significant bit first) followed by m*t parity bits, packed into the
// ECC bytes most significant bit first, a last byte's spare low bits left zero.
//
// A step is tested by one pass of a division: carry-less multiplication where the
// processor has it, else a table-driven one eight bytes at a time. Only a step that is
// no codeword goes on to syndromes, Berlekamp-Massey and the root search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dump/ecc/CarrylessFold.h"
#include "dump/ecc/EccScheme.h"
#include "dump/ecc/GaloisField.h"

namespace kest::ecc {

class BchCode final : public StepCode {
public:
    // How a step is divided: the fastest way this processor has, or the tables alone (the
    // reference the faster way is held to).
    enum class Division { Fastest, Tables };

    // Raises EccSchemeError when the step and t do not fit into the field's code length.
    BchCode(std::shared_ptr<const GaloisField> field, std::uint32_t t, std::uint32_t stepBytes,
            Division division = Division::Fastest);

    std::uint32_t StepBytes() const override { return stepBytes_; }
    std::uint32_t EccBytes() const override { return (parityBits_ + 7) / 8; }
    void Encode(const std::uint8_t* data, std::uint8_t* ecc) const override;
    bool IsCodeword(const std::uint8_t* data, const std::uint8_t* ecc) const override;
    StepOutcome Correct(std::uint8_t* data, std::uint8_t* ecc) const override;
    std::uint8_t LastByteMask() const override { return lastByteMask_; }

    std::uint32_t ParityBits() const { return parityBits_; }
    // The generator polynomial's coefficients, lowest degree first.
    const std::vector<std::uint8_t>& Generator() const { return generator_; }
    // Whether steps are divided by carry-less multiplication.
    bool Folds() const { return fold_.has_value(); }

    static constexpr int kMaxWords = 6;  // 14 * 24 parity bits in 64-bit words

private:
    using Register = std::uint64_t[kMaxWords];

    void Divide(const std::uint8_t* data, Register remainder) const;
    void DivideFolded(const std::uint8_t* data, Register remainder) const;
    template <int Words>
    void DivideWords(const std::uint8_t* data, Register remainder) const;
    // The error positions (powers of α) for these syndromes; false when they name none
    // that this step can hold.
    bool Locate(const std::vector<std::uint32_t>& syndromes, std::vector<std::uint32_t>& positions) const;
    bool Roots(const std::vector<std::uint32_t>& locator, std::vector<std::uint32_t>& positions) const;
    // Flips the bit at this power of α: data bits from the highest, parity bits below.
    void FlipBit(std::uint32_t position, std::uint8_t* data, std::uint8_t* ecc) const;

    std::shared_ptr<const GaloisField> field_;
    std::uint32_t t_;
    std::uint32_t stepBytes_;
    std::uint32_t parityBits_;
    int words_;
    std::vector<std::uint8_t> generator_;
    // For the byte at place j (0..7) of an eight-byte load and each value: its share of the
    // remainder, `words_` words each, the remainder's highest coefficient in the first
    // word's top bit.
    std::vector<std::uint64_t> table_;
    std::optional<CarrylessFold> fold_;  // empty where the tables divide alone
    std::uint8_t lastByteMask_;
};

}  // namespace kest::ecc
