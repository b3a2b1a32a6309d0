/*
 * Windows console helpers: a terminal test on standard error, and wide arguments converted to
 * UTF-8.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/Terminal.h"

namespace kest::cli {

bool StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

std::string Utf8FromWide(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // size includes the terminating null, so 1 means an empty string and 0 means failure; both
    // return empty.
    if (size <= 1)
        return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();  // the terminating null
    return result;
}

}  // namespace kest::cli
