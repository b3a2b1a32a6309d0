/*
 * Implements the chip image file, the append-only text file and the library-folder lookup on
 * POSIX. Reads and writes loop until every byte is done and retry on EINTR. Image failures raise
 * SimError with the strerror text of the errno left by the failing call; the append file drops
 * output quietly.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/Simulator.h"
#include "sim/SystemFiles.h"

namespace kest::sim {

struct ImageFile::Native {
    int fd = -1;
};

// A constructor that throws runs no destructor, so the descriptor is closed here by hand, and
// errno is saved around close so Raise reports the fstat or ftruncate error. The file is truncated
// only when its size differs, so an image of the right size keeps its content.
ImageFile::ImageFile(const std::string& path, std::uint64_t size) : path_(path), native_(std::make_unique<Native>())
{
    native_->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (native_->fd < 0)
        Raise("open");
    struct stat info {};
    if (::fstat(native_->fd, &info) != 0 ||
        (static_cast<std::uint64_t>(info.st_size) != size && ::ftruncate(native_->fd, static_cast<off_t>(size)) != 0)) {
        int code = errno;
        ::close(native_->fd);
        errno = code;
        Raise("resize");
    }
}

ImageFile::~ImageFile()
{
    ::close(native_->fd);
}

void ImageFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length)
{
    while (length > 0) {
        ssize_t done = ::pread(native_->fd, buffer, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        // pread returns 0 at end of file and leaves errno unset, so EIO gives Raise a reason.
        if (done == 0)
            errno = EIO;  // the image shrank under us
        if (done <= 0)
            Raise("read");
        buffer += done;
        offset += static_cast<std::uint64_t>(done);
        length -= static_cast<std::size_t>(done);
    }
}

void ImageFile::WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length)
{
    while (length > 0) {
        ssize_t done = ::pwrite(native_->fd, buffer, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            Raise("write");
        buffer += done;
        offset += static_cast<std::uint64_t>(done);
        length -= static_cast<std::size_t>(done);
    }
}

bool ImageFile::PunchHole(std::uint64_t offset, std::uint64_t length)
{
    // KEEP_SIZE leaves the file's length as it is. Any failure, such as a file system that cannot
    // punch holes, gives false.
    return ::fallocate(native_->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                       static_cast<off_t>(length)) == 0;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ImageFile::NextData(std::uint64_t offset, std::uint64_t size)
{
    if (offset >= size)
        return std::nullopt;
    // ENXIO means only holes remain from offset onward; any other failure is taken to mean the
    // file system keeps no holes.
    off_t data = ::lseek(native_->fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO)
            return std::nullopt;
        return std::pair{offset, size};  // the file system keeps no holes
    }
    off_t hole = ::lseek(native_->fd, data, SEEK_HOLE);
    std::uint64_t end = hole < 0 ? size : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
    // Data found at or past size collapses to the empty stretch [size, size).
    return std::pair{std::min<std::uint64_t>(static_cast<std::uint64_t>(data), end), end};
}

void ImageFile::Raise(const char* action) const
{
    throw SimError("Cannot " + std::string(action) + " flash image " + path_ + ": " + std::strerror(errno));
}

struct AppendFile::Native {
    int fd = -1;
};

AppendFile::AppendFile(const std::string& path) : native_(std::make_unique<Native>())
{
    if (!path.empty())
        native_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

AppendFile::~AppendFile()
{
    if (native_->fd >= 0)
        ::close(native_->fd);
}

bool AppendFile::IsOpen() const
{
    return native_->fd >= 0;
}

void AppendFile::Write(const std::string& line)
{
    // One write per line: with O_APPEND, lines from two loaded copies never interleave.
    const char* rest = line.data();
    std::size_t left = line.size();
    while (native_->fd >= 0 && left > 0) {
        ssize_t done = ::write(native_->fd, rest, left);
        if (done < 0 && errno == EINTR)
            continue;
        // On a failed write, the rest of the line is dropped without any report.
        if (done <= 0)
            return;
        rest += done;
        left -= static_cast<std::size_t>(done);
    }
}

// dladdr on a function of this library gives this library's own file, and if it fails the result
// is ".". If realpath fails, the path is made absolute against the current folder instead.
std::string LibraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    // The loader keeps the path as given to dlopen, often "./Kestrune.dll": resolve it
    // now, before the program changes its working folder.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr)
        return std::filesystem::absolute(info.dli_fname).parent_path().string();
    return std::filesystem::path(resolved).parent_path().string();
}

}  // namespace kest::sim
