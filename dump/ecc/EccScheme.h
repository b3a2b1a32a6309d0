// What code protects a dump's pages and where its bytes sit: the scheme that detection
// names, a user writes in a file, and correction follows. A page's data is cut into steps
// of equal size, each with its own ECC bytes: one block per step in the spare, in step
// order ("spare"), or after each step's data within the raw page ("interleaved").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "dump/DumpInput.h"

namespace kest::ecc {

// A scheme that cannot be (t or an offset out of range, a polynomial that is not
// primitive), or does not fit this geometry: the user's input is at fault.
class EccSchemeError : public DumpInputError {
public:
    using DumpInputError::DumpInputError;
};

enum class Family { None, Hamming, Bch };
enum class Layout { Spare, Interleaved };
// The SmartMedia order puts the line parity's low byte first; many controllers swap the
// two line-parity bytes.
enum class HammingOrder { SmartMedia, Swapped };

inline constexpr std::uint32_t kMaxBchT = 24;

struct Scheme {
    Family family = Family::None;
    std::uint32_t stepBytes = 0;
    std::uint32_t t = 0;  // bits a step corrects: 1 for Hamming
    std::uint32_t eccBytes = 0;  // per step
    Layout layout = Layout::Spare;
    // Spare: where in the spare the first step's ECC starts. Interleaved: where a step's
    // ECC starts, from the start of that step's data.
    std::uint32_t eccOffset = 0;
    std::uint32_t stride = 0;  // interleaved: from one step's data to the next
    std::uint32_t polynomial = 0;  // BCH: the field's primitive polynomial, its x^m term included
    HammingOrder byteOrder = HammingOrder::SmartMedia;

    std::uint32_t StepsPerPage() const;
    // Offsets within the raw page (data and spare) of a step's data and of its ECC.
    std::uint32_t DataAt(std::uint32_t step) const;
    std::uint32_t EccAt(std::uint32_t step) const;
    int FieldBits() const;  // BCH: m of GF(2^m)

    bool operator==(const Scheme&) const = default;
};

struct StepOutcome {
    enum class Kind : std::uint8_t { Clean, Corrected, Uncorrectable };
    Kind kind = Kind::Clean;
    std::uint32_t bits = 0;  // corrected, data and ECC together
};

// One code over one step: an encoder, a cheap test for a codeword and a decoder.
class StepCode {
public:
    virtual ~StepCode() = default;
    virtual std::uint32_t StepBytes() const = 0;
    virtual std::uint32_t EccBytes() const = 0;
    virtual void Encode(const std::uint8_t* data, std::uint8_t* ecc) const = 0;
    // The bits of the last ECC byte that hold parity; the others are padding.
    virtual std::uint8_t LastByteMask() const { return 0xFF; }
    // Whether data and ECC form a codeword; bits of the ECC bytes that belong to no
    // parity (a last byte's padding) are not looked at.
    virtual bool IsCodeword(const std::uint8_t* data, const std::uint8_t* ecc) const = 0;
    // Corrects data and ECC in place; a step it cannot correct is left as it was. A
    // correction whose result is no codeword counts as uncorrectable.
    virtual StepOutcome Correct(std::uint8_t* data, std::uint8_t* ecc) const = 0;
};

// ECC bytes per step of a BCH code of t over GF(2^m).
std::uint32_t BchEccBytes(int m, std::uint32_t t);

// Raises EccSchemeError naming what does not fit: a family, step, t, byte count,
// polynomial or offset out of range for this geometry.
void CheckScheme(const Scheme& scheme);
// The scheme's code, checked first.
std::unique_ptr<StepCode> MakeCode(const Scheme& scheme);

// "hamming" / "bch" / "none", "spare" / "interleaved", "smartmedia" / "swapped".
const char* FamilyName(Family family);
const char* LayoutName(Layout layout);
const char* HammingOrderName(HammingOrder order);
// "0x201B"
std::string HexText(std::uint32_t value);

// The scheme in words: "BCH t=8 over 512-byte steps, 13 ECC bytes per step in the
// spare from byte 2, polynomial 0x201B".
std::string DescribeScheme(const Scheme& scheme);

// The scheme as the JSON object a scheme file holds and --json prints.
nlohmann::ordered_json SchemeJson(const Scheme& scheme);
// Raises EccSchemeError "The scheme file NAME is not usable: <why>" when the text is no
// such object or names a scheme that cannot be.
Scheme ParseScheme(const std::string& text, const std::string& fileName);
// Reads a scheme file; raises EccSchemeError when it cannot be read or used.
Scheme ReadSchemeFile(const std::string& fileName);
// Writes it whole (a draft renamed over it); raises KestruneError when it cannot.
void WriteSchemeFile(const std::string& fileName, const Scheme& scheme);

}  // namespace kest::ecc
