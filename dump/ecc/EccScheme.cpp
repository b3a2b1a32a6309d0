/*
 * Checks ECC schemes, gives their names and descriptions, reads and writes them as JSON, and
 * builds the step code a scheme asks for. A scheme comes from JSON through SchemeFrom, which only
 * reads fields. CheckScheme then checks it in two parts: CheckCode for the code's own parameters
 * and CheckPlace for where its bytes sit in the page geometry. MakeCode runs the same check before
 * it constructs a HammingCode, or a BchCode over a new GaloisField, so a scheme built in code
 * passes through it too. SchemeJson writes the field names SchemeFrom reads, with null for fields
 * the family or layout does not use.
 */
#include "dump/ecc/EccScheme.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/Geometry.h"
#include "driver/Utf8Path.h"
#include "dump/JsonFields.h"
#include "dump/ecc/BchCode.h"
#include "dump/ecc/HammingCode.h"

namespace kest::ecc {

namespace {

using json = nlohmann::ordered_json;

// Index of the highest set bit, or -1 for 0: the top set bit of 0x201B is bit 13, so its degree is
// 13.
int DegreeOf(std::uint32_t polynomial)
{
    int degree = -1;
    for (; polynomial != 0; polynomial >>= 1)
        ++degree;
    return degree;
}

void Require(bool holds, const std::string& why)
{
    if (!holds)
        throw EccSchemeError(why);
}

// Hamming accepts one shape only: 256 or 512 bytes, t 1 and 3 ECC bytes. For BCH only the
// polynomial's degree is tested here; whether it is primitive is found out when MakeCode builds
// the GaloisField.
void CheckCode(const Scheme& scheme)
{
    const std::string step = std::to_string(scheme.stepBytes);
    switch (scheme.family) {
    case Family::None:
        throw EccSchemeError("the scheme names no ECC");
    case Family::Hamming:
        Require(scheme.stepBytes == 256 || scheme.stepBytes == 512,
                "a Hamming step is 256 or 512 bytes, not " + step);
        Require(scheme.t == 1, "Hamming corrects 1 bit per step, not t " + std::to_string(scheme.t));
        Require(scheme.eccBytes == kHammingEccBytes,
                "Hamming has 3 ECC bytes per step, not " + std::to_string(scheme.eccBytes));
        return;
    case Family::Bch:
        break;
    }
    Require(scheme.stepBytes == 512 || scheme.stepBytes == 1024, "a BCH step is 512 or 1024 bytes, not " + step);
    Require(scheme.t >= 1 && scheme.t <= kMaxBchT,
            "t " + std::to_string(scheme.t) + " is not from 1 to " + std::to_string(kMaxBchT));
    // Any degree other than 13 or 14 is rejected, including -1 for a polynomial of 0.
    const int m = DegreeOf(scheme.polynomial);
    Require(m == 13 || m == 14, "the polynomial " + HexText(scheme.polynomial) +
                                    " is of no field GF(2^13) or GF(2^14)");
    // A binary BCH codeword over GF(2^m) holds at most 2^m - 1 bits, data and parity together. For
    // 512 bytes at t 8 over GF(2^13), 4096 + 104 = 4200 < 8192 fits. A 1024-byte step needs 8192 +
    // 13t bits, never under 8192, so it takes GF(2^14). The sums are taken in 64 bits.
    Require(std::uint64_t{scheme.stepBytes} * 8 + std::uint64_t(m) * scheme.t < (1U << m),
            "a step of " + step + " bytes is longer than a BCH code over GF(2^" + std::to_string(m) + ") reaches");
    // Parity takes m·t bits rounded up to whole bytes, as BchEccBytes computes.
    Require(scheme.eccBytes == BchEccBytes(m, scheme.t),
            "BCH of t " + std::to_string(scheme.t) + " over GF(2^" + std::to_string(m) + ") has " +
                std::to_string(BchEccBytes(m, scheme.t)) + " ECC bytes per step, not " +
                std::to_string(scheme.eccBytes));
}

// In the spare layout all steps' ECC blocks lie back to back from eccOffset: 4 steps of 13 bytes
// from byte 2 take spare bytes 2 to 53. In the interleaved layout each step's ECC must follow its
// own data and end within its stride, and all strides together must fit into the raw page.
void CheckPlace(const Scheme& scheme)
{
    const std::uint32_t steps = scheme.StepsPerPage();
    if (scheme.layout == Layout::Spare) {
        Require(std::uint64_t{scheme.eccOffset} + std::uint64_t{steps} * scheme.eccBytes <= PageSpareBytes,
                "the ECC of " + std::to_string(steps) + " steps from spare byte " + std::to_string(scheme.eccOffset) +
                    " does not fit into the " + std::to_string(PageSpareBytes) + " spare bytes");
        return;
    }
    Require(scheme.eccOffset >= scheme.stepBytes,
            "the ECC offset " + std::to_string(scheme.eccOffset) + " lies within the step's data");
    Require(std::uint64_t{scheme.eccOffset} + scheme.eccBytes <= scheme.stride,
            "the ECC at offset " + std::to_string(scheme.eccOffset) + " does not fit into a stride of " +
                std::to_string(scheme.stride) + " bytes");
    Require(std::uint64_t{scheme.stride} * steps <= PageSize,
            std::to_string(steps) + " steps of stride " + std::to_string(scheme.stride) + " do not fit into a page of " +
                std::to_string(PageSize) + " bytes");
}

std::uint32_t NumberField(const json& object, const char* name, std::uint32_t max)
{
    return json_fields::UnsignedField<std::uint32_t>(object, name, max);
}

// A polynomial as a number or as hexadecimal text: "0x201B".
std::uint32_t PolynomialField(const json& object)
{
    // A JSON number is taken as it stands if it fits 32 bits; a negative or fractional number is
    // not unsigned and falls through to the error.
    const json& value = json_fields::Field(object, "polynomial");
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFF)
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        std::size_t used = 0;
        try {
            // Base 0 lets stoul read "0x201B" as hexadecimal, a leading 0 as octal and other
            // digits as decimal. Requiring used to cover the whole text rejects trailing words.
            // stoul's own exceptions, for text without digits or out of range, end in the error
            // below.
            const unsigned long number = std::stoul(text, &used, 0);
            if (used == text.size() && number <= 0xFFFFFFFF)
                return static_cast<std::uint32_t>(number);
        } catch (const std::exception&) {
        }
    }
    throw json_fields::FieldError("\"polynomial\" is not a number");
}

