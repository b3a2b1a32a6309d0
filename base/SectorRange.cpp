/*
 * Turns a start address plus a sector count or byte count into a half-open sector range. The
 * arithmetic is done in 64 bits, and a range that would run past the 32-bit address space is
 * refused.
 */
#include "base/SectorRange.h"

#include <string>

#include "base/Geometry.h"
#include "driver/KestruneError.h"

namespace kest {

namespace {

// One past the last byte a 32-bit chip address can name.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

SectorRange CheckedRange(std::uint64_t first, std::uint64_t end, std::uint32_t count)
{
    // end * SectorSize is the byte just past the range, and an empty range skips the check. For
    // example, end 31775 reaches 4294963200 and passes, while end 31776 exceeds 2^32 and throws.
    if (end > first && end * SectorSize > kAddressSpace)
        throw KestruneError("The range of " + std::to_string(end - first) + " sectors from sector " +
                            std::to_string(first) + " goes beyond the last sector a 32-bit address reaches (" +
                            std::to_string(kAddressSpace / SectorSize - 1) + ")");
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end), count};
}

}  // namespace

std::uint64_t SectorRange::DumpBytesNeeded() const
{
    return IsEmpty() ? 0 : std::uint64_t{end} * SectorSize;
}

SectorRange SectorsFromCount(std::uint32_t address, std::uint32_t sectorCount)
{
    std::uint64_t first = SectorIndexOf(address);
    return CheckedRange(first, first + sectorCount, sectorCount);
}

SectorRange SectorsFromBytes(std::uint32_t address, std::uint32_t byteCount)
{
    // A trailing partial sector is dropped: address 0 with 200000 bytes gives end 1 and count 1.
    std::uint64_t end = (std::uint64_t{address} + byteCount) / SectorSize;
    return CheckedRange(SectorIndexOf(address), end, byteCount / SectorSize);
}

}  // namespace kest
