/*
 * Compares two dump files sector by sector, counting the bits flipped in each direction and, per
 * data line, the flips in the data and spare part of each page. CompareDumps checks both inputs,
 * streams equal chunks of each, and hands each differing sector to TallyPages, which splits every
 * page into its data and spare parts for TallyWords. The summed line counts then go to
 * JudgeDataLines, whose verdict VerdictText words.
 */
#include "dump/DumpCompare.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "base/Geometry.h"
#include "dump/DumpInput.h"

namespace kest {

namespace {

// One sector per read: both buffers stay in the processor's cache between the read and
// the compare, which keeps the compare at the speed of the copy out of the page cache.
constexpr std::size_t kCompareChunkBytes = SectorSize;

// Bit 0 of each of the eight bytes in a word; shifted left by n it picks bit n of every byte, e.g.
// n = 3 gives 0x0808080808080808.
constexpr std::uint64_t kLineMask = 0x0101010101010101ULL;

// Words of 8 bytes hold 8 bytes of one part of a page: 2048 and 64 are multiples of 8.
void TallyWords(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, BitTally& tally, LineCounts& lines)
{
    for (std::size_t at = 0; at < length; at += 8) {
        const std::uint64_t wordA = LoadWord(a + at);
        const std::uint64_t wordB = LoadWord(b + at);
        const std::uint64_t flipped = wordA ^ wordB;
        if (flipped == 0)
            continue;
        // A flipped bit set in B was 0 in A, so this counts 0->1; one set in A counts 1->0.
        tally.bits0To1 += static_cast<std::uint64_t>(std::popcount(flipped & wordB));
        tally.bits1To0 += static_cast<std::uint64_t>(std::popcount(flipped & wordA));
        for (int line = 0; line < 8; ++line)
            lines[line] += static_cast<std::uint64_t>(std::popcount(flipped & (kLineMask << line)));
    }
}

unsigned PercentOf(std::uint64_t part, std::uint64_t whole)
{
    return static_cast<unsigned>(part * 100 / whole);
}

std::string LineName(int line)
{
    return std::to_string(line) + " (IO" + std::to_string(line) + ")";
}

void CheckSameSize(const DumpInput& a, const DumpInput& b)
{
    if (a.size != b.size)
        throw DumpInputError("The files " + a.name + " (" + std::to_string(a.size) + " bytes) and " + b.name + " (" +
                             std::to_string(b.size) + " bytes) differ in size");
}

}  // namespace

void TallyPages(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, BitTally& tally)
{
    // Only whole pages are tallied; bytes after the last whole page add nothing.
    for (std::size_t page = 0; page + PageSize <= length; page += PageSize) {
        TallyWords(a + page, b + page, PageDataBytes, tally, tally.dataLines);
        TallyWords(a + page + PageDataBytes, b + page + PageDataBytes, PageSpareBytes, tally, tally.spareLines);
    }
}

LineVerdict JudgeDataLines(const LineCounts& data, const LineCounts& spare)
{
    LineCounts flips{};
    for (std::size_t line = 0; line < flips.size(); ++line)
        flips[line] = data[line] + spare[line];
    const std::uint64_t total = std::accumulate(flips.begin(), flips.end(), std::uint64_t{0});
    // Below the minimum, e.g. 20 flips, no verdict is given, which also keeps PercentOf from
    // dividing by zero.
    if (total < kVerdictMinimumFlips)
        return {};
    std::array<int, 8> order{};
    std::iota(order.begin(), order.end(), 0);
    // The lower line first among equals, so that the verdict does not depend on the sort.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return flips[x] > flips[y]; });
    const std::uint64_t first = flips[order[0]];
    const std::uint64_t second = flips[order[1]];
    // Two lines are tried before one. Example: flips of 45 and 25 with the other six sharing 30,
    // total 100: the second has 25 % and the pair 70 %, so both lines are named at 70 %. With 55
    // and 10 and the other six sharing 35, the second falls short of 20 % and the first alone is
    // named at 55 %.
    if (PercentOf(second, total) >= kSecondLinePercent && PercentOf(first + second, total) >= kTwoLinesPercent)
        return {{order[0], order[1]}, PercentOf(first + second, total)};
    if (PercentOf(first, total) >= kOneLinePercent)
        return {{order[0]}, PercentOf(first, total)};
    return {};
}

std::string VerdictText(const LineVerdict& verdict)
{
    const std::string start = std::to_string(verdict.percent) + " % of the differing bits are on ";
    if (verdict.lines.size() == 1)
        return start + "data line " + LineName(verdict.lines[0]) + ": check that line's contact.";
    if (verdict.lines.size() == 2)
        return start + "data lines " + LineName(verdict.lines[0]) + " and " + LineName(verdict.lines[1]) +
               ": check those lines' contacts.";
    return {};
}

std::vector<std::uint32_t> CompareResult::DifferingSectors() const
{
    std::vector<std::uint32_t> sectors;
    sectors.reserve(differing.size());
    for (const SectorDifference& difference : differing)
        sectors.push_back(difference.sector);
    return sectors;
}

CompareResult CompareDumps(const std::string& a, const std::string& b, const CompareProgress& progress)
{
    const DumpInput inputA = CheckDumpInput(a);
    const DumpInput inputB = CheckDumpInput(b);
    CheckSameSize(inputA, inputB);
    std::ifstream fileA = OpenDumpStream(a);
    std::ifstream fileB = OpenDumpStream(b);

    CompareResult result;
    std::vector<std::uint8_t> chunkA(kCompareChunkBytes);
    std::vector<std::uint8_t> chunkB(kCompareChunkBytes);
    const std::uint64_t size = inputA.size;
    std::uint64_t done = 0;
    while (done < size) {
        // The last chunk may be shorter than a sector; it is then compared as a cut-short sector.
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunkBytes, size - done));
        ReadDumpBytes(fileA, a, done, chunkA.data(), length);
        ReadDumpBytes(fileB, b, done, chunkB.data(), length);
        for (std::size_t at = 0; at < length; at += SectorSize) {
            // Sectors are numbered from 0 across the whole file by post-incrementing the count,
            // which also ends up holding the number compared.
            const std::uint32_t sector = result.sectors++;
            const std::size_t sectorLength = std::min<std::size_t>(SectorSize, length - at);
            const std::uint8_t* sectorA = chunkA.data() + at;
            const std::uint8_t* sectorB = chunkB.data() + at;
            // A sector bad in one file only is listed and skipped; one bad in both is compared
            // like any other.
            if (inputA.IsBad(sector, sectorA) != inputB.IsBad(sector, sectorB)) {
                result.badInOneOnly.push_back(sector);
                continue;
            }
            if (std::memcmp(sectorA, sectorB, sectorLength) == 0)
                continue;
            BitTally sectorTally;
            TallyPages(sectorA, sectorB, sectorLength, sectorTally);
            result.differing.push_back({sector, sectorTally.bits0To1, sectorTally.bits1To0});
            result.tally.bits0To1 += sectorTally.bits0To1;
            result.tally.bits1To0 += sectorTally.bits1To0;
            for (std::size_t line = 0; line < 8; ++line) {
                result.tally.dataLines[line] += sectorTally.dataLines[line];
                result.tally.spareLines[line] += sectorTally.spareLines[line];
            }
        }
        done += length;
        // A false answer on the last chunk does not count as stopped, since both files were then
        // read whole.
        if (progress && !progress(done, size) && done < size) {
            result.stopped = true;
            break;
        }
    }
    // The verdict is judged even after a stop, on the flips counted so far.
    result.verdict = JudgeDataLines(result.tally.dataLines, result.tally.spareLines);
    return result;
}

}  // namespace kest
