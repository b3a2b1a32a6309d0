// A small writer for the one JSON object that --json prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kest::cli {

// Members appear in the order they were added.
class JsonObject {
public:
    JsonObject& AddText(std::string_view key, std::string_view text);
    JsonObject& AddNumber(std::string_view key, std::int64_t number);
    JsonObject& AddFlag(std::string_view key, bool flag);
    JsonObject& AddObject(std::string_view key, const JsonObject& object);
    JsonObject& AddArray(std::string_view key, const std::vector<JsonObject>& objects);
    JsonObject& AddNumbers(std::string_view key, const std::vector<std::uint32_t>& numbers);
    // Appends the other object's members after this one's.
    JsonObject& AddMembersOf(const JsonObject& other);

    bool Empty() const { return members_.empty(); }
    std::string Text() const { return "{" + members_ + "}"; }

private:
    void AddRaw(std::string_view key, const std::string& value);

    std::string members_;
};

// A JSON string literal. Text that is valid UTF-8 passes unchanged; other bytes (a
// driver's 8-bit names) are taken as Latin-1, so that the output is always valid JSON.
std::string JsonString(std::string_view text);

}  // namespace kest::cli
