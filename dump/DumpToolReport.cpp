/*
 * Builds the one-line reports for a compare and a merge from their result structs. The shared
 * helpers name at most kNamed sectors or tied bits and then add a count of the rest. DecodedText
 * adds one clause per read, but only when the merge ran with an ECC scheme and returned one tally
 * per input. MergeReport joins its clauses in a fixed order: disagreements, ties, decoding and the
 * manifest warning.
 */
#include "dump/DumpToolReport.h"

#include "driver/KestruneError.h"
#include "dump/ecc/EccScheme.h"

namespace kest {

namespace {

// Messages name this many sectors or bits at most; the JSON lists every sector.
constexpr std::size_t kNamed = 10;

// "5, 9, 700" or "5, 9, ... and 40 more".
std::string SectorList(const std::vector<std::uint32_t>& sectors)
{
    std::string text;
    // Stops at kNamed entries, so 12 sectors give ten numbers and then " and 2 more".
    for (std::size_t index = 0; index < sectors.size() && index < kNamed; ++index)
        text += (index == 0 ? "" : ", ") + std::to_string(sectors[index]);
    if (sectors.size() > kNamed)
        text += " and " + std::to_string(sectors.size() - kNamed) + " more";
    return text;
}

// Counts the rest from tiedBits rather than ties.size(), because ties holds only the first
// kListedTies. For example, 1500 tied bits give ten named ties and " and 1490 more".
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

// " Each read was decoded before the vote (BCH t=8 ...): a.bin 3 step/s corrected (3
// bit/s), 0 uncorrectable; ..." or nothing for the plain vote.
std::string DecodedText(const MergeRequest& request, const MergeResult& result)
{
    // With no scheme, or with tallies that do not pair one to one with the inputs, the clause is
    // left out. This keeps each input name matched with its tally by index.
    if (!request.scheme || result.decoded.size() != request.inputs.size())
        return {};
    std::string text = " Each read was decoded before the vote (" + ecc::DescribeScheme(*request.scheme) + "): ";
    // Summed over all reads, it only decides whether the closing sentence about uncorrectable
    // steps is added.
    std::uint64_t uncorrectable = 0;
    for (std::size_t read = 0; read < result.decoded.size(); ++read) {
        const ecc::EccTally& tally = result.decoded[read];
        uncorrectable += tally.stepsUncorrectable;
        text += (read == 0 ? "" : "; ") + request.inputs[read] + " " + std::to_string(tally.stepsCorrected) +
                " step/s corrected (" + std::to_string(tally.bitsCorrected) + " bit/s), " +
                std::to_string(tally.stepsUncorrectable) + " uncorrectable";
    }
    text += ".";
    if (uncorrectable > 0)
        text += " The uncorrectable steps went to the vote as read.";
    return text;
}

}  // namespace

std::string CompareReport(const std::string& a, const std::string& b, const CompareResult& result)
{
    // Checked first, because a stopped compare's counts cover only the sectors reached so far.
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
    // When no sector differs, the bad-in-one-only clause follows "differ" after a colon. Otherwise
    // it is joined to the differing clause with a semicolon.
    if (!result.badInOneOnly.empty() && result.differing.empty())
        line += ": " + std::to_string(result.badInOneOnly.size()) + " of " + std::to_string(result.sectors) +
                " sector/s bad in one file only (" + SectorList(result.badInOneOnly) + ")";
    else if (!result.badInOneOnly.empty())
        line += "; " + std::to_string(result.badInOneOnly.size()) + " sector/s bad in one file only (" +
                SectorList(result.badInOneOnly) + ")";
    line += ".";
    const std::string verdict = VerdictText(result.verdict);
    // The verdict is added only when VerdictText has something to say for this result.
    if (!verdict.empty())
        line += " " + verdict;
    return line;
}

std::string MergeReport(const MergeRequest& request, const MergeResult& result)
{
    // A stopped merge reports nothing else, since no output was produced.
    if (result.stopped)
        return "Merge stopped; " + request.output + " has not been made.";
    std::string line = "Dump " + request.output + " written: the majority of " + std::to_string(result.reads) +
                       " reads over " + std::to_string(result.sectors) + " sector/s; ";
    line += result.disagreeingSectors.empty()
                ? std::string("every read agreed")
                : std::to_string(result.disagreeingSectors.size()) + " sector/s where the reads disagreed (" +
                      SectorList(result.disagreeingSectors) + ")";
    // Ties are attributed to the first input, because that read decides them.
    if (result.tiedBits > 0)
        line += "; " + std::to_string(result.tiedBits) + " bit/s without majority took the value of " +
                request.inputs.front() + " (" + TieList(result) + ")";
    line += "." + DecodedText(request, result);
    // The warning comes last, after the decoding clause, and tells why the output lacks its
    // manifest.
    if (!result.manifestWarning.empty())
        line += " " + WithFullStop(result.manifestWarning) + " " + request.output + " has no manifest.";
    return line;
}

}  // namespace kest
