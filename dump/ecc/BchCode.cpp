#include "dump/ecc/BchCode.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kest::ecc {

namespace {

std::uint64_t LoadBigEndian(const std::uint8_t* bytes)
{
#if defined(__GNUC__)
    // One load and one swap: the byte-wise loop below costs the division half its time.
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
#else
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = word << 8 | bytes[i];
    return word;
#endif
}

// The generator: the product of the minimal polynomials of α, α^3, ..., α^(2t-1), each
// taken once; coefficients lowest degree first.
std::vector<std::uint8_t> GeneratorOf(const GaloisField& field, std::uint32_t t)
{
    const std::uint32_t n = field.Order();
    std::vector<bool> taken(n, false);
    std::vector<std::uint8_t> generator = {1};
    for (std::uint32_t i = 1; i < 2 * t; i += 2) {
        if (taken[i])
            continue;
        // The minimal polynomial: the product of (x + α^j) over the conjugates j of i.
        std::vector<std::uint32_t> minimal = {1};
        std::uint32_t j = i;
        do {
            taken[j] = true;
            std::vector<std::uint32_t> next(minimal.size() + 1, 0);
            const std::uint32_t root = field.Exp(j);
            for (std::size_t k = 0; k < minimal.size(); ++k) {
                next[k + 1] ^= minimal[k];
                next[k] ^= field.Mul(minimal[k], root);
            }
            minimal = std::move(next);
            j = static_cast<std::uint32_t>((std::uint64_t{j} * 2) % n);
        } while (j != i);
        std::vector<std::uint8_t> product(generator.size() + minimal.size() - 1, 0);
        for (std::size_t a = 0; a < generator.size(); ++a)
            if (generator[a] != 0)
                for (std::size_t b = 0; b < minimal.size(); ++b)
                    product[a + b] ^= static_cast<std::uint8_t>(minimal[b] & 1U);
        generator = std::move(product);
    }
    return generator;
}

// A polynomial over the field, coefficients lowest degree first, monic where it serves
// as a modulus; wide enough for the square of one of degree kMaxBchT - 1.
struct FieldPolynomial {
    std::uint32_t c[2 * kMaxBchT] = {};
    int degree = -1;  // -1: the zero polynomial

