#include <windows.h>

#include <filesystem>
#include <string>

#include "driver/SharedLibrary.h"
#include "driver/Utf8Path.h"

namespace kest::platform {

namespace {

std::string Utf8FromWide(const wchar_t* text, int length)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// The system's text for an error code, without the line break and full stop it ends
// in: the error box adds its own full stop.
std::string SystemText(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? Utf8FromWide(buffer, static_cast<int>(length)) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// The system's error in the form every failed system call is reported in.
std::string SystemErrorText(DWORD code)
{
    if (code == 0)
        return "A call to an OS function failed";
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + SystemText(code);
}

}  // namespace

LoadResult OpenLibrary(const std::string& path)
{
    // A relative name is looked up in the program's folder first; the driver belongs to
    // the working folder, so it is loaded by its absolute path.
    std::error_code failed;
    std::filesystem::path file = std::filesystem::absolute(PathFromUtf8(path), failed);
    if (failed)
        file = PathFromUtf8(path);
    // A file that is no library must come back as an error, never as a system dialog.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    SetLastError(0);
    // The vendor's driver may need DLLs of its own that sit beside it: with the altered
    // search path they are looked for in the driver's folder first.
    HMODULE handle = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD code = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (handle != nullptr)
        return {reinterpret_cast<LibraryHandle>(handle), {}};
    return {nullptr, SystemErrorText(code)};
}

void* FindSymbol(LibraryHandle library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

std::string CloseLibrary(LibraryHandle library)
{
    SetLastError(0);
    if (FreeLibrary(reinterpret_cast<HMODULE>(library)))
        return {};
    return SystemErrorText(GetLastError());
}

bool IsRegularFile(const std::string& path)
{
    std::error_code failed;
    return std::filesystem::is_regular_file(PathFromUtf8(path), failed);
}

std::string LibraryFileOf(const void* address)
{
    HMODULE module = nullptr;
    if (address == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    std::wstring name(32768, L'\0');
    DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size())
        return {};
    return Utf8FromWide(name.data(), static_cast<int>(length));
}

char PathSeparator()
{
    return '\\';
}

}  // namespace kest::platform
