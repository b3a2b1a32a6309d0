// compare and merge: two or more dumps side by side. No programmer, no session.

#include "base/Geometry.h"
#include "cli/Commands.h"
#include "cli/Input.h"
#include "cli/Progress.h"
#include "cli/StopSignal.h"
#include "dump/DumpCompare.h"
#include "dump/DumpInput.h"
#include "dump/DumpMerge.h"
#include "dump/DumpToolReport.h"
#include "dump/ecc/EccDetect.h"
#include "dump/ecc/EccReport.h"

namespace kest::cli {

namespace {

// Steps the bar by the sectors that the bytes done complete.
class SectorSteps {
public:
    // Holds a reference, so the ProgressLine must outlive this object.
    explicit SectorSteps(ProgressLine& progress) : progress_(progress) {}
    bool operator()(std::uint64_t done, std::uint64_t total)
    {
        // Same rounding as convert: rounds down mid-run and rounds up at the end, so a trailing
        // partial sector is counted.
        const auto sectors = static_cast<std::uint32_t>(done == total ? (done + SectorSize - 1) / SectorSize
                                                                       : done / SectorSize);
        for (; shown_ < sectors; ++shown_)
            progress_.Step();
        // A false return, once a stop signal has arrived, is what the dump tools receive from this
        // callback.
        return !StopSignalled();
    }

private:
    ProgressLine& progress_;
    std::uint32_t shown_ = 0;
};

// The scheme merge --ecc decodes by: the scheme file's, else the one detected in the first
// read. None found is bad input: the merge was asked to decode and cannot.
ecc::Scheme MergeScheme(const Options& options)
{
    // A scheme file takes precedence, and the first read is then not sampled at all.
    if (!options.schemeFile.empty())
        return ecc::ReadSchemeFile(options.schemeFile);
    // Merge calls this only when inputs holds at least kMinimumMergeReads names.
    const std::string& first = options.inputs.front();
    const ecc::Detection detection = ecc::DetectScheme(first);
    if (!detection.Found())
        throw BadInput(ecc::DetectionReport(first, detection) +
                       " Nothing has been written; name the scheme with --scheme FILE.");
    return detection.scheme;
}

// Entry read of result.decoded is labelled with request.inputs[read], so the two lists are paired
// by position. The totals are sums over all reads. request.scheme is dereferenced, so this is
// called only when a scheme was set.
Json DecodedFigures(const MergeRequest& request, const MergeResult& result)
{
    Json reads = Json::array();
    std::uint64_t corrected = 0;
    std::uint64_t uncorrectable = 0;
    for (std::size_t read = 0; read < result.decoded.size(); ++read) {
        const ecc::EccTally& tally = result.decoded[read];
        corrected += tally.stepsCorrected;
        uncorrectable += tally.stepsUncorrectable;
        reads.push_back({{"read", request.inputs[read]},
                         {"steps_clean", tally.stepsClean},
                         {"steps_corrected", tally.stepsCorrected},
                         {"bits_corrected", tally.bitsCorrected},
                         {"uncorrectable_steps", tally.stepsUncorrectable},
                         {"erased_pages", tally.erasedPages}});
    }
    return {{"scheme", ecc::SchemeJson(*request.scheme)},
            {"steps_corrected", corrected},
            {"uncorrectable_steps", uncorrectable},
            {"reads", reads}};
}

}  // namespace

CommandResult Compare(const CommandContext& context)
{
    const Options& options = context.options;
    // Only the first two inputs are compared; at() throws std::out_of_range rather than BadInput
    // if either is absent.
    const std::string& a = options.inputs.at(0);
    const std::string& b = options.inputs.at(1);
    // The bar is sized by the first dump's sectors.
    ProgressLine progress(context.progress, context.terminal, "compare", SectorsOfFile(a));
    SectorSteps steps(progress);
    CompareResult result;
    try {
        // std::ref hands CompareDumps this same object, so its sector count stays in the one
        // instance tied to the bar.
        result = CompareDumps(a, b, std::ref(steps));
    } catch (const DumpInputError& error) {
        throw BadInput(error.what());
    }
    progress.Finish();

    // Differing dumps give kProblemFound; a stop is recorded separately in compared.stopped.
    CommandResult compared{result.Equal() ? kSuccess : kProblemFound, CompareReport(a, b, result)};
    compared.stopped = result.stopped;
    Json& figures = compared.figures;
    figures["equal"] = result.Equal();
    figures["sectors"] = result.sectors;
    figures["differing_sectors"] = result.DifferingSectors();
    figures["bits_0_to_1"] = result.tally.bits0To1;
    figures["bits_1_to_0"] = result.tally.bits1To0;
    figures["data_line_flips"] = result.tally.dataLines;
    figures["spare_line_flips"] = result.tally.spareLines;
    figures["suspect_lines"] = result.verdict.lines;
    figures["bad_in_one_only"] = result.badInOneOnly;
    return compared;
}

CommandResult Merge(const CommandContext& context)
{
    const Options& options = context.options;
    MergeRequest request{options.inputs, options.output, std::string("marrowfen-cli ") + MARROWFEN_VERSION,
                         LibraryPath(options)};
    ProgressLine progress(context.progress, context.terminal, "merge",
                          request.inputs.empty() ? 0 : SectorsOfFile(request.inputs.front()));
    SectorSteps steps(progress);
    MergeResult result;
    try {
        // Too few reads are refused by the merge itself, in its own words, before a scheme.
        if (options.ecc && request.inputs.size() >= kMinimumMergeReads)
            request.scheme = MergeScheme(options);
        // A BadInput thrown by MergeScheme is not caught here and passes straight to the caller.
        result = MergeDumps(request, std::ref(steps));
    } catch (const DumpInputError& error) {
        throw BadInput(error.what());
    }
    progress.Finish();

    // A dump without the manifest it should have is a run that ended with a problem.
    CommandResult merged{result.manifestWarning.empty() ? kSuccess : kProblemFound, MergeReport(request, result)};
    // The status comes from the manifest warning alone; disagreeing sectors or tied bits still
    // give kSuccess.
    merged.stopped = result.stopped;
    Json& figures = merged.figures;
    figures["reads"] = result.reads;
    figures["disagreeing_sectors"] = result.disagreeingSectors;
    figures["tied_bits"] = result.tiedBits;
    // ECC figures appear only when a scheme was set, that is with --ecc and enough reads.
    if (request.scheme)
        figures["ecc"] = DecodedFigures(request, result);
    return merged;
}

}  // namespace kest::cli
