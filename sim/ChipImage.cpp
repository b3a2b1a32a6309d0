#include "sim/ChipImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/ByteOps.h"
#include "sim/Settings.h"
#include "sim/SimError.h"

namespace kest::sim {

namespace {

constexpr std::uint8_t kStoredBadMark = 0xFF;  // a 0x00 byte, inverted

}  // namespace

ChipImage::ChipImage(const std::string& path, std::uint32_t sectors, const std::vector<std::uint32_t>& badBlocks)
    : path_(path), sectors_(sectors), badBlocks_(sectors, false), sectorBuffer_(kSectorSize)
{
    for (std::uint32_t sector : badBlocks) {
        if (sector < sectors_)
            badBlocks_[sector] = true;
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        RaiseSystemError("open");
    try {
        ResizeTo(Size());
        MarkBadBlocks(0, sectors_);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

ChipImage::~ChipImage()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::uint64_t ChipImage::Size() const
{
    return std::uint64_t{sectors_} * kSectorSize;
}

void ChipImage::Read(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length)
{
    ReadStored(address, buffer, length);
    InvertBytes(buffer, length);
}

std::optional<std::uint64_t> ChipImage::ProgramSector(std::uint32_t sector, const std::uint8_t* data)
{
    std::uint64_t offset = std::uint64_t{sector} * kSectorSize;
    ReadStored(offset, sectorBuffer_.data(), kSectorSize);
    bool mismatch = ProgramInverted(sectorBuffer_.data(), data, kSectorSize);
    WriteStored(offset, sectorBuffer_.data(), kSectorSize);
    if (!mismatch)
        return std::nullopt;
    return offset + FirstMismatch(sectorBuffer_.data(), data, kSectorSize);
}

void ChipImage::EraseSectors(std::uint32_t first, std::uint32_t count)
{
    std::uint64_t offset = std::uint64_t{first} * kSectorSize;
    std::uint64_t length = std::uint64_t{count} * kSectorSize;
    // A punched hole keeps the image sparse; not every file system can punch one.
    if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(length)) != 0)
        ZeroStored(offset, length);
    MarkBadBlocks(first, count);
}

std::optional<std::uint64_t> ChipImage::FirstNonErased()
{
    std::uint64_t size = Size();
    std::uint64_t position = 0;
    while (position < size) {
        off_t data = ::lseek(fd_, static_cast<off_t>(position), SEEK_DATA);
        if (data < 0)
            return errno == ENXIO ? std::nullopt : FirstNonZeroIn(position, size);
        off_t hole = ::lseek(fd_, data, SEEK_HOLE);
        std::uint64_t end = hole < 0 ? size : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
        if (std::optional<std::uint64_t> found = FirstNonZeroIn(static_cast<std::uint64_t>(data), end))
            return found;
        position = end;
    }
    return std::nullopt;
}

void ChipImage::ResizeTo(std::uint64_t size)
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        RaiseSystemError("inspect");
    if (static_cast<std::uint64_t>(info.st_size) != size && ::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        RaiseSystemError("resize");
}

void ChipImage::MarkBadBlocks(std::uint32_t first, std::uint32_t count)
{
    for (std::uint32_t sector = first; sector < first + count; ++sector) {
        if (badBlocks_[sector])
            WriteStored(std::uint64_t{sector} * kSectorSize + kBadBlockMarkOffset, &kStoredBadMark, 1);
    }
}

void ChipImage::ReadStored(std::uint64_t offset, std::uint8_t* buffer, std::size_t length)
{
    while (length > 0) {
        ssize_t done = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done == 0)
            errno = EIO;  // the image shrank under us
        if (done <= 0)
            RaiseSystemError("read");
        buffer += done;
        offset += static_cast<std::uint64_t>(done);
        length -= static_cast<std::size_t>(done);
    }
}

void ChipImage::WriteStored(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length)
{
    while (length > 0) {
        ssize_t done = ::pwrite(fd_, buffer, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            RaiseSystemError("write");
        buffer += done;
        offset += static_cast<std::uint64_t>(done);
        length -= static_cast<std::size_t>(done);
    }
}

void ChipImage::ZeroStored(std::uint64_t offset, std::uint64_t length)
{
    std::fill(sectorBuffer_.begin(), sectorBuffer_.end(), std::uint8_t{0});
    while (length > 0) {
        std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(length, sectorBuffer_.size()));
        WriteStored(offset, sectorBuffer_.data(), part);
        offset += part;
        length -= part;
    }
}

std::optional<std::uint64_t> ChipImage::FirstNonZeroIn(std::uint64_t begin, std::uint64_t end)
{
    for (std::uint64_t offset = begin; offset < end;) {
        std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, sectorBuffer_.size()));
        ReadStored(offset, sectorBuffer_.data(), part);
        std::size_t index = FirstNonZero(sectorBuffer_.data(), part);
        if (index < part)
            return offset + index;
        offset += part;
    }
    return std::nullopt;
}

void ChipImage::RaiseSystemError(const char* action) const
{
    throw SimError("Cannot " + std::string(action) + " flash image " + path_ + ": " + std::strerror(errno));
}

}  // namespace kest::sim
