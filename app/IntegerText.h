#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Dialog fields hold signed 32-bit decimals: an optional sign and digits, nothing else
// (no blanks, no hexadecimal, no exponent); anything that does not fit is not an integer.
std::optional<std::int32_t> ParseInt32(const QString& text);

// For OK rules: a text that is not an integer counts as -1.
std::int32_t Int32OrMinusOne(const QString& text);

// For reading a value after OK: raises KestruneError "'text' is not a valid integer value".
std::int32_t ReadInt32(const QString& text);
