#include "flash/DumpRead.h"

#include <vector>

#include "driver/KestruneError.h"
#include "flash/DumpFile.h"

namespace kest {

namespace {

constexpr const char* kCycleKind = "Read";

void ReadSector(const FlashRun& run, OperationLog& log, std::uint32_t sector, const SectorRange& range,
                std::uint8_t* buffer)
{
    const std::uint32_t address = SectorAddress(sector);
    if (run.chip.entry.KestFlashRead(run.chip.flash, address, buffer, SectorSize) != 0)
        return;
    log.WriteLine(CycleLine(kCycleKind, sector, range.count) + ", Read Error occured at Address: " +
                  std::to_string(address) + " (dec)");
    RaiseLastKestruneError(run.chip.entry);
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
    throw KestruneError("Cannot write file " + fileName + "; it keeps only the first " +
                        std::to_string(dump.SectorsWritten()) + " sectors (is the disk full?)");
}

std::string MessageText(std::uint32_t badBlocks)
{
    return "NAND Dump has been created!\n\n" + std::to_string(badBlocks) + " bad block/s has been counted.\n\n" +
           kCheckTheLog;
}

}  // namespace

bool CanRunDumpRead(const DriverEntryPoints& entry)
{
    return entry.KestFlashRead != nullptr;
}

DumpReadCounts RunDumpRead(const FlashRun& run, const DumpRequest& request)
{
    RequireEntryPoint(run.chip.entry.KestFlashRead, "KestFlashRead");
    const SectorRange range = SectorsFromBytes(request.address, request.size);

    OperationLog log;
    StartLog(log, run, "START DUMP READING PROCESS: ");
    run.host.SetProgressRange(static_cast<int>(range.count));
    DumpFileWriter dump(request.fileName);

    std::uint32_t badBlocks = 0;
    std::vector<std::uint8_t> buffer(SectorSize);
    for (std::uint32_t sector = range.first; sector < range.end; ++sector) {
        ReadSector(run, log, sector, range, buffer.data());
        if (IsBadBlockByte(buffer[BadBlockByteOffset])) {
            ++badBlocks;
            log.WriteLine(CycleLine(kCycleKind, sector, range.count) + ", NAND Bad Block #" +
                          std::to_string(badBlocks) + " found at Address: " + std::to_string(SectorAddress(sector)) +
                          " (dec)");
        }
        SaveSector(dump, log, request.fileName, sector, range, buffer.data());
        StepBetweenSectors(run.host);
    }
    if (!dump.Close())
        throw KestruneError("Cannot write file " + request.fileName);

    FinishLog(log, run, SummaryStart(run.host) + " NAND dump saved on file: " + request.fileName, false,
              "END DUMP READING PROCESS: ");
    run.host.ShowMessage(MessageText(badBlocks));
    run.host.ResetProgress();
    return {badBlocks};
}

}  // namespace kest
