// Dump read: copies whole sectors of the chip, bad ones included, into a dump file.
#pragma once

#include <cstdint>
#include <string>

#include "flash/FlashRun.h"

namespace kest {

// The values of the "Flash Read" and "Flash Write" dialogs.
struct DumpRequest {
    std::uint32_t address = 0;  // any byte of the first sector
    std::uint32_t size = DefaultRangeBytes;
    std::string fileName;
};

// What a dump read counted, for callers that report figures.
struct DumpReadCounts {
    std::uint32_t badBlocks = 0;
};

bool CanRunDumpRead(const DriverEntryPoints& entry);

// One run from the confirmed dialog on. Raises KestruneError when the file cannot be
// created or written, or when the driver fails to read a sector; the dump then holds
// the whole sectors read before.
DumpReadCounts RunDumpRead(const FlashRun& run, const DumpRequest& request);

}  // namespace kest
