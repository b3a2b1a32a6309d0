// File names travel through the program as UTF-8 text. A narrow name handed straight
// to the system is read in the local code page on Windows, so every name reaches the
// system as a path built from UTF-8, and comes back from one as UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kest {

inline std::filesystem::path PathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace kest
