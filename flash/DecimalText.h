// The numbers of the parameter dialogs, as text: signed 32-bit decimals.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kest {

// An optional sign and digits, nothing else (no blanks, no hexadecimal, no exponent);
// anything that does not fit in a signed 32-bit integer is not an integer.
std::optional<std::int32_t> ParseDecimalInt32(std::string_view text);

}  // namespace kest
