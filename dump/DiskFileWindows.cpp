/*
 * Creates and flushes files with Win32 handles.
 */
#include "dump/DiskFile.h"

#include <windows.h>

#include <system_error>

namespace kest {

std::string CreateNewFile(const std::filesystem::path& path)
{
    // CREATE_NEW fails when the name already exists; share mode 0 keeps others out while the empty
    // file is made.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::system_category().message(static_cast<int>(GetLastError()));
    CloseHandle(file);
    return {};
}

bool FlushToDisk(const std::filesystem::path& path)
{
    // The share flags let this handle open while another holds the file; FlushFileBuffers needs
    // the write access asked for.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

}  // namespace kest
