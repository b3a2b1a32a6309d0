// Arithmetic in GF(2^m) by logarithm tables: what the BCH decoder computes its syndromes,
// error locator and roots in.
#pragma once

#include <cstdint>
#include <vector>

namespace kest::ecc {

class GaloisField {
public:
    // `polynomial` with its x^m term (0x201B: x^13+x^4+x^3+x+1). Raises EccSchemeError
    // when it is not primitive of degree m, as then α does not reach every element.
    GaloisField(int m, std::uint32_t polynomial);

    int Bits() const { return m_; }
    std::uint32_t Order() const { return n_; }  // 2^m - 1, the non-zero elements
    std::uint32_t Polynomial() const { return polynomial_; }

    std::uint32_t Exp(std::uint32_t power) const { return exp_[power % n_]; }
    std::uint32_t Log(std::uint32_t element) const { return log_[element]; }  // element != 0
    std::uint32_t Mul(std::uint32_t a, std::uint32_t b) const
    {
        return a == 0 || b == 0 ? 0 : exp_[log_[a] + log_[b]];
    }
    std::uint32_t Div(std::uint32_t a, std::uint32_t b) const  // b != 0
    {
        return a == 0 ? 0 : exp_[log_[a] + n_ - log_[b]];
    }
    // exp of powers 0..2n-1: a sum of two logs indexes it without reduction.
    const std::uint16_t* ExpTable() const { return exp_.data(); }
    // One z with z^2 + z = c, or nothing when the equation has no root in the field.
    bool SolveQuadratic(std::uint32_t c, std::uint32_t& z) const;

private:
    int m_;
    std::uint32_t n_;
    std::uint32_t polynomial_;
    std::vector<std::uint16_t> exp_;  // 2n entries, so that a sum of two logs needs no reduction
    std::vector<std::uint16_t> log_;
    std::vector<std::uint16_t> quadratic_;  // z for every c = z^2 + z; 0xFFFF where there is none
};

// The default primitive polynomial of GF(2^m) for m 13 and 14; 0 for another m.
std::uint32_t DefaultPolynomial(int m);

}  // namespace kest::ecc