// The accepted words are exactly those the name function returns for the listed values, so parsing
// and writing use the same spelling.
template <typename Enum, std::size_t N>
Enum WordField(const json& object, const char* name, const Enum (&values)[N], const char* (*nameOf)(Enum))
{
    const std::string word = json_fields::TextField(object, name);
    for (Enum value : values)
        if (word == nameOf(value))
            return value;
    throw json_fields::FieldError(std::string("\"") + name + "\" is not a known word: " + word);
}

// Reads only the fields that the family and layout use: stride, polynomial and byte_order of other
// kinds are never looked at, so the nulls SchemeJson writes for them are not parsed. The limits
// passed here only bound the numbers; CheckScheme decides whether they fit.
Scheme SchemeFrom(const json& object)
{
    if (!object.is_object())
        throw json_fields::FieldError("it is no JSON object");
    static constexpr Family kFamilies[] = {Family::None, Family::Hamming, Family::Bch};
    static constexpr Layout kLayouts[] = {Layout::Spare, Layout::Interleaved};
    static constexpr HammingOrder kOrders[] = {HammingOrder::SmartMedia, HammingOrder::Swapped};
    Scheme scheme;
    scheme.family = WordField(object, "family", kFamilies, FamilyName);
    // "none" needs no other field; the scheme keeps its defaults.
    if (scheme.family == Family::None)
        return scheme;
    scheme.stepBytes = NumberField(object, "step_bytes", PageDataBytes);
    scheme.t = NumberField(object, "t", 1000);
    scheme.eccBytes = NumberField(object, "ecc_bytes_per_step", PageSize);
    scheme.layout = WordField(object, "layout", kLayouts, LayoutName);
    scheme.eccOffset = NumberField(object, "ecc_offset", PageSize);
    if (scheme.layout == Layout::Interleaved)
        scheme.stride = NumberField(object, "stride", PageSize);
    if (scheme.family == Family::Bch)
        scheme.polynomial = PolynomialField(object);
    else
        scheme.byteOrder = WordField(object, "byte_order", kOrders, HammingOrderName);
    return scheme;
}

}  // namespace

std::uint32_t Scheme::StepsPerPage() const
{
    // Counts whole steps only, rounded down; a stepBytes of 0 gives 0 rather than a division by
    // zero.
    return stepBytes == 0 ? 0 : PageDataBytes / stepBytes;
}

std::uint32_t Scheme::DataAt(std::uint32_t step) const
{
    return layout == Layout::Spare ? step * stepBytes : step * stride;
}

std::uint32_t Scheme::EccAt(std::uint32_t step) const
{
    // Spare ECC follows all of the page's data: step 2 with eccOffset 2 and 13 ECC bytes starts at
    // PageDataBytes + 2 + 26. Interleaved ECC sits eccOffset past its step's start: step 1 of
    // stride 528 with eccOffset 512 starts at 1040.
    return layout == Layout::Spare ? PageDataBytes + eccOffset + step * eccBytes : step * stride + eccOffset;
}

int Scheme::FieldBits() const
{
    return DegreeOf(polynomial);
}

std::uint32_t BchEccBytes(int m, std::uint32_t t)
{
    // m·t parity bits rounded up to bytes: m 13 and t 8 give (104 + 7) / 8 = 13.
    return (static_cast<std::uint32_t>(m) * t + 7) / 8;
}

void CheckScheme(const Scheme& scheme)
{
    // The code's own errors are reported before any about placement.
    CheckCode(scheme);
    CheckPlace(scheme);
}

