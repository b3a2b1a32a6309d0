/*
 * Replaces a leftover file by a freshly made one and fills it, reporting failure as text rather
 * than throwing.
 */
#include "dump/DiskFile.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace kest {

namespace fs = std::filesystem;

std::string CreateFileAnew(const fs::path& path)
{
    std::error_code ignored;
    // symlink_status does not follow a link, so a link is removed itself and its target stays
    // untouched; status errors are ignored because CreateNewFile reports any failure.
    const fs::file_status status = fs::symlink_status(path, ignored);
    if (fs::exists(status) && !fs::is_directory(status))
        fs::remove(path, ignored);
    return CreateNewFile(path);
}

std::string WriteFileAnew(const fs::path& path, const std::string& text)
{
    const std::string why = CreateFileAnew(path);
    if (!why.empty())
        return why;
    errno = 0;
    // The file is new and empty: opened without truncation, as there is nothing to cut.
    std::ofstream file(path, std::ios::binary | std::ios::out | std::ios::in);
    file << text;
    file.close();
    if (file)
        return {};
    const int reason = errno;
    return reason != 0 ? std::generic_category().message(reason) : "the data did not reach the file";
}

}  // namespace kest
