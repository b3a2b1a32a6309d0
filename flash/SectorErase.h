// Sector erase: erases a run of consecutive sectors, leaving bad ones alone while
// "Skip Bad Blocks" is ticked, and counts and logs what it met.
#pragma once

#include <cstdint>

#include "flash/FlashRun.h"
#include "flash/SectorWalk.h"

namespace kest {

struct EraseRequest {
    std::uint32_t address = 0;  // any byte of the first sector
    std::uint32_t sectorCount = DefaultSectorCount;
};

// What a sector erase counted, for callers that report figures.
struct SectorEraseCounts {
    std::uint32_t erased = 0;
    std::uint32_t badBlocks = 0;
    std::uint32_t eraseErrors = 0;
    std::uint32_t unchecked = 0;  // left alone: their bad-block byte could not be read
    RunEnd end = RunEnd::Completed;
};

// Whether the library exports every entry point an erase run calls.
bool CanRunSectorErase(const DriverEntryPoints& entry);

// One run from the confirmed dialog on: log block, driver calls, summary message.
// Raises KestruneError when the driver refuses Write Verify or the range is refused.
SectorEraseCounts RunSectorErase(const FlashRun& run, const EraseRequest& request);

}  // namespace kest
