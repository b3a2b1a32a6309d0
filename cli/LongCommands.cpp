// The long flash operations: dump read, dump write and sector erase.
#include "cli/CliHost.h"
#include "cli/Commands.h"
#include "cli/Sha256.h"
#include "flash/DumpRead.h"
#include "flash/DumpWrite.h"
#include "flash/SectorErase.h"

namespace kest::cli {

namespace {

std::uint32_t SectorsWalked(const SectorRange& range)
{
    return range.IsEmpty() ? 0 : range.end - range.first;
}

void AddOptionBoxes(JsonObject& figures, const Options& options)
{
    figures.AddFlag("write_verify", options.writeVerify).AddFlag("skip_bad_blocks", options.skipBadBlocks);
}

// Figures of every long run: the sectors it walked and whether the user stopped it.
void AddWalk(JsonObject& figures, const CliHost& host, RunEnd end)
{
    figures.AddNumber("sectors", host.SectorsDone()).AddFlag("stopped", end == RunEnd::Stopped);
}

void AddDumpRange(JsonObject& figures, const DumpRequest& request)
{
    figures.AddText("file", request.fileName).AddNumber("address", request.address).AddNumber("bytes", request.size);
}

}  // namespace

CommandResult Read(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const DumpRequest request = DumpRequestFrom(options);
    CheckDumpCanBeCreated(request.fileName);

    bool dumpMade = false;
    CommandResult result = InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(session.Entry().KestFlashRead != nullptr, "KestFlashRead");
        ProgressLine progress(context.progress, context.terminal, "read",
                              SectorsWalked(SectorsFromBytes(request.address, request.size)));
        CliHost host(options.writeVerify, options.skipBadBlocks, flash, progress);
        DumpReadCounts counts = RunDumpRead({session.Chip(), host}, request);
        dumpMade = counts.end == RunEnd::Completed;
        CommandResult read{kSuccess, OneLine(host.Message()), {}};
        AddDumpRange(read.figures, request);
        AddWalk(read.figures, host, counts.end);
        read.figures.AddNumber("bad_blocks", counts.badBlocks);
        return read;
    });
    // Hashing reads the whole dump once more, so only a caller who wants figures pays for
    // it; a stopped read made no dump under the name.
    if (options.json && dumpMade)
        result.figures.AddText("sha256", Sha256OfFile(request.fileName));
    return result;
}

CommandResult Write(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const DumpRequest request = DumpRequestFrom(options);
    CheckDumpCanBeWritten(request);

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(session.Entry().KestFlashWrite != nullptr, "KestFlashWrite");
        ProgressLine progress(context.progress, context.terminal, "write",
                              SectorsWalked(SectorsFromBytes(request.address, request.size)));
        CliHost host(options.writeVerify, options.skipBadBlocks, flash, progress);
        const RestoreOptions shortcuts{options.skipBlank, options.onlyChanged};
        DumpWriteCounts counts = RunDumpWrite({session.Chip(), host}, request, shortcuts);
        const bool failures = counts.writeErrors != 0 || counts.eraseErrors != 0 || counts.unchecked != 0;
        CommandResult written{failures ? kProblemFound : kSuccess, OneLine(host.Message()), {}};
        AddDumpRange(written.figures, request);
        AddWalk(written.figures, host, counts.end);
        written.figures.AddNumber("bad_blocks", counts.nandBadBlocks)
            .AddNumber("file_bad_blocks", counts.fileBadBlocks)
            .AddNumber("erase_errors", counts.eraseErrors)
            .AddNumber("failed_writes", counts.writeErrors)
            .AddNumber("unchecked", counts.unchecked)
            .AddNumber("unchanged_sectors", counts.unchanged)
            .AddNumber("blank_sectors", counts.blank);
        AddOptionBoxes(written.figures, options);
        written.figures.AddFlag("skip_blank", options.skipBlank).AddFlag("only_changed", options.onlyChanged);
        return written;
    });
}

CommandResult Erase(const CommandContext& context)
{
    const Options& options = context.options;
    const int flash = FlashIndex(options.flash);
    const EraseRequest request = EraseRequestFrom(options);

    return InSession(options, flash, [&](CommandSession& session) {
        session.RequireFlashCommand(session.Entry().KestFlashEraseSector != nullptr, "KestFlashEraseSector");
        ProgressLine progress(context.progress, context.terminal, "erase", request.sectorCount);
        CliHost host(options.writeVerify, options.skipBadBlocks, flash, progress);
        SectorEraseCounts counts = RunSectorErase({session.Chip(), host}, request);
        const bool failures = counts.eraseErrors != 0 || counts.unchecked != 0;
        CommandResult erased{failures ? kProblemFound : kSuccess, OneLine(host.Message()), {}};
        erased.figures.AddNumber("address", request.address);
        AddWalk(erased.figures, host, counts.end);
        erased.figures.AddNumber("erased", counts.erased)
            .AddNumber("bad_blocks", counts.badBlocks)
            .AddNumber("erase_errors", counts.eraseErrors)
            .AddNumber("unchecked", counts.unchecked);
        AddOptionBoxes(erased.figures, options);
        return erased;
    });
}

}  // namespace kest::cli
