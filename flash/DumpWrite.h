// Dump write: restores a dump file into the chip, each sector from the file offset
// equal to its chip address, leaving bad sectors alone while "Skip Bad Blocks" is ticked.
#pragma once

#include "flash/DumpRead.h"
#include "flash/FlashRun.h"

namespace kest {

// Two ways to spend only the time the data needs; both clear, a restore erases and
// writes every sector its bad-block rules let through. A sector marked bad on the chip
// is always restored as without them.
struct RestoreOptions {
    // A sector whose file content is all 0xFF is erased but not written: an erased
    // sector already reads so. With Write Verify ticked, a read checks the erase.
    bool skipBlank = false;
    // Each sector is read first; one that already equals the file is left alone.
    bool onlyChanged = false;

    bool Any() const { return skipBlank || onlyChanged; }
};

// What a dump write counted, for callers that report figures.
struct DumpWriteCounts {
    std::uint32_t nandBadBlocks = 0;
    std::uint32_t fileBadBlocks = 0;
    std::uint32_t eraseErrors = 0;
    std::uint32_t writeErrors = 0;
    std::uint32_t unchecked = 0;  // left alone: their chip bad-block byte could not be read
    std::uint32_t unchanged = 0;  // already equal to the file: neither erased nor written
    std::uint32_t blank = 0;      // blank in the file: erased, not written
    RunEnd end = RunEnd::Completed;
};

bool CanRunDumpWrite(const DriverEntryPoints& entry);

// Raises KestruneError, in the words of a run, when the file cannot be opened or ends
// before the range does; lets a caller refuse such a file before anything is touched.
void CheckDumpCoversRange(const std::string& fileName, const SectorRange& range);

// One run from the confirmed dialog on. Raises KestruneError when the driver refuses
// Write Verify, or when the file cannot be opened or does not hold the whole range;
// in those cases no sector is erased or written.
DumpWriteCounts RunDumpWrite(const FlashRun& run, const DumpRequest& request, const RestoreOptions& options = {});

}  // namespace kest
