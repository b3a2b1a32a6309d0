// The range of sectors a subcommand works on, from what the command line says and the
// chip's size. The numbers are checked before anything is loaded; the chip's size is
// asked once the session is open, so that a range never reaches past the chip's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/CommandSession.h"
#include "cli/Options.h"
#include "flash/BadBlockScan.h"
#include "flash/DumpRead.h"
#include "flash/SectorErase.h"

namespace kest::cli {

// A dump's --sectors stands for its byte count (a range from inside a sector reaches one
// sector more); an erase counts sectors from the first, as its dialog does.
enum class RangeKind { Dump, Erase };

// The range options as typed: a start, and a count in sectors or in bytes.
struct TypedRange {
    std::uint32_t address = 0;               // the start in bytes; --first stands for whole sectors
    std::optional<std::uint32_t> sectors;    // --sectors
    std::optional<std::uint32_t> bytes;      // --bytes
    bool startGiven = false;

    bool HasCount() const { return sectors || bytes; }
};

// Raises BadInput for a number that is not one, and for a range past the 32-bit space.
TypedRange TypedRangeFrom(const Options& options, RangeKind kind);
// The sectors a range with a count walks.
SectorRange CountedSectors(const TypedRange& range, RangeKind kind);

// Erase and write change the chip: a range (a count, with or without a start) or --all
// must be given. Raises BadInput, before anything is loaded, when neither is.
void RequireDestructiveRange(const Options& options, const TypedRange& range);

// What the driver says about the chip's size: its sectors, or why it cannot say.
struct ChipSize {
    std::optional<std::uint32_t> sectors;
    std::string problem;
};
ChipSize AskChipSize(const CommandSession& session);

// The run's request. Without a count, the range runs to the chip's end. Raises BadInput
// when that end is unknown, or when the range reaches past it.
DumpRequest DumpRequestFor(const TypedRange& range, const ChipSize& chip, const std::string& fileName);
EraseRequest EraseRequestFor(const TypedRange& range, const ChipSize& chip);
ScanRequest ScanRequestFor(const TypedRange& range, const ChipSize& chip);

}  // namespace kest::cli