    void Trim()
    {
        while (degree >= 0 && c[degree] == 0)
            --degree;
    }
};

// a mod m in place, m monic of degree at least 1.
void Reduce(const GaloisField& field, FieldPolynomial& a, const FieldPolynomial& m)
{
    for (int top = a.degree; top >= m.degree; --top) {
        const std::uint32_t factor = a.c[top];
        if (factor == 0)
            continue;
        // The factor's logarithm once, not once a coefficient: this loop is most of a
        // decode that needs the root search.
        const std::uint16_t* exp = field.ExpTable();
        const std::uint32_t logFactor = field.Log(factor);
        for (int k = 0; k < m.degree; ++k)
            if (m.c[k] != 0)
                a.c[top - m.degree + k] ^= exp[logFactor + field.Log(m.c[k])];
        a.c[top] = 0;
    }
    a.degree = std::min(a.degree, m.degree - 1);
    a.Trim();
}

// a^2 mod m: squaring is linear in characteristic 2, each coefficient squared in place.
FieldPolynomial SquareMod(const GaloisField& field, const FieldPolynomial& a, const FieldPolynomial& m)
{
    FieldPolynomial square;
    square.degree = a.degree < 0 ? -1 : 2 * a.degree;
    for (int i = 0; i <= a.degree; ++i)
        square.c[2 * i] = field.Mul(a.c[i], a.c[i]);
    Reduce(field, square, m);
    return square;
}

FieldPolynomial Monic(const GaloisField& field, FieldPolynomial a)
{
    const std::uint32_t top = a.c[a.degree];
    for (int i = 0; i <= a.degree; ++i)
        a.c[i] = field.Div(a.c[i], top);
    return a;
}

FieldPolynomial Gcd(const GaloisField& field, FieldPolynomial a, FieldPolynomial b)
{
    while (b.degree >= 0) {
        b = Monic(field, b);
        Reduce(field, a, b);
        std::swap(a, b);
    }
    return Monic(field, a);
}

// a / b for a b that divides it, b monic.
FieldPolynomial Quotient(const GaloisField& field, FieldPolynomial a, const FieldPolynomial& b)
{
    FieldPolynomial quotient;
    quotient.degree = a.degree - b.degree;
    for (int top = a.degree; top >= b.degree; --top) {
        const std::uint32_t factor = a.c[top];
        quotient.c[top - b.degree] = factor;
        if (factor != 0)
            for (int k = 0; k <= b.degree; ++k)
                a.c[top - b.degree + k] ^= field.Mul(factor, b.c[k]);
    }
    return quotient;
}

// Whether p (monic, degree 2 or more) divides x^(2^m) - x, the product of (x - a) over
// every element: then it has as many distinct roots in the field as its degree. A
// locator of more errors than the code corrects usually fails here, before any search.
bool SplitsIntoDistinctRoots(const GaloisField& field, const FieldPolynomial& p)
{
    FieldPolynomial power;
    power.degree = 1;
    power.c[1] = 1;
    for (int i = 0; i < field.Bits(); ++i)
        power = SquareMod(field, power, p);
    return power.degree == 1 && power.c[1] == 1 && power.c[0] == 0;
}

// The roots of p, known to be distinct and in the field, by Berlekamp's trace
// algorithm: Tr(βx) is 0 or 1 on every element, so gcd(p, Tr(βx) mod p) gathers the
// roots whose trace with β is 0. Over the basis β = α^0..α^(m-1) every two distinct
// roots part somewhere; a part of degree 1 or 2 is solved directly.
bool SplitByTraces(const GaloisField& field, const FieldPolynomial& p, int basis, std::uint32_t* roots,
                   std::uint32_t& found)
{
    if (p.degree == 1) {
        roots[found++] = p.c[0];
        return true;
    }
    if (p.degree == 2) {
        // x^2 + bx + c with x = bz: z^2 + z = c / b^2; b is the sum of two distinct roots.
        std::uint32_t z = 0;
        if (p.c[1] == 0 || !field.SolveQuadratic(field.Div(p.c[0], field.Mul(p.c[1], p.c[1])), z))
            return false;
        roots[found++] = field.Mul(p.c[1], z);
        roots[found++] = field.Mul(p.c[1], z ^ 1U);
        return true;
    }
    for (; basis < field.Bits(); ++basis) {
        FieldPolynomial term;
        term.degree = 1;
        term.c[1] = field.Exp(static_cast<std::uint32_t>(basis));
        FieldPolynomial trace = term;
        for (int i = 1; i < field.Bits(); ++i) {
            term = SquareMod(field, term, p);
            for (int k = 0; k <= term.degree; ++k)
                trace.c[k] ^= term.c[k];
            trace.degree = std::max(trace.degree, term.degree);
        }
        trace.Trim();
        if (trace.degree < 0)
            continue;
        const FieldPolynomial part = Gcd(field, p, trace);
        if (part.degree <= 0 || part.degree >= p.degree)
            continue;
        return SplitByTraces(field, part, basis + 1, roots, found) &&
               SplitByTraces(field, Quotient(field, p, part), basis + 1, roots, found);
    }
    return false;
}

}  // namespace

