/*
 * Implements the platform library calls with the POSIX dynamic loader and stat; each failed load
 * or close is reported as one text built by SystemErrorText.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "driver/SharedLibrary.h"

namespace kest::platform {

namespace {

// The system's error in the form every failed system call is reported in.
std::string SystemErrorText(int code, const char* text)
{
    if (code == 0 && (text == nullptr || *text == '\0'))
        return "A call to an OS function failed";
    // The loader's text is preferred; strerror stands in only when dlerror gave none.
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + (text ? text : std::strerror(code));
}

}  // namespace

LoadResult OpenLibrary(const std::string& path)
{
    // Both are cleared first so the text and code read after a failure belong to this call.
    dlerror();
    errno = 0;
    // RTLD_NOW binds every symbol at load, so a library with unresolved imports fails here instead
    // of at its first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
        return {handle, {}};
    int code = errno;
    return {nullptr, SystemErrorText(code, dlerror())};
}

void* FindSymbol(LibraryHandle library, const char* name)
{
    return dlsym(library, name);
}

std::string CloseLibrary(LibraryHandle library)
{
    dlerror();
    errno = 0;
    if (dlclose(library) == 0)
        return {};
    int code = errno;
    return SystemErrorText(code, dlerror());
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string LibraryFileOf(const void* address)
{
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

char PathSeparator()
{
    return '/';
}

}  // namespace kest::platform
