// The runs that only read the chip: verify against a dump, and the bad-block scan.
#include "cli/CliHost.h"
#include "cli/Commands.h"
#include "cli/Range.h"
#include "cli/RunFigures.h"
#include "driver/KestruneError.h"
#include "dump/ecc/EccDetect.h"
#include "dump/ecc/EccReport.h"
#include "flash/BadBlockScan.h"
#include "flash/DumpVerify.h"

namespace kest::cli {

namespace {

VerifyRequest VerifyRequestFor(const Options& options, const TypedRange& range, const ChipSize& chip)
{
    const DumpRequest walk = DumpRequestFor(range, chip, options.file);
    return {walk.address, walk.size, walk.fileName, options.fileStartsAtFirstSector,
            FieldNumber("--bitflips-per-page", options.bitflipsPerPage)};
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

// The scheme verify --ecc decodes by: the scheme file's, else the one detected in the
// dump; checked against the geometry before the session opens. None found is bad input.
std::optional<ecc::Scheme> VerifyScheme(const Options& options)
{
    if (!options.ecc)
        return std::nullopt;
    try {
        if (!options.schemeFile.empty()) {
            const ecc::Scheme scheme = ecc::ReadSchemeFile(options.schemeFile);
            ecc::CheckScheme(scheme);
            return scheme;
        }
        const ecc::Detection detection = ecc::DetectScheme(options.file);
        if (!detection.Found())
            throw BadInput(ecc::DetectionReport(options.file, detection) + " Name the scheme with --scheme FILE.");
        return detection.scheme;
    } catch (const DumpInputError& error) {
        throw BadInput(error.what());
    }
}

Json EccFigures(const VerifyReport& report)
{
    return {{"scheme", ecc::SchemeJson(*report.eccScheme)},
            {"sectors_within_ecc", report.withinEcc},
            {"sectors_beyond_ecc", report.beyondEcc},
            {"steps_corrected", report.eccStepsCorrected},
            {"bits_corrected", report.eccBitsCorrected}};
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

void AddTolerance(Json& figures, const VerifyReport& report)
{
    figures["bitflips_per_page"] = report.bitflipsPerPage;
    figures["within_tolerance"] = report.withinTolerance;
    figures["pages_within_tolerance"] = report.pagesWithinTolerance;
    figures["pages_beyond_tolerance"] = report.pagesBeyondTolerance;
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
    const std::optional<ecc::Scheme> scheme = VerifyScheme(options);

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(CanRunDumpVerify(session.Entry()), "KestFlashRead");
        VerifyRequest request = VerifyRequestFor(options, range, AskChipSize(session));
        request.chipId = session.State().FlashId;
        request.eccScheme = scheme;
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
        // The strict verify's object stays as it was; a tolerant one adds what it allowed.
        if (request.bitflipsPerPage != 0)
            AddTolerance(figures, report);
        if (report.eccScheme)
            figures["ecc"] = EccFigures(report);
        // What the dump's manifest told, when it told anything.
        if (!report.badSinceDump.empty())
            figures["bad_since_dump"] = report.badSinceDump;
        if (!report.manifestWarning.empty())
            figures["manifest_warning"] = report.manifestWarning;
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