BchCode::BchCode(std::shared_ptr<const GaloisField> field, std::uint32_t t, std::uint32_t stepBytes,
                 Division division)
    : field_(std::move(field)), t_(t), stepBytes_(stepBytes)
{
    if (t == 0 || t > kMaxBchT || stepBytes % 8 != 0 || stepBytes == 0)
        throw EccSchemeError("BCH needs t from 1 to " + std::to_string(kMaxBchT) + " and whole 8-byte words");
    generator_ = GeneratorOf(*field_, t);
    parityBits_ = static_cast<std::uint32_t>(generator_.size() - 1);
    if (std::uint64_t{stepBytes} * 8 + parityBits_ > field_->Order())
        throw EccSchemeError("a step of " + std::to_string(stepBytes) + " bytes is longer than a BCH code over GF(2^" +
                             std::to_string(field_->Bits()) + ") reaches");
    words_ = static_cast<int>((parityBits_ + 63) / 64);
    const std::uint32_t padding = EccBytes() * 8 - parityBits_;
    lastByteMask_ = static_cast<std::uint8_t>(0xFFU << padding);

    // The generator below its top term, aligned as the remainder is.
    Register low = {};
    for (std::uint32_t k = 0; k < parityBits_; ++k)
        if (generator_[k] != 0) {
            const std::uint32_t fromTop = parityBits_ - 1 - k;
            low[fromTop / 64] |= std::uint64_t{1} << (63 - fromTop % 64);
        }
    const int words = words_;
    auto shiftLeft = [words](std::uint64_t* r, int bits) {
        for (int w = 0; w < words; ++w)
            r[w] = r[w] << bits | (w + 1 < words ? r[w + 1] >> (64 - bits) : 0);
    };
    table_.assign(std::size_t{8} * 256 * static_cast<std::size_t>(words_), 0);
    auto entry = [this](int place, std::uint32_t value) {
        return table_.data() + (static_cast<std::size_t>(place) * 256 + value) * static_cast<std::size_t>(words_);
    };
    // Place 7, the last byte of a load: value * x^parityBits mod g, one bit at a time.
    for (std::uint32_t value = 0; value < 256; ++value) {
        std::uint64_t* r = entry(7, value);
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((r[0] >> 63) ^ ((value >> bit) & 1U)) != 0;
            shiftLeft(r, 1);
            if (top)
                for (int w = 0; w < words_; ++w)
                    r[w] ^= low[w];
        }
    }
    // Each earlier place is eight more bits of x: the later place's entry times x^8.
    for (int place = 6; place >= 0; --place)
        for (std::uint32_t value = 0; value < 256; ++value) {
            std::uint64_t* r = entry(place, value);
            std::memcpy(r, entry(place + 1, value), sizeof(std::uint64_t) * static_cast<std::size_t>(words_));
            const auto top = static_cast<std::uint32_t>(r[0] >> 56);
            shiftLeft(r, 8);
            const std::uint64_t* reduce = entry(7, top);
            for (int w = 0; w < words_; ++w)
                r[w] ^= reduce[w];
        }
    if (division == Division::Fastest) {
        fold_.emplace(generator_, stepBytes_);
        if (!fold_->Available())
            fold_.reset();
    }
}

void BchCode::DivideFolded(const std::uint8_t* data, Register remainder) const
{
    std::uint64_t folded[kMaxWords + 1];
    fold_->Fold(data, folded);
    // The fold's low words are the remainder already; its top word still stands for a
    // multiple of x^p, which the tables reduce as they would one load of data.
    for (int w = 0; w < kMaxWords; ++w)
        remainder[w] = w < words_ ? folded[words_ - 1 - w] : 0;
    const std::uint64_t x = folded[words_];
    for (int place = 0; place < 8; ++place) {
        const std::uint64_t* share =
            table_.data() + (static_cast<std::size_t>(place) * 256 + ((x >> (56 - 8 * place)) & 0xFF)) *
                                static_cast<std::size_t>(words_);
        for (int w = 0; w < words_; ++w)
            remainder[w] ^= share[w];
    }
}

template <int Words>
void BchCode::DivideWords(const std::uint8_t* data, Register remainder) const
{
    std::uint64_t r[Words] = {};
    const std::uint64_t* table = table_.data();
    for (std::uint32_t at = 0; at < stepBytes_; at += 8) {
        const std::uint64_t x = r[0] ^ LoadBigEndian(data + at);
        for (int w = 0; w + 1 < Words; ++w)
            r[w] = r[w + 1];
        r[Words - 1] = 0;
        const std::uint64_t* share[8];
        for (int place = 0; place < 8; ++place)
            share[place] = table + (static_cast<std::size_t>(place) * 256 + ((x >> (56 - 8 * place)) & 0xFF)) * Words;
        // Summed as a tree, not a chain: the next load waits on this sum.
        for (int w = 0; w < Words; ++w)
            r[w] ^= ((share[0][w] ^ share[1][w]) ^ (share[2][w] ^ share[3][w])) ^
                    ((share[4][w] ^ share[5][w]) ^ (share[6][w] ^ share[7][w]));
    }
    for (int w = 0; w < kMaxWords; ++w)
        remainder[w] = w < Words ? r[w] : 0;
}

