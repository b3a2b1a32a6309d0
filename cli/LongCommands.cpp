// The long flash operations: dump read, dump write and sector erase.
#include "cli/CliHost.h"
#include "cli/Commands.h"
#include "cli/Range.h"
#include "cli/RunFigures.h"
#include "dump/DumpFamily.h"
#include "dump/Sha256Digest.h"
#include "flash/DumpRead.h"
#include "flash/DumpWrite.h"
#include "flash/SectorErase.h"

namespace kest::cli {

namespace {

std::uint32_t SectorsWalked(const SectorRange& range)
{
    return range.IsEmpty() ? 0 : range.end - range.first;
}

void AddOptionBoxes(Json& figures, const Options& options)
{
    figures["write_verify"] = options.writeVerify;
    figures["skip_bad_blocks"] = options.skipBadBlocks;
}

void AddDumpRange(Json& figures, const DumpRequest& request)
{
    figures["file"] = request.fileName;
    figures["address"] = request.address;
    figures["bytes"] = request.size;
}

// The chip as the session's "Flash info" shows it: what a dump's manifest records.
ChipIdentity SelectedChip(CommandSession& session)
{
    return {session.State().FlashId, session.View().Label("lblFlashFullName"),
            std::string("marrowfen-cli ") + MARROWFEN_VERSION};
}

std::uint32_t PassesFrom(const std::string& text)
{
    if (text == "1" || text == "2")
        return text == "2" ? 2 : 1;
    throw BadInput("--passes: '" + text + "' is not 1 or 2");
}

// A read of two passes says which sectors needed more reads than two, and how many.
void AddUnstableSectors(Json& figures, const DumpReadCounts& counts)
{
    std::vector<std::uint32_t> sectors;
    for (const UnstableSector& unstable : counts.unstable)
        sectors.push_back(unstable.sector);
    figures["passes"] = 2;
    figures["unstable_sectors"] = sectors;
    figures["extra_reads"] = counts.extraReads;
}

// A partial file an earlier read left is never overwritten without the user's say;
// refused before the session opens, as far as it can be judged without the chip (and,
// for a read to the chip's end, without its range).
PartialChoice PartialChoiceFrom(const Options& options, const std::optional<DumpRequest>& request, int flash,
                                std::uint32_t passes)
{
    const DumpFamily family(options.file);
    const std::optional<PartialDump> partial = family.FindPartial();
    if (options.restart)
        return PartialChoice::StartOver;
    if (!options.resume) {
        if (partial)
            throw BadInput("The file " + family.PartName() + " holds " + DescribePartial(*partial) +
                           " from an earlier read: --resume continues that read, --restart discards it and reads "
                           "the whole range anew");
        return PartialChoice::None;
    }
    if (partial && request) {
        const std::string why = WhyPartCannotContinue(
            family, *partial, {std::nullopt, flash, SectorsFromBytes(request->address, request->size), passes});
        if (!why.empty())
            throw BadInput("The read cannot be continued: " + why + "; --restart reads the whole range anew");
    }
    return PartialChoice::Continue;
}

// The chip is known only once the session is open.
void RefuseToContinueAnotherChip(const DumpRequest& request, const ReadStart& start, int flash)
{
    const DumpFamily family(request.fileName);
    const std::optional<PartialDump> partial = family.FindPartial();
    if (start.partial != PartialChoice::Continue || !partial)
        return;
    const std::string why = WhyPartCannotContinue(
        family, *partial, {start.chipId, flash, SectorsFromBytes(request.address, request.size), request.passes});
    if (!why.empty())
        throw BadInput("The read cannot be continued: " + why + "; --restart reads the whole range anew");
}

}  // namespace

CommandResult Read(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const TypedRange range = TypedRangeFrom(options, RangeKind::Dump);
    CheckDumpCanBeCreated(options.file, LibraryPath(options));
    const std::uint32_t passes = PassesFrom(options.passes);
    // Without a count the range is known once the chip has said how large it is.
    const PartialChoice partial = PartialChoiceFrom(
        options, range.HasCount() ? std::optional(DumpRequestFor(range, {}, options.file)) : std::nullopt, flash,
        passes);

    bool dumpMade = false;
    CommandResult result = InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(session.Entry().KestFlashRead != nullptr, "KestFlashRead");
        DumpRequest request = DumpRequestFor(range, AskChipSize(session), options.file);
        request.passes = passes;
        const ReadStart start{partial, session.State().FlashId};
        RefuseToContinueAnotherChip(request, start, flash);
        ProgressLine progress(context.progress, context.terminal, "read",
                              SectorsWalked(SectorsFromBytes(request.address, request.size)));
        CliHost host(options.writeVerify, options.skipBadBlocks, flash, progress);
        request.chip = SelectedChip(session);
        DumpReadCounts counts = RunDumpRead({session.Chip(), host}, request, start);
        dumpMade = counts.end == RunEnd::Completed;
        CommandResult read{kSuccess, OneLine(host.Message())};
        AddDumpRange(read.figures, request);
        AddRunFigures(read, host, counts.end == RunEnd::Stopped);
        if (request.passes == 2)
            AddUnstableSectors(read.figures, counts);
        return read;
    });
    // Hashing reads the whole dump once more, so only a caller who wants figures pays for
    // it; a stopped read made no dump under the name.
    if (options.json && dumpMade)
        result.figures["sha256"] = Sha256OfFile(options.file);
    return result;
}

