// One chip's content in an image file. Bytes are stored inverted so that a sparse,
// freshly sized file (all zeros on disk) reads as erased 0xFF, and so that an erase
// can simply punch a hole instead of writing the sector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SystemFiles.h"

namespace kest::sim {

class ChipImage {
public:
    // Creates or resizes the image; raises SimError when the file cannot be used.
    ChipImage(const std::string& path, std::uint32_t sectors, const std::vector<std::uint32_t>& badBlocks);
    ChipImage(const ChipImage&) = delete;
    ChipImage& operator=(const ChipImage&) = delete;

    std::uint32_t Sectors() const { return sectors_; }
    std::uint64_t Size() const;

    // The range must lie inside the chip.
    void Read(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length);
    // NAND programming: every byte becomes old AND data. Returns the address of the
    // first byte that did not come out equal to the data.
    std::optional<std::uint64_t> ProgramSector(std::uint32_t sector, const std::uint8_t* data);
    void EraseSectors(std::uint32_t first, std::uint32_t count);
    // The address of the first byte that is not 0xFF.
    std::optional<std::uint64_t> FirstNonErased();

private:
    void MarkBadBlocks(std::uint32_t first, std::uint32_t count);
    void ZeroStored(std::uint64_t offset, std::uint64_t length);
    std::optional<std::uint64_t> FirstNonZeroIn(std::uint64_t begin, std::uint64_t end);

    std::uint32_t sectors_;
    ImageFile file_;
    std::vector<bool> badBlocks_;
    std::vector<std::uint8_t> sectorBuffer_;  // reused so that no call allocates
};

}  // namespace kest::sim
