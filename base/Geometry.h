// The chip's geometry as every room sees it: one flat space of bytes, spare bytes
// included, cut into sectors that are erased, read, written and stored whole. Dump files
// hold sectors at their chip addresses, so the same numbers describe a dump.
#pragma once

#include <cstdint>

namespace kest {

inline constexpr std::uint32_t SectorSize = 135168;  // 64 pages of 2048 data and 64 spare bytes
inline constexpr std::uint32_t BadBlockByteOffset = 2048;  // first spare byte of the first page
inline constexpr std::uint8_t BadBlockMark = 0x00;

// A page: 2048 data bytes followed by 64 spare bytes.
inline constexpr std::uint32_t PageDataBytes = 2048;
inline constexpr std::uint32_t PageSpareBytes = 64;
inline constexpr std::uint32_t PageSize = PageDataBytes + PageSpareBytes;
inline constexpr std::uint32_t PagesPerSector = SectorSize / PageSize;
// What a check buffer holds before any byte has been read into it: the erased, good state.
inline constexpr std::uint8_t GoodBlockByte = 0xFF;

inline constexpr std::uint32_t DefaultSectorCount = 1024;
inline constexpr std::uint32_t DefaultRangeBytes = DefaultSectorCount * SectorSize;  // 138412032

constexpr std::uint32_t SectorAddress(std::uint32_t sector)
{
    return sector * SectorSize;
}

constexpr std::uint32_t SectorIndexOf(std::uint32_t address)
{
    return address / SectorSize;
}

constexpr bool IsBadBlockByte(std::uint8_t byte)
{
    return byte == BadBlockMark;
}

}  // namespace kest
