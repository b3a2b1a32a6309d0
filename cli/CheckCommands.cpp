// The runs that only read the chip: verify against a dump, and the bad-block scan.
#include "cli/CliHost.h"
#include "cli/Commands.h"
#include "cli/RunFigures.h"
#include "driver/KestruneError.h"
#include "flash/BadBlockScan.h"
#include "flash/DumpVerify.h"

namespace kest::cli {

namespace {

VerifyRequest VerifyRequestFrom(const Options& options)
{
    const DumpRequest range = DumpRequestFrom(options);
    return {range.address, range.size, range.fileName, options.fileStartsAtFirstSector};
}

// The dialog refuses a missing or short file before the chip is read; here it is
// refused before the session opens, so that bad input never reaches the programmer.
void CheckVerifyFileFirst(const VerifyRequest& request)
{
    try {
        CheckVerifyFile(request);
    } catch (const KestruneError& error) {
        throw BadInput(error.what());
    }
}

Json FirstMismatchFigures(const FirstMismatch& first)
{
    const SectorPlace place = PlaceInSector(first.offset);
    return {
        {"sector", first.sector},
        {"page", place.page},
        {"byte", place.byte},
        {"area", place.spare ? "spare" : "data"},
        {"file_offset", first.fileOffset},
        {"expected", first.expected},
        {"found", first.found},
    };
}

void AddReport(Json& figures, const VerifyReport& report)
{
    figures["compared"] = report.compared;
    figures["equal"] = report.equal;
    figures["differing"] = report.differing;
    figures["skipped"] = report.skipped;
    figures["file_bad_block_count"] = report.fileBadBlocks;
    figures["bad_on_chip_only"] = report.badOnChipOnly;
    figures["differing_bytes"] = report.differingBytes;
    figures["ones_read_as_zero"] = report.onesReadAsZero;
    figures["zeros_read_as_one"] = report.zerosReadAsOne;
    figures["first_mismatch"] = report.first ? FirstMismatchFigures(*report.first) : Json(nullptr);
    figures["file_sha256"] = report.fileSha256;
    figures["chip_sha256"] = report.chipSha256;
}

// What the chip map offers when it opens: the whole chip, or the default chip's size
// when the driver cannot say. Asking makes the map's call, so the journals agree.
std::uint32_t ChipSectors(const CommandSession& session)
{
    const DriverEntryPoints& entry = session.Entry();
    const FlashAccess chip = session.Chip();
    std::uint32_t size = 0;
    if (chip.flash == 0 || entry.KestFlashGetDeviceSize == nullptr ||
        entry.KestFlashGetDeviceSize(chip.flash, &size) == 0 || size < SectorSize)
        return DefaultSectorCount;
    return size / SectorSize;
}

// The typed range as far as it goes without the chip; the count is filled in once the
// chip's size is known, unless one was given.
struct ScanRange {
    std::uint32_t firstSector = 0;
    std::optional<std::uint32_t> sectorCount;
};

ScanRange ScanRangeFrom(const Options& options)
{
    const bool countGiven = !options.bytes.empty() || !options.sectors.empty();
    // Without a count the start is checked as the start of one sector, not of the
    // dialogs' default range, which may reach past the 32-bit space where the chip does not.
    Options typed = options;
    if (!countGiven)
        typed.sectors = std::string(1, '1');  // not a literal: GCC 12 warns wrongly on that assignment
    const DumpRequest range = DumpRequestFrom(typed);
    const SectorRange sectors = SectorsFromBytes(range.address, range.size);
    if (!countGiven)
        return {sectors.first, std::nullopt};
    return {sectors.first, sectors.IsEmpty() ? 0 : sectors.end - sectors.first};
}

ScanRequest ScanRequestFor(const ScanRange& range, std::uint32_t chipSectors)
{
    if (range.sectorCount)
        return {range.firstSector, *range.sectorCount};
    return {range.firstSector, chipSectors > range.firstSector ? chipSectors - range.firstSector : 0};
}

}  // namespace

CommandResult Verify(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const VerifyRequest request = VerifyRequestFrom(options);
    CheckVerifyFileFirst(request);

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(CanRunDumpVerify(session.Entry()), "KestFlashRead");
        const SectorRange sectors = SectorsFromBytes(request.address, request.size);
        ProgressLine progress(context.progress, context.terminal, "verify",
                              sectors.IsEmpty() ? 0 : sectors.end - sectors.first);
        CliHost host(options.writeVerify, options.skipBadBlocks, flash, progress);
        const VerifyReport report = RunDumpVerify({session.Chip(), host}, request);
        // Nothing compared is no match either: a dead chip or an empty range proves nothing.
        CommandResult verified{report.Matches() ? kSuccess : kProblemFound, OneLine(host.Message())};
        Json& figures = verified.figures;
        figures["file"] = request.fileName;
        figures["address"] = request.address;
        figures["bytes"] = request.size;
        AddRunFigures(verified, host, report.stopped);
        AddReport(figures, report);
        figures["skip_bad_blocks"] = options.skipBadBlocks;
        figures["file_starts_at_first_sector"] = options.fileStartsAtFirstSector;
        return verified;
    });
}

CommandResult Scan(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const ScanRange range = ScanRangeFrom(options);

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(CanRunBadBlockScan(session.Entry()), "KestFlashRead");
        const ScanRequest request = ScanRequestFor(range, ChipSectors(session));
        ProgressLine progress(context.progress, context.terminal, "scan", request.sectorCount);
        CliHost host(options.writeVerify, options.skipBadBlocks, flash, progress);
        const ScanResult result = RunBadBlockScan({session.Chip(), host}, request);
        // Bad blocks are what a scan looks for: finding them is its result, not a failure.
        CommandResult scanned{kSuccess, OneLine(host.Message())};
        scanned.figures["first"] = request.firstSector;
        AddRunFigures(scanned, host, result.stopped);
        return scanned;
    });
}

}  // namespace kest::cli
