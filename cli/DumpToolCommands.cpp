// compare and merge: two or more dumps side by side. No programmer, no session.

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "cli/StopSignal.h"
#include "dump/DumpCompare.h"
#include "dump/DumpInput.h"
#include "dump/DumpMerge.h"
#include "flash/Geometry.h"

namespace kest::cli {

namespace {

// Messages name this many sectors or bits at most; the JSON lists every sector.
constexpr std::size_t kNamed = 10;

// Steps the bar by the sectors that the bytes done complete.
class SectorSteps {
public:
    explicit SectorSteps(ProgressLine& progress) : progress_(progress) {}
    bool operator()(std::uint64_t done, std::uint64_t total)
    {
        const auto sectors = static_cast<std::uint32_t>(done == total ? (done + SectorSize - 1) / SectorSize
                                                                       : done / SectorSize);
        for (; shown_ < sectors; ++shown_)
            progress_.Step();
        return !StopSignalled();
    }

private:
    ProgressLine& progress_;
    std::uint32_t shown_ = 0;
};

// "5, 9, 700" or "5, 9, ... and 40 more".
std::string SectorList(const std::vector<std::uint32_t>& sectors)
{
    std::string text;
    for (std::size_t index = 0; index < sectors.size() && index < kNamed; ++index)
        text += (index == 0 ? "" : ", ") + std::to_string(sectors[index]);
    if (sectors.size() > kNamed)
        text += " and " + std::to_string(sectors.size() - kNamed) + " more";
    return text;
}

std::string CompareLine(const std::string& a, const std::string& b, const CompareResult& result)
{
    if (result.stopped)
        return "Compare stopped after " + std::to_string(result.sectors) + " sector/s.";
    if (result.Equal())
        return a + " and " + b + " are equal: " + std::to_string(result.sectors) + " sector/s.";
    std::string line = a + " and " + b + " differ";
    if (!result.differing.empty())
        line += " in " + std::to_string(result.differing.size()) + " of " + std::to_string(result.sectors) +
                " sector/s (" + SectorList(result.DifferingSectors()) + "): " +
                std::to_string(result.tally.bits0To1) + " bit/s 0->1, " + std::to_string(result.tally.bits1To0) +
                " bit/s 1->0";
    if (!result.badInOneOnly.empty())
        line += std::string(result.differing.empty() ? "" : ";") + " " + std::to_string(result.badInOneOnly.size()) +
                " sector/s bad in one file only (" + SectorList(result.badInOneOnly) + ")";
    line += ".";
    const std::string verdict = VerdictText(result.verdict);
    if (!verdict.empty())
        line += " " + verdict;
    return line;
}

std::string TieList(const MergeResult& result)
{
    std::string text;
    for (std::size_t index = 0; index < result.ties.size() && index < kNamed; ++index) {
        const TiedBit& tie = result.ties[index];
        text += std::string(index == 0 ? "" : ", ") + "sector " + std::to_string(tie.sector) + " offset " +
                std::to_string(tie.offset) + " bit " + std::to_string(tie.bit);
    }
    if (result.tiedBits > kNamed)
        text += " and " + std::to_string(result.tiedBits - kNamed) + " more";
    return text;
}

std::string MergeLine(const MergeRequest& request, const MergeResult& result)
{
    if (result.stopped)
        return "Merge stopped; " + request.output + " has not been made.";
    std::string line = "Dump " + request.output + " written: the majority of " + std::to_string(result.reads) +
                       " reads over " + std::to_string(result.sectors) + " sector/s; ";
    line += result.disagreeingSectors.empty()
                ? std::string("every read agreed")
                : std::to_string(result.disagreeingSectors.size()) + " sector/s where the reads disagreed (" +
                      SectorList(result.disagreeingSectors) + ")";
    if (result.tiedBits > 0)
        line += "; " + std::to_string(result.tiedBits) + " bit/s without majority took the value of " +
                request.inputs.front() + " (" + TieList(result) + ")";
    line += ".";
    if (!result.manifestWarning.empty())
        line += " " + WithFullStop(result.manifestWarning) + " " + request.output + " has no manifest.";
    return line;
}

}  // namespace

CommandResult Compare(const CommandContext& context)
{
    const Options& options = context.options;
    const std::string& a = options.inputs.at(0);
    const std::string& b = options.inputs.at(1);
    ProgressLine progress(context.progress, context.terminal, "compare", SectorsOfFile(a));
    SectorSteps steps(progress);
    CompareResult result;
    try {
        result = CompareDumps(a, b, std::ref(steps));
    } catch (const DumpInputError& error) {
        throw BadInput(error.what());
    }
    progress.Finish();

    CommandResult compared{result.Equal() ? kSuccess : kProblemFound, CompareLine(a, b, result)};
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
    MergeRequest request{options.inputs, options.output, std::string("marrowfen-cli ") + MARROWFEN_VERSION};
    ProgressLine progress(context.progress, context.terminal, "merge",
                          request.inputs.empty() ? 0 : SectorsOfFile(request.inputs.front()));
    SectorSteps steps(progress);
    MergeResult result;
    try {
        result = MergeDumps(request, std::ref(steps));
    } catch (const DumpInputError& error) {
        throw BadInput(error.what());
    }
    progress.Finish();

    CommandResult merged{kSuccess, MergeLine(request, result)};
    merged.stopped = result.stopped;
    Json& figures = merged.figures;
    figures["reads"] = result.reads;
    figures["disagreeing_sectors"] = result.disagreeingSectors;
    figures["tied_bits"] = result.tiedBits;
    return merged;
}

}  // namespace kest::cli
