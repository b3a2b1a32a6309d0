/*
 * Runs a sector erase from the dialog to the summary. The entry points are checked and Write
 * Verify is sent. Then each sector's bad-block state is read and the sector is erased or left
 * alone. The counts kept in SectorEraseCounts also feed the log summary and the message box, and
 * SectorWalk handles stopping and progress between sectors.
 */
#include "flash/SectorErase.h"

#include <vector>

namespace kest {

namespace {

constexpr const char* kEraseKind = "Erase";

using EraseCounts = SectorEraseCounts;

void EraseSector(const FlashRun& run, OperationLog& log, std::uint32_t sector, std::uint32_t cycleCount,
                 EraseCounts& counts)
{
    const std::uint32_t address = SectorAddress(sector);
    // The driver reports success as nonzero. A zero return is counted as an erase error and logged
    // with its running number, and no outcome goes to the host.
    if (run.chip.entry.KestFlashEraseSector(run.chip.flash, address) != 0) {
        ++counts.erased;
        run.host.SectorOutcome(sector, SectorState::Erased);
        return;
    }
    ++counts.eraseErrors;
    log.WriteLine(CycleLine(kEraseKind, sector, cycleCount) + ", Flash Erase Error #" +
                  std::to_string(counts.eraseErrors) + " occured at Address: " + std::to_string(address) +
                  " (dec)");
}

// The sector number is the count of sectors the driver really erased, so that the log
// agrees with the message box even when "Skip Bad Blocks" changed during the run.
std::string SummaryLine(const OperationHost& host, const EraseCounts& counts)
{
    return SummaryStart(host) + " " + std::to_string(counts.erased) + " sectors erased, " +
           std::to_string(counts.badBlocks) + " bad block/s has been skipped.";
}

std::string MessageText(bool skipBadBlocks, const EraseCounts& counts, const OperationLog& log)
{
    return std::to_string(counts.erased) + " Sector/s Erased.\n\n" + std::to_string(counts.badBlocks) +
           (skipBadBlocks ? " bad block/s has been skipped.\n" : " bad block/s has been counted.\n") +
           std::to_string(counts.eraseErrors) + " NAND Erase Error/s has occured.\n\n" +
           UncheckedParagraph(counts.unchecked) + ClosingSentence(log);
}

}  // namespace

bool CanRunSectorErase(const DriverEntryPoints& entry)
{
    return entry.KestFlashSetWVerify != nullptr && entry.KestFlashRead != nullptr &&
           entry.KestFlashEraseSector != nullptr;
}

SectorEraseCounts RunSectorErase(const FlashRun& run, const EraseRequest& request)
{
    // These are checked before the log is started, so a missing entry point raises without leaving
    // a log block.
    RequireEntryPoint(run.chip.entry.KestFlashSetWVerify, "KestFlashSetWVerify");
    RequireEntryPoint(run.chip.entry.KestFlashRead, "KestFlashRead");
    RequireEntryPoint(run.chip.entry.KestFlashEraseSector, "KestFlashEraseSector");
    const SectorRange range = SectorsFromCount(request.address, request.sectorCount);

    OperationLog log;
    StartLog(log, run, "START ERASE SECTORS PROCESS: ");
    SendWriteVerify(run, log);

    EraseCounts counts;
    std::vector<std::uint8_t> checkBuffer(SectorSize, GoodBlockByte);
    SectorWalk walk(run.host, range);
    for (std::uint32_t sector = range.first; sector < range.end; ++sector) {
        if (walk.StopRequested()) {
            counts.end = EndStoppedRun(log, run, kEraseKind, sector, range.count, StoppedMessage(walk));
            return counts;
        }
        // The checkbox is read again for every sector, so ticking or unticking it mid-run applies
        // from the next sector on.
        bool skipBadBlocks = run.host.SkipBadBlocksChecked();
        ChipSectorState state = CheckChipSector(run, log, kEraseKind, sector, range.count,
                                                checkBuffer.data(), counts.badBlocks);
        // Good sectors are always erased, and with skipping off every other sector is erased too.
        // With skipping on, unchecked sectors are only counted and all others are left alone.
        if (state == ChipSectorState::Good || !skipBadBlocks)
            EraseSector(run, log, sector, range.count, counts);
        else if (state == ChipSectorState::Unchecked)
            ++counts.unchecked;
        // This is also reached for skipped sectors, so the bar steps once for each sector of the
        // range.
        walk.SectorDone();
    }

    FinishLog(log, run, SummaryLine(run.host, counts), true, "END ERASE SECTORS PROCESS: ");
    run.host.ShowMessage(MessageText(run.host.SkipBadBlocksChecked(), counts, log));
    run.host.ResetProgress();
    return counts;
}

}  // namespace kest
