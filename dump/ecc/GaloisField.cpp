/*
 * Builds the field's tables once: exp and log by stepping α through every non-zero element, then a
 * table that answers z^2 + z = c for the BCH decoder's quadratic solve.
 */
#include "dump/ecc/GaloisField.h"

#include "dump/ecc/EccScheme.h"

namespace kest::ecc {

std::uint32_t DefaultPolynomial(int m)
{
    switch (m) {
    case 13:
        return 0x201B;
    case 14:
        return 0x4443;
    default:
        return 0;
    }
}

GaloisField::GaloisField(int m, std::uint32_t polynomial) : m_(m), n_((1U << m) - 1), polynomial_(polynomial)
{
    // Bit m must be the polynomial's top bit, so the 0 that DefaultPolynomial returns for an
    // unknown m is rejected here.
    if (m < 2 || m > 16 || (polynomial >> m) != 1)
        throw EccSchemeError("the polynomial " + HexText(polynomial) + " is not of degree " + std::to_string(m));
    exp_.assign(std::size_t{n_} * 2, 0);
    log_.assign(std::size_t{n_} + 1, 0);
    std::uint32_t element = 1;
    for (std::uint32_t power = 0; power < n_; ++power) {
        // Back at 1 before every element was reached: α has a smaller order.
        if (power != 0 && element == 1)
            throw EccSchemeError("the polynomial " + HexText(polynomial) + " is not primitive");
        exp_[power] = exp_[power + n_] = static_cast<std::uint16_t>(element);
        log_[element] = static_cast<std::uint16_t>(power);
        // Multiplying by α is a shift; a carry into bit m is reduced by an XOR with the
        // polynomial.
        element <<= 1;
        if (element >> m)
            element ^= polynomial;
    }
    if (element != 1)
        throw EccSchemeError("the polynomial " + HexText(polynomial) + " is not primitive");
    quadratic_.assign(std::size_t{n_} + 1, 0xFFFF);
    // z and z+1 give the same c, so each c that has roots holds one of them; every other c keeps
    // 0xFFFF.
    for (std::uint32_t root = 0; root <= n_; ++root)
        quadratic_[Mul(root, root) ^ root] = static_cast<std::uint16_t>(root);
}

bool GaloisField::SolveQuadratic(std::uint32_t c, std::uint32_t& z) const
{
    if (quadratic_[c] == 0xFFFF)
        return false;
    z = quadratic_[c];
    return true;
}

}  // namespace kest::ecc