void BchCode::Divide(const std::uint8_t* data, Register remainder) const
{
    if (fold_)
        return DivideFolded(data, remainder);
    switch (words_) {
    case 1:
        return DivideWords<1>(data, remainder);
    case 2:
        return DivideWords<2>(data, remainder);
    case 3:
        return DivideWords<3>(data, remainder);
    case 4:
        return DivideWords<4>(data, remainder);
    case 5:
        return DivideWords<5>(data, remainder);
    default:
        return DivideWords<6>(data, remainder);
    }
}

void BchCode::Encode(const std::uint8_t* data, std::uint8_t* ecc) const
{
    Register r;
    Divide(data, r);
    for (std::uint32_t byte = 0; byte < EccBytes(); ++byte)
        ecc[byte] = static_cast<std::uint8_t>(r[byte / 8] >> (56 - 8 * (byte % 8)));
}

bool BchCode::IsCodeword(const std::uint8_t* data, const std::uint8_t* ecc) const
{
    Register r;
    Divide(data, r);
    const std::uint32_t bytes = EccBytes();
    for (std::uint32_t byte = 0; byte + 1 < bytes; ++byte)
        if (ecc[byte] != static_cast<std::uint8_t>(r[byte / 8] >> (56 - 8 * (byte % 8))))
            return false;
    const std::uint32_t last = bytes - 1;
    return ((ecc[last] ^ static_cast<std::uint8_t>(r[last / 8] >> (56 - 8 * (last % 8)))) & lastByteMask_) == 0;
}

StepOutcome BchCode::Correct(std::uint8_t* data, std::uint8_t* ecc) const
{
    // The received word's remainder: the data's remainder plus the parity as read.
    Register r;
    Divide(data, r);
    const std::uint32_t bytes = EccBytes();
    bool clean = true;
    for (std::uint32_t byte = 0; byte < bytes; ++byte) {
        std::uint8_t stored = ecc[byte];
        if (byte + 1 == bytes)
            stored &= lastByteMask_;
        r[byte / 8] ^= std::uint64_t{stored} << (56 - 8 * (byte % 8));
    }
    for (int w = 0; w < words_; ++w)
        clean = clean && r[w] == 0;
    if (clean)
        return {StepOutcome::Kind::Clean, 0};

    // S_i = remainder(α^i): the generator vanishes there. Odd ones summed, even ones squared.
    const std::uint32_t n = field_->Order();
    const std::uint16_t* exp = field_->ExpTable();
    std::vector<std::uint32_t> syndromes(2 * t_ + 1, 0);
    for (int w = 0; w < words_; ++w)
        for (std::uint64_t bits = r[w]; bits != 0; bits &= bits - 1) {
            const auto fromTop = static_cast<std::uint32_t>(w * 64 + 63 - std::countr_zero(bits));
            const std::uint32_t degree = parityBits_ - 1 - fromTop;
            const std::uint32_t step = static_cast<std::uint32_t>((std::uint64_t{degree} * 2) % n);
            std::uint32_t power = degree % n;
            for (std::uint32_t i = 1; i < 2 * t_; i += 2) {
                syndromes[i] ^= exp[power];
                power += step;
                if (power >= n)
                    power -= n;
            }
        }
    for (std::uint32_t i = 2; i <= 2 * t_; i += 2)
        syndromes[i] = field_->Mul(syndromes[i / 2], syndromes[i / 2]);

    std::vector<std::uint32_t> positions;
    if (!Locate(syndromes, positions))
        return {StepOutcome::Kind::Uncorrectable, 0};
    for (std::uint32_t position : positions)
        FlipBit(position, data, ecc);
    // A decoder may land on a word that is no codeword; such a step was never corrected.
    if (!IsCodeword(data, ecc)) {
        for (std::uint32_t position : positions)
            FlipBit(position, data, ecc);
        return {StepOutcome::Kind::Uncorrectable, 0};
    }
    return {StepOutcome::Kind::Corrected, static_cast<std::uint32_t>(positions.size())};
}

