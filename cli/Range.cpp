/*
 * Turns the typed range options into a TypedRange, checking each number and the 32-bit limits as
 * it is read, and then into dump, erase or scan requests once AskChipSize has given the chip's
 * sector count. When no count is given, the range runs to the chip's end. Every request is checked
 * against that end whenever the size is known. Core range errors become BadInput, so all range
 * faults read as input problems.
 */
#include "cli/Range.h"


#include "cli/Input.h"
#include "driver/KestruneError.h"
#include "flash/FlashCommands.h"
#include "flash/FlashRun.h"

namespace kest::cli {

namespace {


std::uint32_t FirstSectorAddress(const std::string& text)
{
    // The product is taken in 64 bits, so a large sector number cannot wrap before it is compared
    // with kLargestField.
    const std::uint64_t address = std::uint64_t{FieldNumber("--first", text)} * SectorSize;
    if (address > kLargestField)
        throw BadInput("--first: sector " + text + " starts at byte " + std::to_string(address) +
                       ", past the largest address " + std::to_string(kLargestField));
    return static_cast<std::uint32_t>(address);
}

// For a dump, --sectors stands for the dialogs' byte count, which must still hold it.
std::uint32_t DumpSectorCount(const std::string& text)
{
    const std::uint32_t sectors = FieldNumber("--sectors", text);
    const std::uint64_t bytes = std::uint64_t{sectors} * SectorSize;
    // The dump's byte count, not the sector count, must fit within kLargestField; the check is
    // done in 64 bits.
    if (bytes > kLargestField)
        throw BadInput("--sectors: " + text + " sectors are " + std::to_string(bytes) +
                       " bytes, past the largest byte count " + std::to_string(kLargestField));
    return sectors;
}

// The core's own range checks (a range past the 32-bit address space), made early.
template <typename Check>
void RangeMustBeValid(Check check)
{
    try {
        check();
    } catch (const KestruneError& error) {
        // Only KestruneError is turned into BadInput; other exceptions pass through unchanged.
        throw BadInput(error.what());
    }
}

std::uint32_t SectorsIn(const SectorRange& range)
{
    // end is one past the last sector, so end - first counts the sectors, and an empty range
    // counts 0.
    return range.IsEmpty() ? 0 : range.end - range.first;
}

std::string ChipHolds(std::uint32_t sectors)
{
    // sectors - 1 never underflows here, because AskChipSize gives no sector count below 1.
    return "the chip holds " + std::to_string(sectors) + " sectors (0 to " + std::to_string(sectors - 1) + ", " +
           std::to_string(std::uint64_t{sectors} * SectorSize) + " bytes).";
}

void RequireInsideChip(const SectorRange& range, const ChipSize& chip)
{
    // The check passes when the size is unknown or the range is empty. For example, a chip of 1024
    // sectors and a range with end 1025 raises "reaches sector 1024".
    if (!chip.sectors || range.IsEmpty() || range.end <= *chip.sectors)
        return;
    throw BadInput("The range reaches sector " + std::to_string(range.end - 1) + ", but " + ChipHolds(*chip.sectors));
}

// The bytes from the start to the chip's end: the range when no count was given.
std::uint32_t BytesToChipEnd(const TypedRange& range, const ChipSize& chip)
{
    // With no count and no known size there is no end to run to, so the user must give one.
    if (!chip.sectors)
        throw BadInput(chip.problem + " Give a range: --first and --sectors, or --address and --bytes.");
    const std::uint64_t end = std::uint64_t{*chip.sectors} * SectorSize;
    if (range.address >= end)
        throw BadInput("The range starts at sector " + std::to_string(SectorIndexOf(range.address)) + ", but " +
                       ChipHolds(*chip.sectors));
    // end is at most the driver's 32-bit size, because sectors came from size / SectorSize, so
    // this cast loses nothing.
    return static_cast<std::uint32_t>(end - range.address);
}

}  // namespace

TypedRange TypedRangeFrom(const Options& options, RangeKind kind)
{
    TypedRange range;
    // Records that a start was typed, even though address stays 0 when neither option is given.
    range.startGiven = !options.first.empty() || !options.address.empty();
    // --first wins over --address, and below --sectors wins over --bytes, when both are given.
    if (!options.first.empty())
        range.address = FirstSectorAddress(options.first);
    else if (!options.address.empty())
        range.address = FieldNumber("--address", options.address);
    if (!options.sectors.empty())
        range.sectors = kind == RangeKind::Erase ? FieldNumber("--sectors", options.sectors)
                                                 : DumpSectorCount(options.sectors);
    else if (!options.bytes.empty())
        range.bytes = FieldNumber("--bytes", options.bytes);
    // Runs the same range computation the core will run, now, so that a range past the 32-bit
    // space fails before anything is loaded.
    if (range.HasCount())
        RangeMustBeValid([&] { CountedSectors(range, kind); });
    return range;
}

SectorRange CountedSectors(const TypedRange& range, RangeKind kind)
{
    if (range.sectors && kind == RangeKind::Erase)
        return SectorsFromCount(range.address, *range.sectors);
    // A dump's sectors become bytes from the address, so a start inside a sector walks one sector
    // more. The multiplication fits, because DumpSectorCount checked it.
    return SectorsFromBytes(range.address, range.sectors ? *range.sectors * SectorSize : range.bytes.value_or(0));
}

void RequireDestructiveRange(const Options& options, const TypedRange& range)
{
    // A start alone is not enough; only a count or --all lets a chip-changing command run.
    if (options.all || range.HasCount())
        return;
    throw BadInput(options.command +
                   " changes the chip and needs a range: --first and --sectors, --address and --bytes, or --all for "
                   "the whole chip");
}

ChipSize AskChipSize(const CommandSession& session)
{
    const DriverEntryPoints& entry = session.Entry();
    // A missing entry point or a failing query gives an unknown size rather than an error, so a
    // command with an explicit count can still run.
    if (entry.KestFlashGetDeviceSize == nullptr)
        return {std::nullopt, "The driver library does not provide KestFlashGetDeviceSize, so the chip's size is unknown."};
    std::uint32_t size = 0;
    try {
        size = QueryDeviceSize(entry, session.State().FlashHandle);
    } catch (const KestruneError& error) {
        return {std::nullopt, WithFullStop(error.what()) + " The chip's size is unknown."};
    }
    if (size < SectorSize)
        return {std::nullopt, "The driver gives the chip's size as " + std::to_string(size) +
                                  " bytes, less than one sector, so the chip's size is unknown."};
    // Rounds down: a part sector at the chip's end is not counted.
    return {size / SectorSize, {}};
}

DumpRequest DumpRequestFor(const TypedRange& range, const ChipSize& chip, const std::string& fileName)
{
    DumpRequest request;
    request.address = range.address;
    request.fileName = fileName;
    if (range.sectors)
        request.size = *range.sectors * SectorSize;
    else if (range.bytes)
        request.size = *range.bytes;
    else
        request.size = BytesToChipEnd(range, chip);
    // Checked even when a count was given, so an explicit range cannot pass the chip's known end.
    RequireInsideChip(SectorsFromBytes(request.address, request.size), chip);
    return request;
}

EraseRequest EraseRequestFor(const TypedRange& range, const ChipSize& chip)
{
    EraseRequest request;
    request.address = range.address;
    if (range.HasCount())
        request.sectorCount = SectorsIn(CountedSectors(range, RangeKind::Erase));
    else
        request.sectorCount = BytesToChipEnd(range, chip) / SectorSize;
    RequireInsideChip(SectorsFromCount(request.address, request.sectorCount), chip);
    return request;
}

ScanRequest ScanRequestFor(const TypedRange& range, const ChipSize& chip)
{
    // Reuses the dump's rules with no file name, then reports the sectors that byte range walks.
    const DumpRequest walk = DumpRequestFor(range, chip, {});
    const SectorRange sectors = SectorsFromBytes(walk.address, walk.size);
    return {sectors.first, SectorsIn(sectors)};
}

}  // namespace kest::cli
