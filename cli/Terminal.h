// The questions marrowfen-cli asks of the platform's console.
#pragma once

#include <string>

namespace kest::cli {

bool StandardErrorIsTerminal();

#ifdef _WIN32
// An argument as Windows keeps it, in UTF-8.
std::string Utf8FromWide(const wchar_t* text);
#endif

}  // namespace kest::cli
