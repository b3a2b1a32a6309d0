// The simulator's only contact with the file system's own calls: one implementation
// per platform (SystemPosix.cpp, SystemWindows.cpp). Names are UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kest::sim {

// A chip image: opened (created when missing) and cut or grown to its size. Every
// failure raises SimError "Cannot <action> flash image <path>: <reason>".
class ImageFile {
public:
    ImageFile(const std::string& path, std::uint64_t size);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length);
    void WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length);
    // Gives the range back to the file system so that it reads as zeros; false when
    // the system cannot, and the caller writes the zeros itself.
    bool PunchHole(std::uint64_t offset, std::uint64_t length);
    // The first stretch [begin, end) at or after offset, and before size, that may hold
    // nonzero bytes; none when only holes remain. Without holes: the whole rest.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> NextData(std::uint64_t offset, std::uint64_t size);

private:
    [[noreturn]] void Raise(const char* action) const;

    struct Native;
    std::string path_;
    std::unique_ptr<Native> native_;
};

// A text file that every line is appended to at once. A file that cannot be opened
// leaves it closed, and writing then does nothing.
class AppendFile {
public:
    explicit AppendFile(const std::string& path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool IsOpen() const;
    void Write(const std::string& line);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace kest::sim
