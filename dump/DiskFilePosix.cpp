/*
 * Creates and syncs files with POSIX descriptors.
 */
#include "dump/DiskFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kest {

std::string CreateNewFile(const std::filesystem::path& path)
{
    // O_CREAT with O_EXCL fails when any entry, a dangling link included, already has the name;
    // 0666 is narrowed by the umask.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0)
        return std::generic_category().message(errno);
    close(file);
    return {};
}

bool FlushToDisk(const std::filesystem::path& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool flushed = fsync(file) == 0;
    close(file);
    return flushed;
}

}  // namespace kest
