// Windows: images are plain files moved through the standard streams, and the
// library finds its own file through the module that holds this code.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/Utf8Path.h"
#include "sim/Simulator.h"
#include "sim/SystemFiles.h"

namespace kest::sim {

namespace fs = std::filesystem;

// Native holds the one stream that ReadAt and WriteAt share; each of them clears the stream's
// state and seeks before moving data, so the position or failure bits left by one call never carry
// into the next.
struct ImageFile::Native {
    std::fstream stream;
};

ImageFile::ImageFile(const std::string& path, std::uint64_t size) : path_(path), native_(std::make_unique<Native>())
{
    const fs::path file = PathFromUtf8(path);
    // Opening in append mode creates a missing image without truncating an existing one, and the
    // temporary stream closes again at once, so the in|out open below finds a file to open.
    if (!std::ofstream(file, std::ios::binary | std::ios::app))
        Raise("open");
    std::error_code failed;
    // When the size cannot be read, file_size sets failed and the resize is skipped, so the check
    // below raises with that error; otherwise a file of the wrong size is grown or cut to exactly
    // size bytes.
    if (fs::file_size(file, failed) != size && !failed)
        fs::resize_file(file, size, failed);
    if (failed) {
        // Raise reports strerror(errno), so the filesystem error's value is placed in errno first.
        errno = failed.value();
        Raise("resize");
    }
    // Unbuffered: every transfer is a whole sector or more, and a second loaded copy
    // of the library must see each write at once.
    native_->stream.rdbuf()->pubsetbuf(nullptr, 0);
    // in|out without trunc opens the existing file and keeps its contents; the append open above
    // made sure the file exists.
    native_->stream.open(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!native_->stream.is_open())
        Raise("open");
}

ImageFile::~ImageFile() = default;

void ImageFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length)
{
    std::fstream& stream = native_->stream;
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length));
    // A short read, including one that runs past the end of the image, counts as an I/O error.
    if (stream.gcount() != static_cast<std::streamsize>(length)) {
        errno = EIO;
        Raise("read");
    }
}

void ImageFile::WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length)
{
    std::fstream& stream = native_->stream;
    stream.clear();
    stream.seekp(static_cast<std::streamoff>(offset));
    // The write is flushed at once, and a failure of either the write or the flush raises with
    // EIO.
    if (!stream.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(length)).flush()) {
        errno = EIO;
        Raise("write");
    }
}

// No hole is ever punched here: false reports that the range was left as it is.
bool ImageFile::PunchHole(std::uint64_t, std::uint64_t)
{
    return false;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ImageFile::NextData(std::uint64_t offset, std::uint64_t size)
{
    // No map of written ranges is kept, so all of the rest counts as data: offset 4096 with size
    // 8192 gives {4096, 8192}, and any offset at or past size gives none.
    if (offset >= size)
        return std::nullopt;
    return std::pair{offset, size};
}

void ImageFile::Raise(const char* action) const
{
    throw SimError("Cannot " + std::string(action) + " flash image " + path_ + ": " + std::strerror(errno));
}

struct AppendFile::Native {
    std::ofstream stream;
};

AppendFile::AppendFile(const std::string& path) : native_(std::make_unique<Native>())
{
    // An empty path leaves the stream closed, so IsOpen is false and Write does nothing.
    if (!path.empty())
        native_->stream.open(PathFromUtf8(path), std::ios::binary | std::ios::app);
}

AppendFile::~AppendFile() = default;

bool AppendFile::IsOpen() const
{
    return native_->stream.is_open();
}

void AppendFile::Write(const std::string& line)
{
    if (native_->stream.is_open())
        native_->stream.write(line.data(), static_cast<std::streamsize>(line.size())).flush();
}

std::string LibraryFolder()
{
    HMODULE self = nullptr;
    // FROM_ADDRESS with the address of this function finds the module that holds this code rather
    // than the program that loaded it; with UNCHANGED_REFCOUNT no reference is taken that would
    // need releasing.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&LibraryFolder), &self))
        return ".";
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        // A return equal to the buffer size means the name was cut short, so the buffer doubles
        // and the call is repeated: a 300-character path gives 260 from the first call, then 300
        // from a buffer of 520.
        DWORD length = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return ".";
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    // parent_path drops the file name, leaving the folder that holds the library.
    return Utf8FromPath(fs::path(name).parent_path());
}

}  // namespace kest::sim