std::unique_ptr<StepCode> MakeCode(const Scheme& scheme)
{
    // Family None throws inside CheckScheme, so past it only Hamming and Bch remain. The
    // GaloisField constructor can still raise EccSchemeError for a polynomial of the right degree
    // that is not primitive.
    CheckScheme(scheme);
    if (scheme.family == Family::Hamming)
        return std::make_unique<HammingCode>(scheme.stepBytes, scheme.byteOrder);
    return std::make_unique<BchCode>(std::make_shared<GaloisField>(scheme.FieldBits(), scheme.polynomial), scheme.t,
                                     scheme.stepBytes);
}

const char* FamilyName(Family family)
{
    switch (family) {
    case Family::Hamming:
        return "hamming";
    case Family::Bch:
        return "bch";
    case Family::None:
        break;
    }
    return "none";
}

const char* LayoutName(Layout layout)
{
    return layout == Layout::Spare ? "spare" : "interleaved";
}

const char* HammingOrderName(HammingOrder order)
{
    return order == HammingOrder::SmartMedia ? "smartmedia" : "swapped";
}

std::string HexText(std::uint32_t value)
{
    // 16 bytes hold "0x", at most 8 hexadecimal digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

std::string DescribeScheme(const Scheme& scheme)
{
    if (scheme.family == Family::None)
        return "no ECC";
    std::string text = scheme.family == Family::Bch
                           ? "BCH t=" + std::to_string(scheme.t)
                           : std::string("Hamming (") + HammingOrderName(scheme.byteOrder) + " byte order)";
    text += " over " + std::to_string(scheme.stepBytes) + "-byte steps, " + std::to_string(scheme.eccBytes) +
            " ECC bytes per step ";
    if (scheme.layout == Layout::Spare)
        text += "in the spare from byte " + std::to_string(scheme.eccOffset);
    else
        text += "interleaved: at byte " + std::to_string(scheme.eccOffset) + " of every " +
                std::to_string(scheme.stride) + "-byte stride";
    if (scheme.family == Family::Bch)
        text += ", polynomial " + HexText(scheme.polynomial);
    return text;
}

nlohmann::ordered_json SchemeJson(const Scheme& scheme)
{
    json object = json::object();
    object["family"] = FamilyName(scheme.family);
    if (scheme.family == Family::None)
        return object;
    object["step_bytes"] = scheme.stepBytes;
    object["t"] = scheme.t;
    object["ecc_bytes_per_step"] = scheme.eccBytes;
    object["layout"] = LayoutName(scheme.layout);
    object["ecc_offset"] = scheme.eccOffset;
    // A scheme other than None always carries every key, with null where its layout or family has
    // no use for it.
    object["stride"] = scheme.layout == Layout::Interleaved ? json(scheme.stride) : json(nullptr);
    object["polynomial"] = scheme.family == Family::Bch ? json(scheme.polynomial) : json(nullptr);
    object["byte_order"] = scheme.family == Family::Hamming ? json(HammingOrderName(scheme.byteOrder)) : json(nullptr);
    return object;
}

Scheme ParseScheme(const std::string& text, const std::string& fileName)
{
    // With exceptions turned off, a parse error yields a discarded value; it is tested inside the
    // try so that it gets the same message naming the file.
    const json object = json::parse(text, nullptr, false);
    try {
        if (object.is_discarded())
            throw json_fields::FieldError("it is not JSON");
        // A file that --json printed whole holds the scheme beside the figures.
        const json& body = object.is_object() && object.contains("scheme") ? object["scheme"] : object;
        Scheme scheme = SchemeFrom(body);
        CheckScheme(scheme);
        return scheme;
    } catch (const std::exception& error) {
        throw EccSchemeError("The scheme file " + fileName + " is not usable: " + error.what());
    }
}

Scheme ReadSchemeFile(const std::string& fileName)
{
    std::ifstream file(PathFromUtf8(fileName), std::ios::binary);
    if (!file.is_open())
        throw EccSchemeError("Cannot open file " + fileName);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseScheme(text, fileName);
}

void WriteSchemeFile(const std::string& fileName, const Scheme& scheme)
{
    const std::filesystem::path path = PathFromUtf8(fileName);
    // The scheme is written to NAME.new first and is renamed over NAME only after the write
    // succeeds, so a failed write leaves an earlier NAME untouched.
    const std::filesystem::path draft = PathFromUtf8(fileName + ".new");
    {
        std::ofstream file(draft, std::ios::binary | std::ios::trunc);
        file << SchemeJson(scheme).dump(2) << '\n';
        // Closing before the state check makes an error while flushing on close count as a failed
        // write.
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(draft, ignored);
            throw KestruneError("Cannot write file " + fileName + ".new");
        }
    }
    std::error_code error;
    // The error-code form of rename reports a failure without throwing, so it can be turned into a
    // KestruneError with the message.
    std::filesystem::rename(draft, path, error);
    if (error)
        throw KestruneError("Cannot rename " + fileName + ".new to " + fileName + ": " + error.message());
}

}  // namespace kest::ecc
