// A BCH step's data folded towards its parity remainder by carry-less multiplication.
//
// The remainder of D(x)·x^p modulo the generator g is linear in the data: each 64-bit
// word W_i of the step contributes W_i(x)·(x^(e_i) mod g), e_i the degree of the word's
// lowest bit. Those products are independent of one another, so a processor with a
// carry-less multiply sums them at its full rate, and only the sum's top word is left for
// the table-driven reduction. Where there is no such instruction (another processor, or
// an x86 one without it) the fold is not available and the tables do the whole division.
#pragma once

#include <cstdint>
#include <vector>

namespace kest::ecc {

class CarrylessFold {
public:
    // `generator`: coefficients lowest degree first, degree p up to 64 * `maxWords`.
    CarrylessFold(const std::vector<std::uint8_t>& generator, std::uint32_t stepBytes);

    // Whether Fold() may be called: the processor has the instruction, the build targets
    // one that can, and the step is whole 16-byte blocks.
    bool Available() const { return available_; }

    // The sum of the products, shifted so that its coefficient of x^(p-1) is the top bit
    // of words[Words() - 1]: `words` gets Words() + 1 words, lowest first. Its last word
    // holds the coefficients of x^p to x^(p+63), still to be reduced.
    void Fold(const std::uint8_t* data, std::uint64_t* words) const;
    int Words() const { return words_; }

    // Whether this processor runs the fold at all, whatever the step.
    static bool ProcessorHasIt();

private:
    std::uint32_t stepBytes_;
    int words_;
    bool available_;
    // For each pair of data words and each word of the constants: the two words' constants
    // side by side, as one 16-byte load pairs them with the data.
    std::vector<std::uint64_t> constants_;
};

}  // namespace kest::ecc
