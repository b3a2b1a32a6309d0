// A run's range of sectors, and the part of a dump file it covers.
#pragma once

#include <cstdint>

namespace kest {

// The sectors [first, end) a run walks and the cycle count its log lines show.
struct SectorRange {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::uint32_t count = 0;

    bool IsEmpty() const { return end <= first; }
    // Bytes a dump file needs so that every sector of the range lies inside it,
    // given that the file offset of a sector equals its chip address.
    std::uint64_t DumpBytesNeeded() const;
};

// Sector arithmetic is done in 64 bits; a range whose last sector would not lie wholly
// inside the 32-bit address space is refused with an error before anything is touched.
SectorRange SectorsFromCount(std::uint32_t address, std::uint32_t sectorCount);
SectorRange SectorsFromBytes(std::uint32_t address, std::uint32_t byteCount);

}  // namespace kest
