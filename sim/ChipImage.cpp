/*
 * ChipImage keeps a chip in an ImageFile with every byte inverted. Read inverts what it reads, and
 * ProgramSector rewrites a whole sector through sectorBuffer_. EraseSectors returns sectors to
 * stored zeros before rewriting their bad-block marks. sectorBuffer_ is scratch shared by
 * ProgramSector, ZeroStored and FirstNonZeroIn, so nothing in it lasts between calls.
 */
#include "sim/ChipImage.h"

#include <algorithm>

#include "sim/ByteOps.h"
#include "sim/Settings.h"
#include "sim/SimError.h"

namespace kest::sim {

namespace {

constexpr std::uint8_t kStoredBadMark = 0xFF;  // a 0x00 byte, inverted

}  // namespace

ChipImage::ChipImage(const std::string& path, std::uint32_t sectors, const std::vector<std::uint32_t>& badBlocks)
    : sectors_(sectors),
      file_(path, std::uint64_t{sectors} * kSectorSize),
      badBlocks_(sectors, false),
      sectorBuffer_(kSectorSize)
{
    // Out-of-range bad sectors are ignored and duplicates are harmless; the marks are written over
    // the whole chip each time the image is opened.
    for (std::uint32_t sector : badBlocks) {
        if (sector < sectors_)
            badBlocks_[sector] = true;
    }
    MarkBadBlocks(0, sectors_);
}

std::uint64_t ChipImage::Size() const
{
    return std::uint64_t{sectors_} * kSectorSize;
}

void ChipImage::Read(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length)
{
    file_.ReadAt(address, buffer, length);
    InvertBytes(buffer, length);
}

std::optional<std::uint64_t> ChipImage::ProgramSector(std::uint32_t sector, const std::uint8_t* data)
{
    std::uint64_t offset = std::uint64_t{sector} * kSectorSize;
    // The whole sector is read, programmed and written back, so a failed program still leaves its
    // content as old AND data.
    file_.ReadAt(offset, sectorBuffer_.data(), kSectorSize);
    bool mismatch = ProgramInverted(sectorBuffer_.data(), data, kSectorSize);
    file_.WriteAt(offset, sectorBuffer_.data(), kSectorSize);
    if (!mismatch)
        return std::nullopt;
    // An absolute chip address: a first mismatch at byte 5 of sector 2 gives 2 * kSectorSize + 5.
    return offset + FirstMismatch(sectorBuffer_.data(), data, kSectorSize);
}

void ChipImage::EraseSectors(std::uint32_t first, std::uint32_t count)
{
    std::uint64_t offset = std::uint64_t{first} * kSectorSize;
    std::uint64_t length = std::uint64_t{count} * kSectorSize;
    // A punched hole keeps the image sparse; not every file system can punch one.
    if (!file_.PunchHole(offset, length))
        ZeroStored(offset, length);
    // Re-marking after the erase keeps each bad block's mark byte at content 0x00.
    MarkBadBlocks(first, count);
}

std::optional<std::uint64_t> ChipImage::FirstNonErased()
{
    std::uint64_t size = Size();
    std::uint64_t position = 0;
    while (std::optional<std::pair<std::uint64_t, std::uint64_t>> stretch = file_.NextData(position, size)) {
        if (std::optional<std::uint64_t> found = FirstNonZeroIn(stretch->first, stretch->second))
            return found;
        // Only the stretches file_.NextData returns are scanned, each as [first, second); the
        // search resumes at the end of each one.
        position = stretch->second;
    }
    return std::nullopt;
}

void ChipImage::MarkBadBlocks(std::uint32_t first, std::uint32_t count)
{
    // first + count must not exceed Sectors(), because badBlocks_ is indexed without a check.
    for (std::uint32_t sector = first; sector < first + count; ++sector) {
        if (badBlocks_[sector])
            file_.WriteAt(std::uint64_t{sector} * kSectorSize + kBadBlockMarkOffset, &kStoredBadMark, 1);
    }
}

void ChipImage::ZeroStored(std::uint64_t offset, std::uint64_t length)
{
    std::fill(sectorBuffer_.begin(), sectorBuffer_.end(), std::uint8_t{0});
    while (length > 0) {
        // Written in sector-sized parts: 2.5 sectors go out as two full parts and a half one.
        std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(length, sectorBuffer_.size()));
        file_.WriteAt(offset, sectorBuffer_.data(), part);
        offset += part;
        length -= part;
    }
}

std::optional<std::uint64_t> ChipImage::FirstNonZeroIn(std::uint64_t begin, std::uint64_t end)
{
    for (std::uint64_t offset = begin; offset < end;) {
        std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, sectorBuffer_.size()));
        file_.ReadAt(offset, sectorBuffer_.data(), part);
        std::size_t index = FirstNonZero(sectorBuffer_.data(), part);
        if (index < part)
            return offset + index;
        offset += part;
    }
    return std::nullopt;
}

}  // namespace kest::sim
