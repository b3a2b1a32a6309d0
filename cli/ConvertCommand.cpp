// convert: a raw dump into a data-only or spare-only image. No programmer, no session.

#include "cli/Commands.h"
#include "cli/Input.h"
#include "cli/Progress.h"
#include "cli/StopSignal.h"
#include "dump/DumpConvert.h"

namespace kest::cli {

namespace {

// Only the two exact words are accepted; any other value, including the empty default, throws
// BadInput while the request is still being built, before the dump is opened.
ImageKind KindFrom(const Options& options)
{
    if (options.imageKind == "spare-only")
        return ImageKind::SpareOnly;
    if (options.imageKind == "data-only")
        return ImageKind::DataOnly;
    throw BadInput("convert needs --data-only or --spare-only");
}

// The word must match the text BadBlockPolicyName gives for one of the three policies, compared
// exactly and case-sensitively; no match throws BadInput naming the rejected word.
BadBlockPolicy PolicyFrom(const std::string& word)
{
    for (BadBlockPolicy policy : {BadBlockPolicy::Keep, BadBlockPolicy::Pad, BadBlockPolicy::Skip})
        if (word == BadBlockPolicyName(policy))
            return policy;
    throw BadInput("--bad-blocks: '" + word + "' is not keep, pad or skip");
}

// A stopped result returns early with no counts. Otherwise the policy name is added only when bad
// blocks were found.
std::string ResultLine(const ConvertRequest& request, const ConvertResult& result)
{
    if (result.stopped)
        return "Conversion stopped; " + request.output + " has not been made.";
    std::string line = std::string("Image ") + request.output + " written: " + ImageKindName(request.kind) + ", " +
                       std::to_string(result.bytesWritten) + " bytes from " + std::to_string(result.pages) +
                       " pages of " + request.input + "; " + std::to_string(result.badSectors.size()) +
                       " bad block/s";
    if (!result.badSectors.empty())
        line += std::string(" (") + BadBlockPolicyName(request.badBlocks) + ")";
    // This clause is added even when no bad block was found, so the line still says how bad blocks
    // were looked for.
    line += result.source == BadBlockSource::Manifest ? ", as its manifest lists them." : ", by their bad-block byte.";
    return line;
}

}  // namespace

CommandResult Convert(const CommandContext& context)
{
    const Options& options = context.options;
    // KindFrom and PolicyFrom can throw BadInput here, so a bad option stops the command before
    // any progress bar or conversion starts.
    const ConvertRequest request{options.file, options.output, KindFrom(options), PolicyFrom(options.badBlockPolicy),
                                 LibraryPath(options)};

    // The bar counts the input's sectors, and the callback below steps it once per sector
    // completed.
    ProgressLine progress(context.progress, context.terminal, "convert", SectorsOfFile(request.input));
    std::uint32_t shown = 0;
    ConvertResult result;
    try {
        result = ConvertDump(request, [&](std::uint64_t done, std::uint64_t total) {
            // Mid-run the byte count rounds down, so a sector counts only once it is complete. At
            // the end it rounds up, so a trailing partial sector still gets its step. For example,
            // 2.5 sectors' worth of bytes shows 2 mid-run, but 3 when done equals total.
            const auto sectors = static_cast<std::uint32_t>(done == total ? (done + SectorSize - 1) / SectorSize
                                                                           : done / SectorSize);
            // shown persists across callbacks, so each sector is stepped once; a smaller count
            // than before steps nothing.
            for (; shown < sectors; ++shown)
                progress.Step();
            // The callback returns false once a stop signal has arrived.
            return !StopSignalled();
        });
    } catch (const ConvertInputError& error) {
        // Input problems found by the converter are reported as bad input, like the option errors.
        // Progress.Finish is skipped on this path.
        throw BadInput(error.what());
    }
    progress.Finish();

    // Bad blocks alone do not make a problem exit; only a stop changes the status.
    CommandResult converted{result.stopped ? kStopped : kSuccess, ResultLine(request, result)};
    Json& figures = converted.figures;
    figures["input"] = request.input;
    figures["output"] = request.output;
    figures["kind"] = ImageKindName(request.kind);
    figures["bad_block_policy"] = BadBlockPolicyName(request.badBlocks);
    figures["bad_blocks_from"] = result.source == BadBlockSource::Manifest ? "manifest" : "bad_block_byte";
    figures["pages"] = result.pages;
    figures["sectors"] = result.sectors;
    // Sector numbers of the input file, from 0, as the other commands list chip sectors.
    figures["bad_blocks"] = result.badSectors;
    figures["bad_block_count"] = result.badSectors.size();
    figures["bytes_written"] = result.bytesWritten;
    figures["stopped"] = result.stopped;
    return converted;
}

}  // namespace kest::cli