bool BchCode::Locate(const std::vector<std::uint32_t>& syndromes, std::vector<std::uint32_t>& positions) const
{
    // Berlekamp-Massey: the shortest feedback that produces the syndromes is the error
    // locator Λ(x) = Π(1 + X_l x).
    const std::size_t size = 4 * t_ + 2;
    std::vector<std::uint32_t> locator(size, 0), previous(size, 0);
    locator[0] = previous[0] = 1;
    std::uint32_t length = 0;
    std::uint32_t shift = 1;
    std::uint32_t lastDiscrepancy = 1;
    for (std::uint32_t k = 0; k < 2 * t_; ++k) {
        std::uint32_t discrepancy = syndromes[k + 1];
        for (std::uint32_t i = 1; i <= length; ++i)
            discrepancy ^= field_->Mul(locator[i], syndromes[k + 1 - i]);
        if (discrepancy == 0) {
            ++shift;
            continue;
        }
        const std::uint32_t factor = field_->Div(discrepancy, lastDiscrepancy);
        const std::vector<std::uint32_t> before = locator;
        for (std::size_t i = 0; i + shift < size; ++i)
            locator[i + shift] ^= field_->Mul(factor, previous[i]);
        if (2 * length <= k) {
            length = k + 1 - length;
            previous = before;
            lastDiscrepancy = discrepancy;
            shift = 1;
        } else {
            ++shift;
        }
    }
    if (length == 0 || length > t_)
        return false;
    for (std::size_t i = length + 1; i < size; ++i)
        if (locator[i] != 0)
            return false;
    if (locator[length] == 0)
        return false;
    locator.resize(length + 1);
    return Roots(locator, positions);
}

bool BchCode::Roots(const std::vector<std::uint32_t>& locator, std::vector<std::uint32_t>& positions) const
{
    const std::uint32_t length = static_cast<std::uint32_t>(locator.size() - 1);
    const std::uint32_t codeBits = stepBytes_ * 8 + parityBits_;
    positions.clear();
    if (length == 1) {
        positions.push_back(field_->Log(locator[1]));
    } else if (length == 2) {
        // X^2 + Λ1 X + Λ2 with X = Λ1 z: z^2 + z = Λ2 / Λ1^2, solved by a table.
        if (locator[1] == 0)
            return false;
        std::uint32_t z = 0;
        if (!field_->SolveQuadratic(field_->Div(locator[2], field_->Mul(locator[1], locator[1])), z) || z <= 1)
            return false;
        positions.push_back(field_->Log(field_->Mul(locator[1], z)));
        positions.push_back(field_->Log(field_->Mul(locator[1], z ^ 1U)));
    } else {
        // X^L + Λ1 X^(L-1) + ... + ΛL, whose roots are the error locators themselves.
        FieldPolynomial reversed;
        reversed.degree = static_cast<int>(length);
        for (std::uint32_t i = 0; i <= length; ++i)
            reversed.c[length - i] = locator[i];
        if (!SplitsIntoDistinctRoots(*field_, reversed))
            return false;
        std::uint32_t roots[kMaxBchT];
        std::uint32_t found = 0;
        if (!SplitByTraces(*field_, reversed, 0, roots, found))
            return false;
        for (std::uint32_t k = 0; k < found; ++k)
            positions.push_back(field_->Log(roots[k]));
    }
    if (positions.size() != length)
        return false;
    return std::all_of(positions.begin(), positions.end(), [&](std::uint32_t p) { return p < codeBits; });
}

void BchCode::FlipBit(std::uint32_t position, std::uint8_t* data, std::uint8_t* ecc) const
{
    if (position < parityBits_) {
        const std::uint32_t fromTop = parityBits_ - 1 - position;
        ecc[fromTop / 8] = static_cast<std::uint8_t>(ecc[fromTop / 8] ^ (0x80U >> (fromTop % 8)));
        return;
    }
    const std::uint32_t fromFirst = stepBytes_ * 8 - 1 - (position - parityBits_);
    data[fromFirst / 8] = static_cast<std::uint8_t>(data[fromFirst / 8] ^ (0x80U >> (fromFirst % 8)));
}

}  // namespace kest::ecc
