#include "flash/DumpRead.h"

#include <filesystem>
#include <vector>

#include "driver/DriverLibrary.h"
#include "driver/KestruneError.h"
#include "flash/DumpFamily.h"
#include "flash/DumpFile.h"

namespace kest {

namespace {

constexpr const char* kCycleKind = "Read";

namespace fs = std::filesystem;

// The driver's error, and where the sectors read before it are.
[[noreturn]] void RaiseKeepingPartialDump(const FlashRun& run, DumpFileWriter& dump)
{
    dump.CloseKeepingWholeSectors();
    try {
        RaiseLastKestruneError(run.chip.entry);
    } catch (const KestruneError& error) {
        if (dump.SectorsWritten() == 0)
            throw;
        throw KestruneError(WithFullStop(error.what()) + "\nThe " + std::to_string(dump.SectorsWritten()) +
                            " whole sector/s read before are kept in " + dump.PartialName() + ".");
    }
}

void ReadSector(const FlashRun& run, OperationLog& log, std::uint32_t sector, const SectorRange& range,
                std::uint8_t* buffer, DumpFileWriter& dump)
{
    const std::uint32_t address = SectorAddress(sector);
    if (run.chip.entry.KestFlashRead(run.chip.flash, address, buffer, SectorSize) != 0)
        return;
    log.WriteLine(CycleLine(kCycleKind, sector, range.count) + ", Read Error occured at Address: " +
                  std::to_string(address) + " (dec)");
    RaiseKeepingPartialDump(run, dump);
}

void SaveSector(DumpFileWriter& dump, OperationLog& log, const std::string& fileName, std::uint32_t sector,
                const SectorRange& range, const std::uint8_t* buffer)
{
    if (dump.WriteSector(buffer))
        return;
    std::uint64_t position = std::uint64_t{dump.SectorsWritten()} * SectorSize;
    log.WriteLine(CycleLine(kCycleKind, sector, range.count) + ", File Write Error occured at position: " +
                  std::to_string(position) + " (dec)");
    dump.CloseKeepingWholeSectors();
    throw KestruneError("Cannot write file " + dump.PartialName() + "; it keeps only the first " +
                        std::to_string(dump.SectorsWritten()) + " sectors of " + fileName + " (is the disk full?)");
}

std::string MessageStart(std::uint32_t badBlocks)
{
    return "NAND Dump has been created!\n\n" + std::to_string(badBlocks) + " bad block/s has been counted.\n\n";
}

// A range without a whole sector has nothing to save: an existing file keeps its content.
bool KeepsExistingFile(const SectorRange& range, const std::string& fileName)
{
    std::error_code ignored;
    return range.IsEmpty() && fs::is_regular_file(fileName, ignored);
}

std::string KeptFileMessageStart(const std::string& fileName)
{
    return "No whole sector lies in the range, so nothing has been read.\nThe file " + fileName +
           " has been left as it was.\n\n";
}

// Summary line and trailer, then the message and the bar back at 0.
void Finish(const FlashRun& run, OperationLog& log, const std::string& fileName, const std::string& messageStart)
{
    FinishLog(log, run, SummaryStart(run.host) + " NAND dump saved on file: " + fileName, false,
              "END DUMP READING PROCESS: ");
    run.host.ShowMessage(messageStart + ClosingSentence(log));
    run.host.ResetProgress();
}

// A stopped read keeps what it read the way a failed one does: the whole sectors in the
// partial file, and an existing file of the name as it was.
RunEnd EndStoppedRead(const FlashRun& run, OperationLog& log, DumpFileWriter& dump, const SectorWalk& walk,
                      std::uint32_t sector, const SectorRange& range, const std::string& fileName)
{
    dump.CloseKeepingWholeSectors();
    std::string message = StoppedMessage(walk);
    if (dump.SectorsWritten() > 0)
        message += "\n\nThe " + std::to_string(dump.SectorsWritten()) + " whole sector/s read are kept in " +
                   dump.PartialName() + ".";
    std::error_code ignored;
    if (fs::exists(fileName, ignored))
        message += "\nThe file " + fileName + " has been left as it was.";
    return EndStoppedRun(log, run, kCycleKind, sector, range.count, message);
}

// Logs a bad sector, and tells the host what the sector is.
void NoteSector(const FlashRun& run, OperationLog& log, std::uint32_t sector, const SectorRange& range, bool bad,
                std::uint32_t& badBlocks)
{
    if (bad) {
        ++badBlocks;
        log.WriteLine(CycleLine(kCycleKind, sector, range.count) + ", NAND Bad Block #" + std::to_string(badBlocks) +
                      " found at Address: " + std::to_string(SectorAddress(sector)) + " (dec)");
    }
    run.host.SectorOutcome(sector, bad ? SectorState::MarkedBad : SectorState::ReadGood);
}

// How many sectors of a partial file an earlier read left the run keeps, as the user
// chose; raises before anything is touched when there is one and no choice, or when
// it cannot be continued.
std::uint32_t SectorsToKeep(const FlashRun& run, const DumpFamily& family, const SectorRange& range,
                            const ReadStart& start)
{
    const std::optional<PartialDump> partial = family.FindPartial();
    if (!partial) {
        family.DiscardPartRecord();  // a record without its file describes nothing
        return 0;
    }
    switch (start.partial) {
    case PartialChoice::None:
        throw KestruneError("The file " + family.PartName() + " holds " + DescribePartial(*partial) +
                            " from an earlier read, which is kept until you choose to continue that read or to "
                            "start over");
    case PartialChoice::StartOver:
        family.DiscardPart();
        return 0;
    case PartialChoice::Continue:
        break;
    }
    const std::string why =
        WhyPartCannotContinue(family, *partial, start.chipId, run.host.SelectedFlashIndex(), range);
    if (!why.empty())
        throw KestruneError("The read cannot be continued: " + why);
    return partial->wholeSectors;
}

// The sectors a continued read keeps count and log as they would in a read in one go:
// their bad-block marks are read back from the partial file, not from the chip.
void TakeKeptSectors(const FlashRun& run, OperationLog& log, const DumpFamily& family, const SectorRange& range,
                     std::uint32_t kept, std::uint32_t& badBlocks)
{
    DumpFileReader part(family.PartName());
    for (std::uint32_t sector = range.first; sector < range.first + kept; ++sector) {
        const std::optional<std::uint8_t> mark =
            part.ReadByte(std::uint64_t{sector - range.first} * SectorSize + BadBlockByteOffset);
        NoteSector(run, log, sector, range, mark && IsBadBlockByte(*mark), badBlocks);
        run.host.StepProgress();
    }
}

}  // namespace

bool CanRunDumpRead(const DriverEntryPoints& entry)
{
    return entry.KestFlashRead != nullptr;
}

DumpReadCounts RunDumpRead(const FlashRun& run, const DumpRequest& request, const ReadStart& start)
{
    RequireEntryPoint(run.chip.entry.KestFlashRead, "KestFlashRead");
    const SectorRange range = SectorsFromBytes(request.address, request.size);
    const DumpFamily family(request.fileName);
    RefuseFilesInUse(family, LoadedLibraryFile(run.chip.entry));
    const std::uint32_t kept = SectorsToKeep(run, family, range, start);

    OperationLog log;
    StartLog(log, run, "START DUMP READING PROCESS: ");
    run.host.SetProgressRange(static_cast<int>(range.count));
    if (KeepsExistingFile(range, request.fileName)) {
        Finish(run, log, request.fileName, KeptFileMessageStart(request.fileName));
        return {};
    }
    DumpFileWriter dump(family, RecordOf(start.chipId, run.host.SelectedFlashIndex(), range, kept));

    std::uint32_t badBlocks = 0;
    if (kept > 0)
        TakeKeptSectors(run, log, family, range, kept, badBlocks);
    std::vector<std::uint8_t> buffer(SectorSize);
    const SectorRange missing{range.first + kept, range.end, range.count};
    SectorWalk walk(run.host, missing);
    for (std::uint32_t sector = missing.first; sector < missing.end; ++sector) {
        if (walk.StopRequested())
            return {badBlocks, EndStoppedRead(run, log, dump, walk, sector, range, request.fileName)};
        ReadSector(run, log, sector, range, buffer.data(), dump);
        const bool bad = IsBadBlockByte(buffer[BadBlockByteOffset]);
        NoteSector(run, log, sector, range, bad, badBlocks);
        SaveSector(dump, log, request.fileName, sector, range, buffer.data());
        walk.SectorDone();
    }
    dump.Commit();
    Finish(run, log, request.fileName, MessageStart(badBlocks));
    return {badBlocks};
}

}  // namespace kest
