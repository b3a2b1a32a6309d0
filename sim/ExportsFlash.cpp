// Flash-level exports: the NAND operations on the chip a flash handle is bound to.
#include <algorithm>

#include "sim/Exports.h"

using kest::Handle;
using kest::Status;
using namespace kest::sim;

namespace {

std::uint32_t ReportedSize(const FlashTarget& target)
{
    // A configured device size overrides the image's size, so the size reported can differ from
    // the size that reads, writes and erases are checked against.
    return target.settings.deviceSize.value_or(static_cast<std::uint32_t>(target.image.Size()));
}

void RequireSectorStart(const FlashTarget& target, std::uint32_t address)
{
    // An address must be a multiple of kSectorSize and below the image size; both checks use the
    // image, not the reported size.
    if (address % kSectorSize != 0)
        throw SimError("Address " + std::to_string(address) + " is not the start of a sector");
    if (address >= target.image.Size())
        throw SimError("Address " + std::to_string(address) + " is outside the chip");
}

bool EraseFails(const FlashTarget& target, std::uint32_t sector)
{
    const std::vector<std::uint32_t>& failing = target.settings.eraseFails;
    // Failing sectors are listed by sector number, not by address, and searched one by one.
    return std::find(failing.begin(), failing.end(), sector) != failing.end();
}

std::optional<ByteRange> SectorRangeOf(std::uint32_t address)
{
    // Rounds down to the enclosing sector: with 2048-byte sectors, address 5000 gives {4096,
    // 2048}, so an address rule anywhere in that sector matches the erase.
    return ByteRange{address - address % kSectorSize, kSectorSize};
}

// Erases every sector but those set to fail; returns the first that failed.
std::optional<std::uint32_t> EraseAllBut(const FlashTarget& target)
{
    std::optional<std::uint32_t> firstFailed;
    std::uint32_t runStart = 0;
    // The loop runs one past the last sector so the final run is erased too; each failing sector
    // closes the run of good sectors before it. With 8 sectors and sector 3 failing: sectors 0 to
    // 2 are erased, then 4 to 7, and 3 is returned.
    for (std::uint32_t sector = 0; sector <= target.image.Sectors(); ++sector) {
        bool atEnd = sector == target.image.Sectors();
        if (!atEnd && !EraseFails(target, sector))
            continue;
        // A failing sector at the very start of a run leaves nothing to erase before it.
        if (sector > runStart)
            target.image.EraseSectors(runStart, sector - runStart);
        if (!atEnd && !firstFailed)
            firstFailed = sector;
        runStart = sector + 1;
    }
    return firstFailed;
}

}  // namespace

KEST_SIM_EXPORT Status KestFlashGetDeviceSize(Handle flash, std::uint32_t* size)
{
    return RunEntryPoint<Status>(EntryPoint::KestFlashGetDeviceSize, kNoAddress, [&](Simulator& simulator) {
        Out(size) = ReportedSize(simulator.Flash(flash));
        return 1;
    }, flash, size);
}

KEST_SIM_EXPORT Status KestFlashBlank(Handle flash, std::uint32_t* value)
{
    return RunEntryPoint<Status>(EntryPoint::KestFlashBlank, kNoAddress, [&](Simulator& simulator) {
        FlashTarget target = simulator.Flash(flash);
        std::uint32_t& result = Out(value);
        if (target.settings.blankValue) {
            // A configured blank value is answered without looking at the image, but the time
            // charged is still a read of every sector.
            simulator.Timing().AddSectorReads(target.image.Sectors());
            result = *target.settings.blankValue;
            return 1;
        }
        // The device reads sector after sector and stops at the first byte in use.
        std::optional<std::uint64_t> firstUsed = target.image.FirstNonErased();
        // Only sectors up to the one holding the first used byte are charged: with 2048-byte
        // sectors, a first used byte at 5000 charges 5000 / 2048 + 1 = 3 sector reads.
        simulator.Timing().AddSectorReads(firstUsed ? *firstUsed / kSectorSize + 1 : target.image.Sectors());
        // The result is the offset of the first used byte, or the reported size when the whole
        // image is erased.
        result = firstUsed ? static_cast<std::uint32_t>(*firstUsed) : ReportedSize(target);
        return 1;
    }, flash, value);
}

