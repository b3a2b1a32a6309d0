// Dump read: copies whole sectors of the chip, bad ones included, into a dump file.
#pragma once

#include <cstdint>
#include <string>

#include "flash/FlashRun.h"
#include "flash/SectorWalk.h"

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
    RunEnd end = RunEnd::Completed;
};

// What a read does with the partial file (NAME.part) an earlier read of the same name
// left: the user's say, which a read never assumes.
enum class PartialChoice {
    None,       // no partial file was there when the user was asked: a read refuses one
    Continue,   // read only the sectors it lacks and add them (without one: a new read)
    StartOver,  // discard it and read the whole range
};

// What a read needs besides the dialog's values.
struct ReadStart {
    PartialChoice partial = PartialChoice::None;
    std::uint16_t chipId = 0;  // the selected chip's ID, recorded beside the partial file
};

bool CanRunDumpRead(const DriverEntryPoints& entry);

// One run from the confirmed dialog on. The dump is made as "<name>.part" and renamed
// to its name when complete. Raises KestruneError before anything is touched when the
// name or a file beside it is the driver library in use or the log, when a partial file
// is there without the user's say, or when it cannot be continued as asked (its record
// names another chip or range); later, when the file cannot be created or written, or
// when the driver fails to read a sector: the partial file then holds the whole sectors
// read before, and an existing file of the name is left as it was. A run the user stops
// leaves its partial file the same way. A continued read reads only the sectors the
// partial file lacks and ends with the same dump, log block and message as a read in
// one go.
DumpReadCounts RunDumpRead(const FlashRun& run, const DumpRequest& request, const ReadStart& start = {});

}  // namespace kest
