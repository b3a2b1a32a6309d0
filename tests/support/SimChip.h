// Chip content for the simulated programmer, read and written straight in its image
// file, so that a test can look at the chip without another driver call (a call that
// an injected fault might refuse, and that would count against the fault's numbering).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kest::test {

// Sector content that tells sectors and fillings apart; its bad-block byte is the given
// good value (never 0x00).
std::string FilledSector(std::uint32_t sector, std::uint8_t filling, std::uint8_t badBlockByte);
// Sectors [first, first + count) of that filling, one after another, as a dump holds them.
std::string FilledSectors(std::uint32_t first, std::uint32_t count, std::uint8_t filling, std::uint8_t badBlockByte);
std::string ErasedSector();

// The image of chip N in the simulator folder; the simulator keeps every byte inverted.
void WriteChipImage(const std::filesystem::path& simFolder, int chip, const std::string& content);
std::string ChipSector(const std::filesystem::path& simFolder, int chip, std::uint32_t sector);

}  // namespace kest::test
