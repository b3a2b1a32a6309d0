#include "app/IntegerText.h"

#include "app/Text.h"
#include "driver/KestruneError.h"

std::optional<std::int32_t> ParseInt32(const QString& text)
{
    qsizetype position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == u'+' || text[position] == u'-')) {
        negative = text[position] == u'-';
        ++position;
    }
    if (position == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; position < text.size(); ++position) {
        char16_t c = text[position].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > std::int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t Int32OrMinusOne(const QString& text)
{
    return ParseInt32(text).value_or(-1);
}

std::int32_t ReadInt32(const QString& text)
{
    if (std::optional<std::int32_t> value = ParseInt32(text))
        return *value;
    throw kest::KestruneError("'" + FromQt(text) + "' is not a valid integer value");
}
