/*
 * Turns the text on the right of a settings line into typed values, rejecting anything that is not
 * wholly valid. Every number goes through ParseUnsigned, which trims the text, reads base 16 after
 * a 0x or 0X prefix and base 10 otherwise, and applies a cap. The list, version and fault-rule
 * parsers split on their separator, parse each part, and fail the whole value when any part fails.
 * No parser writes anywhere, so a failed value leaves the caller's field as it was.
 */
#include "sim/SettingValues.h"

#include <array>
#include <charconv>

namespace kest::sim {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// from_chars takes no sign and no spaces, and the end check rejects trailing text, so "12x" gives
// nothing; a value too large for 64 bits also gives nothing.
std::optional<std::uint64_t> ParseDigits(std::string_view digits, int base)
{
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    if (digits.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// "call 3" -> {"call", "3"}; a single word gives an empty argument.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text)
{
    std::size_t space = text.find_first_of(" \t");
    if (space == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, space), Trim(text.substr(space))};
}

// "always" must stand alone, and "from 5" gives FromCall with number 5. An unknown word, or a
// number that is missing or above UINT32_MAX, gives nothing. Address 0 is allowed, unlike call 0.
std::optional<FaultRule> ParseFaultRule(std::string_view text)
{
    auto [word, argument] = SplitWord(Trim(text));
    if (word == "always")
        return argument.empty() ? std::optional<FaultRule>(FaultRule{FaultRule::Kind::Always, 0}) : std::nullopt;
    FaultRule rule;
    if (word == "call")
        rule.kind = FaultRule::Kind::OnCall;
    else if (word == "from")
        rule.kind = FaultRule::Kind::FromCall;
    else if (word == "address")
        rule.kind = FaultRule::Kind::AtAddress;
    else
        return std::nullopt;
    std::optional<std::uint64_t> number = ParseUnsigned(argument, UINT32_MAX);
    // Calls are numbered from 1, so "call 0" could never fire and is surely a typing slip.
    if (!number || (rule.kind != FaultRule::Kind::AtAddress && *number == 0))
        return std::nullopt;
    rule.number = *number;
    return rule;
}

}  // namespace

// Cuts spaces, tabs, carriage returns and newlines from both ends, and all-blank text becomes
// empty.
std::string_view Trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Always gives at least one part: "" yields one empty part, and "a,,b" yields "a", "" and "b", so
// each caller decides whether an empty entry is an error.
std::vector<std::string_view> SplitList(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t at = text.find(separator);
        parts.push_back(Trim(text.substr(0, at)));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// For example, " 0x1F " trims to "0x1F", and "1F" in base 16 gives 31; "0x" alone leaves no digits
// and fails.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t max)
{
    text = Trim(text);
    std::optional<std::uint64_t> value = StartsWith(text, "0x") || StartsWith(text, "0X")
        ? ParseDigits(text.substr(2), 16)
        : ParseDigits(text, 10);
    if (!value || *value > max)
        return std::nullopt;
    return value;
}

// The cap depends on the sign so both ends of the 32-bit range fit: "-2147483648" passes with
// magnitude 0x80000000, while "2147483648" fails. Because ParseUnsigned trims again, "- 5" gives
// -5.
std::optional<std::int32_t> ParseSigned32(std::string_view text)
{
    text = Trim(text);
    bool negative = StartsWith(text, "-");
    std::optional<std::uint64_t> magnitude =
        ParseUnsigned(negative ? text.substr(1) : text, negative ? 0x80000000u : 0x7FFFFFFFu);
    if (!magnitude)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                              : static_cast<std::int64_t>(*magnitude));
}

// The words match exactly and by case, so "True" fails. Any other number passes unchanged, so "2"
// gives 2, not 1.
std::optional<std::uint32_t> ParseFlag(std::string_view text)
{
    text = Trim(text);
    for (std::string_view word : {"true", "yes", "on"}) {
        if (text == word)
            return 1;
    }
    for (std::string_view word : {"false", "no", "off"}) {
        if (text == word)
            return 0;
    }
    std::optional<std::uint64_t> number = ParseUnsigned(text, UINT32_MAX);
    if (!number)
        return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

std::optional<Version> ParseVersion(std::string_view text)
{
    std::vector<std::string_view> parts = SplitList(text, '.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<std::uint32_t, 4> numbers{};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        std::optional<std::uint64_t> part = ParseUnsigned(parts[index], 0xFFFF);
        if (!part)
            return std::nullopt;
        numbers[index] = static_cast<std::uint32_t>(*part);
    }
    return Version{numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]};
}

std::optional<std::uint16_t> ParseLoaderVersion(std::string_view text)
{
    std::vector<std::string_view> parts = SplitList(text, '.');
    if (parts.size() != 2)
        return std::nullopt;
    std::optional<std::uint64_t> major = ParseUnsigned(parts[0], 0xFF);
    std::optional<std::uint64_t> minor = ParseUnsigned(parts[1], 0xFF);
    if (!major || !minor)
        return std::nullopt;
    return static_cast<std::uint16_t>(*major << 8 | *minor);
}

// Empty text is checked first because SplitList would give one empty part, and ParseUnsigned
// rejects that part.
std::optional<std::vector<std::uint32_t>> ParseNumberList(std::string_view text, std::uint32_t max)
{
    std::vector<std::uint32_t> numbers;
    if (Trim(text).empty())
        return numbers;
    for (std::string_view part : SplitList(text, ',')) {
        std::optional<std::uint64_t> number = ParseUnsigned(part, max);
        if (!number)
            return std::nullopt;
        numbers.push_back(static_cast<std::uint32_t>(*number));
    }
    return numbers;
}

std::optional<std::vector<FlakySector>> ParseFlakySectors(std::string_view text)
{
    std::vector<FlakySector> sectors;
    if (Trim(text).empty())
        return sectors;
    for (std::string_view part : SplitList(text, ',')) {
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        std::optional<std::uint64_t> sector = ParseUnsigned(part.substr(0, colon), kMaxSectors);
        std::optional<std::uint64_t> reads = ParseUnsigned(part.substr(colon + 1), UINT32_MAX);
        if (!sector || !reads)
            return std::nullopt;
        sectors.push_back({static_cast<std::uint32_t>(*sector), *reads});
    }
    return sectors;
}

// Here empty text is not the empty list: its one empty part is no rule, so an empty value fails.
std::optional<std::vector<FaultRule>> ParseFaultRules(std::string_view text)
{
    std::vector<FaultRule> rules;
    for (std::string_view part : SplitList(text, ',')) {
        std::optional<FaultRule> rule = ParseFaultRule(part);
        if (!rule)
            return std::nullopt;
        rules.push_back(*rule);
    }
    return rules;
}

}  // namespace kest::sim
