/*
 * Wraps kest::ParseDecimalInt32 for Qt text in three forms: an optional, a -1 fallback, or a
 * thrown KestruneError that quotes the text.
 */
#include "app/IntegerText.h"

#include "app/Text.h"
#include "driver/KestruneError.h"
#include "flash/DecimalText.h"

std::optional<std::int32_t> ParseInt32(const QString& text)
{
    return kest::ParseDecimalInt32(FromQt(text));
}

std::int32_t Int32OrMinusOne(const QString& text)
{
    // A typed "-1" and text that does not parse both give -1.
    return ParseInt32(text).value_or(-1);
}

std::int32_t ReadInt32(const QString& text)
{
    if (std::optional<std::int32_t> value = ParseInt32(text))
        return *value;
    throw kest::KestruneError("'" + FromQt(text) + "' is not a valid integer value");
}
