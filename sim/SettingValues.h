// Parsers for the value side of a settings line. Each returns nothing when the text
// is not entirely a valid value, so the caller can keep its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Settings.h"

namespace kest::sim {

std::string_view Trim(std::string_view text);
std::vector<std::string_view> SplitList(std::string_view text, char separator);

// Decimal or 0x hexadecimal, no sign, at most max.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t max);
std::optional<std::int32_t> ParseSigned32(std::string_view text);
// A number, or true/false, yes/no, on/off.
std::optional<std::uint32_t> ParseFlag(std::string_view text);
// "a.b.c.d" with each part 0..65535.
std::optional<Version> ParseVersion(std::string_view text);
// "major.minor" with each part 0..255.
std::optional<std::uint16_t> ParseLoaderVersion(std::string_view text);
// Comma list of numbers up to max; an empty text is the empty list.
std::optional<std::vector<std::uint32_t>> ParseNumberList(std::string_view text, std::uint32_t max);
// "K:M" pairs separated by commas: sector K, its first M reads flipped.
std::optional<std::vector<FlakySector>> ParseFlakySectors(std::string_view text);
// "call N", "from N", "always" or "address A", several separated by commas.
std::optional<std::vector<FaultRule>> ParseFaultRules(std::string_view text);

}  // namespace kest::sim
