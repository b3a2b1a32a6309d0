// Bad-block scan: reads every sector of a range and records which carry the bad-block
// mark. It writes no file and changes nothing on the chip.
#pragma once

#include <cstdint>
#include <vector>

#include "flash/FlashRun.h"

namespace kest {

struct ScanRequest {
    std::uint32_t firstSector = 0;
    std::uint32_t sectorCount = DefaultSectorCount;
};

struct ScanResult {
    std::uint32_t scanned = 0;
    std::vector<std::uint32_t> badBlocks;  // sector indices, in order
    bool stopped = false;
};

bool CanRunBadBlockScan(const DriverEntryPoints& entry);

// One run. Raises KestruneError for a range past the 32-bit address space before the
// chip is read, and ends with the driver's error when a sector cannot be read.
ScanResult RunBadBlockScan(const FlashRun& run, const ScanRequest& request);

}  // namespace kest
