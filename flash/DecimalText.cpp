/*
 * Parses an optional sign and decimal digits into a signed 32-bit value, accumulating in 64 bits
 * and rejecting any non-digit or overflow as it goes.
 */
#include "flash/DecimalText.h"

namespace kest {

std::optional<std::int32_t> ParseDecimalInt32(std::string_view text)
{
    std::size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    // Empty text and a lone sign are both rejected.
    if (position == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; position < text.size(); ++position) {
        char c = text[position];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace kest
