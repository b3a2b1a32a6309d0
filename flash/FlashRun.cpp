/*
 * Holds the steps the long flash runs share: raising on a missing entry point, per-sector cycle
 * lines, opening and closing the log, sending Write Verify, and the chip-side bad-block check.
 * RunDumpWrite calls StartLog, then SendWriteVerify, then CheckChipSector for each sector, then
 * FinishLog. The paragraph helpers build the message shown afterwards.
 */
#include "flash/FlashRun.h"

#include "driver/KestruneError.h"

namespace kest {

void RaiseMissingEntryPoint(const char* name)
{
    throw KestruneError(std::string("The driver library does not provide ") + name);
}

std::string CycleLine(std::string_view kind, std::uint32_t sector, std::uint32_t count)
{
    std::string line = "\n> ";
    line += kind;
    // The sector is widened before adding 1, so the largest uint32 sector cannot wrap to 0; sector
    // 0 of 8 reads "cycle #1/8".
    line += " cycle #" + std::to_string(std::uint64_t{sector} + 1) + "/" + std::to_string(count);
    return line;
}

void StartLog(OperationLog& log, const FlashRun& run, std::string_view openingTitle)
{
    LogStamp start = run.clock();
    log.Open();
    log.WriteHeader(openingTitle, start);
}

void SendWriteVerify(const FlashRun& run, OperationLog& log)
{
    std::uint32_t verify = run.host.WriteVerifyChecked() ? 1 : 0;
    // Only a zero status counts as a refusal; it is logged before the error is raised.
    if (run.chip.entry.KestFlashSetWVerify(run.chip.flash, verify) == 0) {
        log.WriteLine("\n> An Error occured while setting Write Verify!");
        RaiseLastKestruneError(run.chip.entry);
    }
}

ChipSectorState CheckChipSector(const FlashRun& run, OperationLog& log, std::string_view cycleKind,
                                std::uint32_t sector, std::uint32_t cycleCount, std::uint8_t* checkBuffer,
                                std::uint32_t& badBlocks)
{
    const std::uint32_t address = SectorAddress(sector);
    if (ReadBadBlockByte(run.chip, sector, checkBuffer) == 0) {
        log.WriteLine(CycleLine(cycleKind, sector, cycleCount) + ", Flash Read Error occured at Address: " +
                      std::to_string(address + BadBlockByteOffset) +
                      "  (dec), while checking OOB bad block byte.");
        // The buffer still holds the previous sector's byte, which says nothing about
        // this one: it is neither skipped nor reported bad on that byte's word.
        return ChipSectorState::Unchecked;
    }
    if (!IsBadBlockByte(checkBuffer[0]))
        return ChipSectorState::Good;
    // The counter rises before the line is written, so the first bad block is logged as #1.
    ++badBlocks;
    run.host.SectorOutcome(sector, SectorState::MarkedBad);
    log.WriteLine(CycleLine(cycleKind, sector, cycleCount) + ", NAND Bad Block #" + std::to_string(badBlocks) +
                  " found at Address: " + std::to_string(address) + " (dec)");
    return ChipSectorState::Bad;
}

void FinishLog(OperationLog& log, const FlashRun& run, const std::string& summary, bool withOptions,
               std::string_view closingTitle, const std::vector<std::string>& closingLines)
{
    // The end stamp is taken before the summary and trailer lines are written.
    LogStamp end = run.clock();
    log.WriteLine(summary);
    if (withOptions)
        log.WriteOptions(run.host.WriteVerifyChecked(), run.host.SkipBadBlocksChecked());
    for (const std::string& line : closingLines)
        log.WriteLine(line);
    log.WriteTrailer(closingTitle, end);
    log.Close();
}

std::string ClosingSentence(const OperationLog& log)
{
    // Failed stays set after Close, so this still answers correctly once FinishLog has closed the
    // log.
    return log.Failed() ? kLogNotWritten : kCheckTheLog;
}

std::string UncheckedParagraph(std::uint32_t unchecked)
{
    if (unchecked == 0)
        return {};
    return std::to_string(unchecked) + " sector/s could not be checked and were left alone.\n\n";
}

std::string BadSectorsLine(std::string_view what, const std::vector<std::uint32_t>& sectors)
{
    // More than kNamedBadSectors gives nothing and leaves the log to name them; for example, 11
    // sectors give an empty string.
    if (sectors.empty() || sectors.size() > kNamedBadSectors)
        return {};
    std::string line(what);
    line += sectors.size() == 1 ? ": sector " : ": sectors ";
    for (std::size_t at = 0; at < sectors.size(); ++at)
        line += (at == 0 ? "" : ", ") + std::to_string(sectors[at]);
    return line + ".\n";
}

std::string SummaryStart(const OperationHost& host)
{
    // With no chip selected, the index -1 gives "\n> Flash-1".
    return "\n> Flash" + std::to_string(host.SelectedFlashIndex());
}

}  // namespace kest
