// The runs that only read the chip: verify against a dump, and the bad-block scan.
#include "cli/CliHost.h"
#include "cli/Commands.h"
#include "cli/Range.h"
#include "cli/RunFigures.h"
#include "driver/KestruneError.h"
#include "flash/BadBlockScan.h"
#include "flash/DumpVerify.h"

namespace kest::cli {

namespace {

VerifyRequest VerifyRequestFor(const Options& options, const TypedRange& range, const ChipSize& chip)
{
    const DumpRequest walk = DumpRequestFor(range, chip, options.file);
    return {walk.address, walk.size, walk.fileName, options.fileStartsAtFirstSector};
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

}  // namespace

CommandResult Verify(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const TypedRange range = TypedRangeFrom(options, RangeKind::Dump);
    // A file that cannot be opened, or is too short for the range, is refused before
    // anything is loaded; without a count its length is checked once the chip's size is known.
    CheckVerifyFileFirst(range.HasCount() ? VerifyRequestFor(options, range, {})
                                          : VerifyRequest{0, 0, options.file, options.fileStartsAtFirstSector});

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(CanRunDumpVerify(session.Entry()), "KestFlashRead");
        const VerifyRequest request = VerifyRequestFor(options, range, AskChipSize(session));
        CheckVerifyFileFirst(request);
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
    const TypedRange range = TypedRangeFrom(options, RangeKind::Dump);

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(CanRunBadBlockScan(session.Entry()), "KestFlashRead");
        const ScanRequest request = ScanRequestFor(range, AskChipSize(session));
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
