// Loading a shared library by path: the only place that knows the platform's calls.
#pragma once

#include <string>

namespace kest::platform {

using LibraryHandle = void*;

struct LoadResult {
    LibraryHandle handle = nullptr;
    std::string error;  // the system's error message when handle is null
};

LoadResult OpenLibrary(const std::string& path);
void* FindSymbol(LibraryHandle library, const char* name);  // null when not exported
std::string CloseLibrary(LibraryHandle library);             // empty on success, else the error
bool IsRegularFile(const std::string& path);
// The file of the loaded library that holds this address (UTF-8); empty when none does.
std::string LibraryFileOf(const void* address);
char PathSeparator();

}  // namespace kest::platform