CommandResult Write(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const TypedRange range = TypedRangeFrom(options, RangeKind::Dump);
    RequireDestructiveRange(options, range);
    // A file that cannot be opened, or is too short for the range, is refused before
    // anything is loaded; with --all its length is checked once the chip's size is known.
    CheckDumpCanBeWritten(range.HasCount() ? DumpRequestFor(range, {}, options.file) : DumpRequest{0, 0, options.file});

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(session.Entry().KestFlashWrite != nullptr, "KestFlashWrite");
        DumpRequest request = DumpRequestFor(range, AskChipSize(session), options.file);
        request.chip = SelectedChip(session);
        CheckDumpCanBeWritten(request);
        ProgressLine progress(context.progress, context.terminal, "write",
                              SectorsWalked(SectorsFromBytes(request.address, request.size)));
        CliHost host(options.writeVerify, options.skipBadBlocks, flash, progress);
        const RestoreOptions shortcuts{options.skipBlank, options.onlyChanged};
        DumpWriteCounts counts = RunDumpWrite({session.Chip(), host}, request, shortcuts);
        const bool failures = counts.writeErrors != 0 || counts.eraseErrors != 0 || counts.unchecked != 0;
        CommandResult written{failures ? kProblemFound : kSuccess, OneLine(host.Message())};
        AddDumpRange(written.figures, request);
        AddRunFigures(written, host, counts.end == RunEnd::Stopped);
        Json& figures = written.figures;
        figures["file_bad_block_count"] = counts.fileBadBlocks;
        figures["erase_errors"] = counts.eraseErrors;
        figures["failed_writes"] = counts.writeErrors;
        figures["unchecked"] = counts.unchecked;
        figures["unchanged_sectors"] = counts.unchanged;
        figures["blank_sectors"] = counts.blank;
        AddOptionBoxes(figures, options);
        figures["skip_blank"] = options.skipBlank;
        figures["only_changed"] = options.onlyChanged;
        return written;
    });
}

CommandResult Erase(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const TypedRange range = TypedRangeFrom(options, RangeKind::Erase);
    RequireDestructiveRange(options, range);

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(session.Entry().KestFlashEraseSector != nullptr, "KestFlashEraseSector");
        const EraseRequest request = EraseRequestFor(range, AskChipSize(session));
        ProgressLine progress(context.progress, context.terminal, "erase", request.sectorCount);
        CliHost host(options.writeVerify, options.skipBadBlocks, flash, progress);
        SectorEraseCounts counts = RunSectorErase({session.Chip(), host}, request);
        const bool failures = counts.eraseErrors != 0 || counts.unchecked != 0;
        CommandResult erased{failures ? kProblemFound : kSuccess, OneLine(host.Message())};
        erased.figures["address"] = request.address;
        AddRunFigures(erased, host, counts.end == RunEnd::Stopped);
        Json& figures = erased.figures;
        figures["erased"] = counts.erased;
        figures["erase_errors"] = counts.eraseErrors;
        figures["unchecked"] = counts.unchecked;
        AddOptionBoxes(figures, options);
        return erased;
    });
}

}  // namespace kest::cli
