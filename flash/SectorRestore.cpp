#include "flash/SectorRestore.h"

#include <algorithm>
#include <cstring>

namespace kest {

namespace {

bool IsBlank(const std::uint8_t* sector)
{
    return std::all_of(sector, sector + SectorSize, [](std::uint8_t byte) { return byte == 0xFF; });
}

}  // namespace

SectorRestorer::SectorRestorer(const FlashRun& run, OperationLog& log, std::uint32_t cycleCount,
                               const RestoreOptions& options, bool writeVerify, DumpWriteCounts& counts)
    : run_(run), log_(log), cycleCount_(cycleCount), options_(options), writeVerify_(writeVerify), counts_(counts),
      chipSector_(options.Any() ? SectorSize : 0)
{
}

void SectorRestorer::Restore(std::uint32_t sector, const std::uint8_t* fileSector, bool chipGood)
{
    if (chipGood && options_.onlyChanged && ChipAlreadyHolds(sector, fileSector)) {
        ++counts_.unchanged;
        run_.host.SectorOutcome(sector, SectorState::VerifiedEqual);
    } else if (chipGood && options_.skipBlank && IsBlank(fileSector)) {
        EraseOnly(sector);
    } else {
        EraseAndWrite(sector, fileSector);
    }
}

// A sector that cannot be read counts as changed: it is then restored in full.
bool SectorRestorer::ChipAlreadyHolds(std::uint32_t sector, const std::uint8_t* fileSector)
{
    const std::uint32_t address = SectorAddress(sector);
    if (run_.chip.entry.KestFlashRead(run_.chip.flash, address, chipSector_.data(), SectorSize) == 0) {
        log_.WriteLine(CycleLine(kWriteCycleKind, sector, cycleCount_) + ", Flash Read Error occured at Address: " +
                       std::to_string(address) + " (dec), while comparing the sector with the file");
        return false;
    }
    return std::memcmp(chipSector_.data(), fileSector, SectorSize) == 0;
}

bool SectorRestorer::Erase(std::uint32_t sector)
{
    const std::uint32_t address = SectorAddress(sector);
    if (run_.chip.entry.KestFlashEraseSector(run_.chip.flash, address) != 0)
        return true;
    ++counts_.eraseErrors;
    log_.WriteLine(CycleLine("Erase", sector, cycleCount_) + ", Flash Erase Error #" +
                   std::to_string(counts_.eraseErrors) + " occured at Address: " + std::to_string(address) + " (dec)");
    return false;
}

void SectorRestorer::CountWriteError(std::uint32_t sector)
{
    ++counts_.writeErrors;
    log_.WriteLine(CycleLine(kWriteCycleKind, sector, cycleCount_) + ", Flash Write Error #" +
                   std::to_string(counts_.writeErrors) + " occured at Address: " +
                   std::to_string(SectorAddress(sector)) + " (dec)");
}

// The write is attempted even when the erase failed: the driver decides what it makes of it.
void SectorRestorer::EraseAndWrite(std::uint32_t sector, const std::uint8_t* fileSector)
{
    Erase(sector);
    const bool written =
        run_.chip.entry.KestFlashWrite(run_.chip.flash, SectorAddress(sector), fileSector, SectorSize) != 0;
    if (!written)
        CountWriteError(sector);
    run_.host.SectorOutcome(sector, written ? SectorState::Written : SectorState::WriteFailed);
}

// Programming 0xFF changes no bit, so the erase alone gives the file's content. With
// Write Verify on, the driver would have checked the write left out: a read of the
// sector checks the erase instead, and a sector that does not read blank is a failed
// write.
void SectorRestorer::EraseOnly(std::uint32_t sector)
{
    ++counts_.blank;
    bool blank = Erase(sector);
    if (writeVerify_) {
        blank = run_.chip.entry.KestFlashRead(run_.chip.flash, SectorAddress(sector), chipSector_.data(),
                                              SectorSize) != 0 &&
                IsBlank(chipSector_.data());
        if (!blank)
            CountWriteError(sector);
    }
    run_.host.SectorOutcome(sector, blank ? SectorState::Erased : SectorState::WriteFailed);
}

}  // namespace kest
