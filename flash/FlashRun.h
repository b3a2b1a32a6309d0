// What the three long flash operations (sector erase, dump read, dump write) share:
// the surroundings of a run, its range of sectors, the cycle lines of the log and the
// step that lets the window breathe between sectors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/SectorRange.h"
#include "flash/FlashAccess.h"
#include "flash/OperationHost.h"
#include "flash/OperationLog.h"

namespace kest {

// Everything a run needs besides the values the user confirmed in its dialog.
struct FlashRun {
    FlashAccess chip;
    OperationHost& host;
    Clock clock = LocalStamp;
};

// Raises an error naming the entry point when the library does not export it; the
// window keeps such a command disabled, so this only guards against a careless caller.
[[noreturn]] void RaiseMissingEntryPoint(const char* name);
template <typename EntryPoint>
void RequireEntryPoint(EntryPoint entryPoint, const char* name)
{
    if (entryPoint == nullptr)
        RaiseMissingEntryPoint(name);
}

// "\n> <kind> cycle #<sector + 1>/<count>": the start of every per-sector log line.
std::string CycleLine(std::string_view kind, std::uint32_t sector, std::uint32_t count);

// Opens the log and writes the header with the run's start stamp.
void StartLog(OperationLog& log, const FlashRun& run, std::string_view openingTitle);

// Sends the Write Verify box's state to the driver once; a refusal is logged and raised.
void SendWriteVerify(const FlashRun& run, OperationLog& log);

// What the chip-side check found out about a sector.
enum class ChipSectorState { Good, Bad, Unchecked };

// The chip-side bad-block check before a sector is erased or written; a bad sector is
// counted and logged, a failed read is logged. After a failed read the check buffer
// still holds the previous sector's byte, which says nothing about this one: the sector
// is Unchecked, neither counted nor logged as bad. While "Skip Bad Blocks" is ticked the
// caller leaves it alone; while it is clear the caller treats it as any other.
ChipSectorState CheckChipSector(const FlashRun& run, OperationLog& log, std::string_view cycleKind,
                                std::uint32_t sector, std::uint32_t cycleCount, std::uint8_t* checkBuffer,
                                std::uint32_t& badBlocks);

// Between two sectors the runs let the window breathe through SectorWalk (SectorWalk.h).

// Summary line, option lines when asked for, the run's own closing lines, trailer with
// a fresh stamp; closes the log.
void FinishLog(OperationLog& log, const FlashRun& run, const std::string& summary, bool withOptions,
               std::string_view closingTitle, const std::vector<std::string>& closingLines = {});

// "\n> Flash<index>": the start of every summary line.
std::string SummaryStart(const OperationHost& host);

inline constexpr const char* kCheckTheLog = "Check the log for the details.";
inline constexpr const char* kLogNotWritten = "The log KestruneLog.txt could not be written.";

// The last sentence of every summary message: where the details are, or that the log
// lost them.
std::string ClosingSentence(const OperationLog& log);

// "<count> sector/s could not be checked and were left alone.\n\n" when count is above
// 0, else nothing: a paragraph of a summary message, before its closing sentence.
std::string UncheckedParagraph(std::uint32_t unchecked);

// Messages name the bad sectors themselves when there are at most this many; the log
// names every one.
inline constexpr std::size_t kNamedBadSectors = 10;

// "<what>: sector 5." or "<what>: sectors 2, 9." for 1 to kNamedBadSectors sectors, else
// nothing: a line of a summary message.
std::string BadSectorsLine(std::string_view what, const std::vector<std::uint32_t>& sectors);

}  // namespace kest
