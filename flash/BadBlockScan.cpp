/*
 * Reads each sector of a requested range through the driver's KestFlashRead and records the
 * sectors whose bad-block byte carries the mark. RunBadBlockScan checks the entry point and the
 * start address before opening a log block. It then walks the sectors with SectorWalk, checking
 * for a stop before each read and reporting each sector's state to the host. A failed read logs
 * its address and ends the run with the driver's error. Otherwise the log closes with a summary of
 * the bad sectors, and the host shows a message and resets its progress bar.
 */
#include "flash/BadBlockScan.h"

#include "driver/KestruneError.h"
#include "flash/SectorWalk.h"

namespace kest {

namespace {

constexpr const char* kScanKind = "Scan";

SectorRange RangeOf(const ScanRequest& request)
{
    // Multiplied in 64 bits, so a large sector index cannot wrap around before it is compared with
    // the 32-bit limit.
    const std::uint64_t firstAddress = std::uint64_t{request.firstSector} * SectorSize;
    if (firstAddress > UINT32_MAX)
        throw KestruneError("Sector " + std::to_string(request.firstSector) +
                            " lies beyond the last sector a 32-bit address reaches");
    return SectorsFromCount(static_cast<std::uint32_t>(firstAddress), request.sectorCount);
}

// The whole sector is read, not just its mark, so that a sector that cannot be read
// shows up too.
void ReadSector(const FlashRun& run, OperationLog& log, std::uint32_t sector, const SectorRange& range,
                std::uint8_t* buffer)
{
    const std::uint32_t address = SectorAddress(sector);
    // A nonzero return means the read succeeded; a zero return logs the address and raises the
    // driver's last error.
    if (run.chip.entry.KestFlashRead(run.chip.flash, address, buffer, SectorSize) != 0)
        return;
    log.WriteLine(CycleLine(kScanKind, sector, range.count) + ", Read Error occured at Address: " +
                  std::to_string(address) + " (dec)");
    RaiseLastKestruneError(run.chip.entry);
}

std::string BadBlockList(const ScanResult& result)
{
    std::string list;
    // Bad blocks {3, 17} give "3, 17"; an empty list gives "none".
    for (std::uint32_t sector : result.badBlocks)
        list += (list.empty() ? "" : ", ") + std::to_string(sector);
    return list.empty() ? "none" : list;
}

// stopNote: empty, or the paragraph that says the scan was stopped.
std::string MessageText(const ScanResult& result, const std::string& stopNote, const std::string& closing)
{
    // The stop paragraph, when there is one, leads the message, ahead of the counts.
    std::string text = stopNote + "Bad block scan done: " + std::to_string(result.scanned) + " sectors scanned, " +
                       std::to_string(result.badBlocks.size()) + " bad block/s found.\n\n";
    const std::string badSectors = BadSectorsLine("Bad blocks", result.badBlocks);
    // BadSectorsLine may answer empty, and then no line is added.
    if (!badSectors.empty())
        text += badSectors + "\n";
    return text + closing;
}

}  // namespace

bool CanRunBadBlockScan(const DriverEntryPoints& entry)
{
    return entry.KestFlashRead != nullptr;
}

ScanResult RunBadBlockScan(const FlashRun& run, const ScanRequest& request)
{
    RequireEntryPoint(run.chip.entry.KestFlashRead, "KestFlashRead");
    const SectorRange range = RangeOf(request);

    OperationLog log;
    StartLog(log, run, "START BAD BLOCK SCAN: ");
    run.host.SetProgressRange(static_cast<int>(range.count));

    ScanResult result;
    std::string stopNote;
    // One buffer serves every sector, and each read overwrites it.
    std::vector<std::uint8_t> buffer(SectorSize);
    SectorWalk walk(run.host, range);
    for (std::uint32_t sector = range.first; sector < range.end; ++sector) {
        // A stopped scan still lists what it found: its log block is finished.
        if (walk.StopRequested()) {
            result.stopped = true;
            log.WriteLine(CycleLine(kScanKind, sector, range.count) + ", Stopped by the user");
            stopNote = StoppedMessage(walk) + "\n\n";
            break;
        }
        ReadSector(run, log, sector, range, buffer.data());
        // Counts only sectors actually read, so a stopped scan reports fewer than range.count.
        ++result.scanned;
        // Only the byte at BadBlockByteOffset decides; the rest of the sector is read just to
        // catch read errors.
        const bool bad = IsBadBlockByte(buffer[BadBlockByteOffset]);
        if (bad) {
            result.badBlocks.push_back(sector);
            log.WriteLine(CycleLine(kScanKind, sector, range.count) + ", NAND Bad Block #" +
                          std::to_string(result.badBlocks.size()) + " found at Address: " +
                          std::to_string(SectorAddress(sector)) + " (dec)");
        }
        // Every sector that is read reaches the host, as either ReadGood or MarkedBad.
        run.host.SectorOutcome(sector, bad ? SectorState::MarkedBad : SectorState::ReadGood);
        walk.SectorDone();
    }

    FinishLog(log, run,
              SummaryStart(run.host) + " " + std::to_string(result.scanned) + " sectors scanned, " +
                  std::to_string(result.badBlocks.size()) + " bad block/s found: " + BadBlockList(result),
              false, "END BAD BLOCK SCAN: ");
    run.host.ShowMessage(MessageText(result, stopNote, ClosingSentence(log)));
    run.host.ResetProgress();
    return result;
}

}  // namespace kest