KEST_SIM_EXPORT Status KestFlashEraseAll(Handle flash)
{
    return RunEntryPoint<Status>(EntryPoint::KestFlashEraseAll, kNoAddress, [&](Simulator& simulator) {
        FlashTarget target = simulator.Flash(flash);
        // Time is charged for every sector before erasing, so a failing erase still lasts as long
        // as a full chip erase.
        simulator.Timing().AddSectorErases(target.image.Sectors());
        // Good sectors are erased even when one fails; the error gives the byte address of the
        // first failing sector, computed in 64 bits so a high sector number cannot wrap.
        if (std::optional<std::uint32_t> failed = EraseAllBut(target))
            throw SimError(simulator.Faults().ErrorText(EntryPoint::KestFlashEraseAll,
                                                        std::uint64_t{*failed} * kSectorSize));
        return 1;
    }, flash);
}

KEST_SIM_EXPORT Status KestFlashEraseSector(Handle flash, std::uint32_t address)
{
    // The fault plan sees the whole sector and runs before the address checks, so an injected
    // fault wins over a misaligned or out-of-range address.
    return RunEntryPoint<Status>(EntryPoint::KestFlashEraseSector, SectorRangeOf(address), [&](Simulator& simulator) {
        FlashTarget target = simulator.Flash(flash);
        RequireSectorStart(target, address);
        std::uint32_t sector = address / kSectorSize;
        // A sector set to fail keeps its contents.
        if (EraseFails(target, sector))
            throw SimError(simulator.Faults().ErrorText(EntryPoint::KestFlashEraseSector, address));
        target.image.EraseSectors(sector, 1);
        return 1;
    }, flash, address);
}

KEST_SIM_EXPORT Status KestFlashReset(Handle flash)
{
    return RunEntryPoint<Status>(EntryPoint::KestFlashReset, kNoAddress, [&](Simulator& simulator) {
        simulator.Flash(flash);
        return 1;
    }, flash);
}

KEST_SIM_EXPORT Status KestFlashSetWVerify(Handle flash, std::uint32_t on)
{
    return RunEntryPoint<Status>(EntryPoint::KestFlashSetWVerify, kNoAddress, [&](Simulator& simulator) {
        simulator.Flash(flash).flash.writeVerify = on != 0;
        return 1;
    }, flash, on);
}

KEST_SIM_EXPORT Status KestFlashRead(Handle flash, std::uint32_t address, std::uint8_t* buffer, std::uint32_t length)
{
    return RunEntryPoint<Status>(EntryPoint::KestFlashRead, ByteRange{address, length}, [&](Simulator& simulator) {
        FlashTarget target = simulator.Flash(flash);
        // The end is computed in 64 bits, so an address near the top of the 32-bit range plus a
        // length cannot wrap round below the chip size and slip past the check.
        if (std::uint64_t{address} + length > target.image.Size())
            throw SimError("Read beyond the end of the chip: address " + std::to_string(address) + ", length " +
                           std::to_string(length) + ", chip size " + std::to_string(target.image.Size()));
        // A zero-length read succeeds even with a null buffer, since Out is reached only when
        // there are bytes to copy.
        if (length > 0)
            target.image.Read(address, &Out(buffer), length);
        return 1;
    }, flash, address, buffer, length);
}

KEST_SIM_EXPORT Status KestFlashWrite(Handle flash, std::uint32_t address, const std::uint8_t* buffer,
                                      std::uint32_t length)
{
    return RunEntryPoint<Status>(EntryPoint::KestFlashWrite, ByteRange{address, length}, [&](Simulator& simulator) {
        FlashTarget target = simulator.Flash(flash);
        // Only whole sectors are written, and the length is checked before the address.
        if (length != kSectorSize)
            throw SimError("Write length must be one sector (" + std::to_string(kSectorSize) + " bytes), not " +
                           std::to_string(length));
        RequireSectorStart(target, address);
        // A mismatch fails the call only while write verify is on for this flash object, as it is
        // from creation; with it off the write succeeds.
        std::optional<std::uint64_t> mismatch = target.image.ProgramSector(address / kSectorSize, &Out(buffer));
        if (mismatch && target.flash.writeVerify)
            throw SimError("Write verify failed at address " + std::to_string(*mismatch));
        return 1;
    }, flash, address, buffer, length);
}
