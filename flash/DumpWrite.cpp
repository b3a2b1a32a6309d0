#include "flash/DumpWrite.h"

#include <vector>

#include "driver/KestruneError.h"
#include "dump/DumpFile.h"
#include "dump/DumpManifest.h"
#include "flash/SectorRestore.h"

namespace kest {

namespace {

using WriteCounts = DumpWriteCounts;

// Refuses a file that ends before the range does: its missing part would otherwise be
// written into the chip from whatever the sector buffer held before.
void RequireWholeRange(DumpFileReader& dump, const std::string& fileName, const SectorRange& range)
{
    const std::uint64_t needed = range.DumpBytesNeeded();
    const std::uint64_t size = dump.Size();
    if (size < needed)
        throw KestruneError("The file " + fileName + " holds " + std::to_string(size) + " bytes, but the range needs " +
                            std::to_string(needed) + " bytes");
}

void LoadFileSector(DumpFileReader& dump, const std::string& fileName, std::uint32_t sector, std::uint8_t* buffer)
{
    // The size was checked before the loop; only a file cut short during the run ends here.
    if (!dump.ReadSector(SectorAddress(sector), buffer))
        throw KestruneError("Cannot read file " + fileName + " at position " + std::to_string(SectorAddress(sector)));
}

bool CheckFileSector(OperationLog& log, std::uint32_t sector, std::uint32_t cycleCount, const std::uint8_t* buffer,
                     WriteCounts& counts)
{
    if (!IsBadBlockByte(buffer[BadBlockByteOffset]))
        return true;
    ++counts.fileBadBlocks;
    const std::int64_t position = SectorAddress(sector);
    log.WriteLine(CycleLine(kWriteCycleKind, sector, cycleCount) + ", File Bad Block #" +
                  std::to_string(counts.fileBadBlocks) + " found at position: " + std::to_string(position) + " (dec)");
    return false;
}

// A sector whose erase failed holds old AND new data once written over, which the
// driver only notices with Write Verify on: such failures get a paragraph of their own.
std::string EraseErrorParagraph(std::uint32_t eraseErrors)
{
    if (eraseErrors == 0)
        return {};
    return std::to_string(eraseErrors) + " NAND Erase Error/s has occured.\n\n";
}

// Only a restore with an option says what it left out, so that one without them reads
// as it always has.
std::string ShortcutParagraph(const RestoreOptions& options, const WriteCounts& counts)
{
    if (!options.Any())
        return {};
    return std::to_string(counts.unchanged) + " unchanged sector/s left as they were.\n" +
           std::to_string(counts.blank) + " blank sector/s erased, not written.\n\n";
}

std::vector<std::string> ShortcutLines(const RestoreOptions& options, const WriteCounts& counts)
{
    if (!options.Any())
        return {};
    return {"\n> Unchanged sectors, neither erased nor written: " + std::to_string(counts.unchanged),
            "\n> Blank sectors, erased but not written: " + std::to_string(counts.blank)};
}

std::string MessageText(bool skipBadBlocks, const RestoreOptions& options, const WriteCounts& counts,
                        const OperationLog& log)
{
    const char* verb = skipBadBlocks ? "skipped" : "counted";
    return std::string("NAND Dump has been restored!\n\n") + std::to_string(counts.nandBadBlocks) +
           " NAND bad block/s has been " + verb + ".\n" + std::to_string(counts.fileBadBlocks) +
           " File Dump bad block/s has been " + verb + ".\n" + std::to_string(counts.writeErrors) +
           " NAND Write Error/s has occured.\n\n" + EraseErrorParagraph(counts.eraseErrors) +
           UncheckedParagraph(counts.unchecked) + ShortcutParagraph(options, counts) + ClosingSentence(log);
}

// "none", "sector 5" or "sectors 5 to 9": the chip sectors [first, end).
std::string SectorSpan(std::uint32_t first, std::uint32_t end)
{
    if (end <= first)
        return "none";
    if (end - first == 1)
        return "sector " + std::to_string(first);
    return "sectors " + std::to_string(first) + " to " + std::to_string(end - 1);
}

// A restore stopped half way leaves the chip in two parts; the technician must know
// where the border lies, and what happened on its near side: a sector left alone as a
// bad block, or whose erase or write failed, holds no data from the file.
std::string StoppedWriteMessage(const SectorWalk& walk, const SectorRange& range, bool skipBadBlocks,
                                const WriteCounts& counts)
{
    const std::uint32_t border = range.first + walk.Done();
    const std::uint32_t end = range.first + walk.Total();
    const char* verb = skipBadBlocks ? "skipped" : "counted";
    std::string text = StoppedMessage(walk) + "\n\nWorked on: " + SectorSpan(range.first, border) +
                       ".\nNot touched: " + SectorSpan(border, end) + ".\n\n" + std::to_string(counts.nandBadBlocks) +
                       " NAND bad block/s has been " + verb + ".\n" + std::to_string(counts.fileBadBlocks) +
                       " File Dump bad block/s has been " + verb + ".\n" + std::to_string(counts.writeErrors) +
                       " NAND Write Error/s has occured.\n\n" + EraseErrorParagraph(counts.eraseErrors) +
                       UncheckedParagraph(counts.unchecked);
    // Each paragraph ends with a blank line, which the last one does not need.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace

void CheckDumpCoversRange(const std::string& fileName, const SectorRange& range)
{
    DumpFileReader dump(fileName);
    RequireWholeRange(dump, fileName, range);
}

bool CanRunDumpWrite(const DriverEntryPoints& entry)
{
    return entry.KestFlashSetWVerify != nullptr && entry.KestFlashRead != nullptr &&
           entry.KestFlashEraseSector != nullptr && entry.KestFlashWrite != nullptr;
}

namespace {

// A manifest naming another chip, or one that cannot be used: a warning in the log and
// a paragraph of the message; the write goes on as it would without one.
std::string WarnOfManifest(OperationLog& log, const DumpRequest& request)
{
    const ManifestCheck check =
        CheckManifestOf(request.fileName, request.chip ? std::optional(request.chip->id) : std::nullopt);
    if (check.warning.empty())
        return {};
    log.WriteLine("\n> Warning: " + check.warning);
    return check.warning + "\n\n";
}

}  // namespace

DumpWriteCounts RunDumpWrite(const FlashRun& run, const DumpRequest& request, const RestoreOptions& options)
{
    RequireEntryPoint(run.chip.entry.KestFlashSetWVerify, "KestFlashSetWVerify");
    RequireEntryPoint(run.chip.entry.KestFlashRead, "KestFlashRead");
    RequireEntryPoint(run.chip.entry.KestFlashEraseSector, "KestFlashEraseSector");
    RequireEntryPoint(run.chip.entry.KestFlashWrite, "KestFlashWrite");
    const SectorRange range = SectorsFromBytes(request.address, request.size);
    std::vector<std::uint8_t> checkBuffer(SectorSize, GoodBlockByte);

    OperationLog log;
    StartLog(log, run, "START DUMP WRITING PROCESS: ");
    // The driver verifies writes as the box stood now, for the whole run.
    const bool writeVerify = run.host.WriteVerifyChecked();
    SendWriteVerify(run, log);
    run.host.SetProgressRange(static_cast<int>(range.count));
    DumpFileReader dump(request.fileName);
    RequireWholeRange(dump, request.fileName, range);
    const std::string manifestWarning = WarnOfManifest(log, request);

    WriteCounts counts;
    SectorRestorer restorer(run, log, range.count, options, writeVerify, counts);
    std::vector<std::uint8_t> sectorBuffer(SectorSize);
    SectorWalk walk(run.host, range);
    for (std::uint32_t sector = range.first; sector < range.end; ++sector) {
        if (walk.StopRequested()) {
            dump.Close();
            counts.end = EndStoppedRun(log, run, kWriteCycleKind, sector, range.count,
                                       StoppedWriteMessage(walk, range, run.host.SkipBadBlocksChecked(), counts));
            return counts;
        }
        bool skipBadBlocks = run.host.SkipBadBlocksChecked();
        ChipSectorState chip = CheckChipSector(run, log, kWriteCycleKind, sector, range.count,
                                               checkBuffer.data(), counts.nandBadBlocks);
        LoadFileSector(dump, request.fileName, sector, sectorBuffer.data());
        bool fileGood = CheckFileSector(log, sector, range.count, sectorBuffer.data(), counts);
        if (!skipBadBlocks || (chip == ChipSectorState::Good && fileGood))
            restorer.Restore(sector, sectorBuffer.data(), chip == ChipSectorState::Good);
        else if (chip == ChipSectorState::Unchecked)
            ++counts.unchecked;
        walk.SectorDone();
    }
    dump.Close();

    FinishLog(log, run, SummaryStart(run.host) + " NAND dump restored from file: " + request.fileName, true,
              "END DUMP WRITING PROCESS: ", ShortcutLines(options, counts));
    run.host.ShowMessage(manifestWarning + MessageText(run.host.SkipBadBlocksChecked(), options, counts, log));
    run.host.ResetProgress();
    return counts;
}

}  // namespace kest
