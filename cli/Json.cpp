#include "cli/Json.h"

#include <cstdio>

namespace kest::cli {

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void AppendLatin1(std::string& out, unsigned char byte)
{
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

}  // namespace

std::string JsonString(std::string_view text)
{
    const bool utf8 = IsValidUtf8(text);
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            out += escaped;
        } else if (byte >= 0x80 && !utf8) {
            AppendLatin1(out, byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void JsonObject::AddRaw(std::string_view key, const std::string& value)
{
    if (!members_.empty())
        members_ += ',';
    members_ += JsonString(key) + ":" + value;
}

JsonObject& JsonObject::AddText(std::string_view key, std::string_view text)
{
    AddRaw(key, JsonString(text));
    return *this;
}

JsonObject& JsonObject::AddNumber(std::string_view key, std::int64_t number)
{
    AddRaw(key, std::to_string(number));
    return *this;
}

JsonObject& JsonObject::AddFlag(std::string_view key, bool flag)
{
    AddRaw(key, flag ? "true" : "false");
    return *this;
}

JsonObject& JsonObject::AddObject(std::string_view key, const JsonObject& object)
{
    AddRaw(key, object.Text());
    return *this;
}

JsonObject& JsonObject::AddArray(std::string_view key, const std::vector<JsonObject>& objects)
{
    // Built by appending: GCC 12 at -O3 takes "[" + items for an overlapping copy.
    std::string items = "[";
    for (const JsonObject& object : objects) {
        if (items.size() > 1)
            items += ',';
        items += object.Text();
    }
    items += ']';
    AddRaw(key, items);
    return *this;
}

JsonObject& JsonObject::AddNumbers(std::string_view key, const std::vector<std::uint32_t>& numbers)
{
    std::string items;
    for (std::uint32_t number : numbers)
        items += (items.empty() ? "" : ",") + std::to_string(number);
    AddRaw(key, "[" + items + "]");
    return *this;
}

JsonObject& JsonObject::AddMembersOf(const JsonObject& other)
{
    if (!other.members_.empty())
        members_ += (members_.empty() ? "" : ",") + other.members_;
    return *this;
}

}  // namespace kest::cli
