// Dump verify: reads a range of the chip and compares it, sector by sector, with a dump
// file; it never erases or writes. Bad blocks on either side are left out of the
// comparison while "Skip Bad Blocks" is ticked, as a restore leaves them alone.
#pragma once

#include <cstdint>
#include <string>

#include "flash/FlashRun.h"

namespace kest {

// The values of the "Flash Verify" dialog.
struct VerifyRequest {
    std::uint32_t address = 0;  // any byte of the first sector
    std::uint32_t size = DefaultRangeBytes;
    std::string fileName;
    // Off: a sector is compared with the file offset equal to its chip address, as a
    // restore reads it. On: the file holds the range from its first byte, as a dump
    // read from a later address does.
    bool fileStartsAtFirstSector = false;
};

// A page: 2048 data bytes followed by 64 spare bytes.
inline constexpr std::uint32_t PageSize = 2112;
inline constexpr std::uint32_t PageDataBytes = 2048;

// Where a byte of a sector lies.
struct SectorPlace {
    std::uint32_t page = 0;
    std::uint32_t byte = 0;  // within the page
    bool spare = false;
};
SectorPlace PlaceInSector(std::uint32_t offset);

bool CanRunDumpVerify(const DriverEntryPoints& entry);

// One run from the confirmed dialog on. Raises KestruneError before the chip is read
// when the file cannot be opened or is shorter than the range, and ends the run with
// the driver's error when a sector cannot be read.
void RunDumpVerify(const FlashRun& run, const VerifyRequest& request);

}  // namespace kest
