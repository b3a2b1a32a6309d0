// Dump read: copies whole sectors of the chip, bad ones included, into a dump file.
#pragma once

#include <cstdint>
#include <string>

#include <optional>
#include <vector>

#include "flash/AgreedRead.h"
#include "flash/FlashRun.h"
#include "flash/SectorWalk.h"

namespace kest {

// The chip a run works on, as the window's "Flash info" shows it, and the program that
// runs: what a dump's manifest records, and what a write or verify compares it with.
struct ChipIdentity {
    std::uint16_t id = 0;
    std::string name;
    std::string program;  // "Marrowfen 1.0", "marrowfen-cli 1.0"
};

// The values of the "Flash Read" and "Flash Write" dialogs.
struct DumpRequest {
    std::uint32_t address = 0;  // any byte of the first sector
    std::uint32_t size = DefaultRangeBytes;
    std::string fileName;
    // Dump read only: 2 reads each sector until two reads agree (AgreedRead.h).
    std::uint32_t passes = 1;
    // Unknown: a read writes no manifest, a write checks none.
    std::optional<ChipIdentity> chip = std::nullopt;
};

// What a dump read counted, for callers that report figures.
struct DumpReadCounts {
    std::uint32_t badBlocks = 0;
    RunEnd end = RunEnd::Completed;
    // With two passes: the sectors that needed more than two reads.
    std::vector<UnstableSector> unstable;
    std::uint32_t extraReads = 0;
};

bool CanRunDumpRead(const DriverEntryPoints& entry);

// A dump over the driver library or the log would destroy what the run itself relies
// on: raises KestruneError for such a name. Every run checks it before anything else.
void RefuseFilesInUse(const std::string& fileName);

// One run from the confirmed dialog on. The dump is made as "<name>.part" and renamed
// to its name when complete. Raises KestruneError when the name is the driver library
// or the log (before anything is touched), when the file cannot be created or written,
// or when the driver fails to read a sector; the partial file then holds the whole
// sectors read before, and an existing file of the name is left as it was. A run the
// user stops leaves its partial file the same way.
DumpReadCounts RunDumpRead(const FlashRun& run, const DumpRequest& request);

}  // namespace kest
