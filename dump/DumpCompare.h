// Two dumps of the same chip side by side: which sectors are equal, which differ and in
// which direction, which carry the bad-block mark in one file only, and on which data
// lines (bit 0 to bit 7 of every byte) the flipped bits sit. A line that carries most
// of the flips points at a contact, not at worn cells. Needs no programmer; both files
// are streamed through small buffers, so any size compares in the same memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kest {

// Flipped bits per data line, bit 0 first.
using LineCounts = std::array<std::uint64_t, 8>;

// The bits two runs of bytes differ in. A bit that is 0 in the first and 1 in the
// second counts as 0->1.
struct BitTally {
    std::uint64_t bits0To1 = 0;
    std::uint64_t bits1To0 = 0;
    LineCounts dataLines{};
    LineCounts spareLines{};

    std::uint64_t Bits() const { return bits0To1 + bits1To0; }
};

// Adds the differences of two runs of whole pages, `length` bytes each, to `tally`.
void TallyPages(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, BitTally& tally);

// The lines the flips point at; empty when they do not point at any. Fewer flips than
// kVerdictMinimumFlips tell nothing. One line is named when it carries at least
// kOneLinePercent of the flips; two are named when together they carry at least
// kTwoLinesPercent and the second alone at least kSecondLinePercent. Flips spread by
// chance put about 12.5 % on each line and name none.
inline constexpr std::uint64_t kVerdictMinimumFlips = 32;
inline constexpr unsigned kOneLinePercent = 50;
inline constexpr unsigned kTwoLinesPercent = 60;
inline constexpr unsigned kSecondLinePercent = 20;

struct LineVerdict {
    std::vector<int> lines;  // in order of their share, the largest first
    unsigned percent = 0;    // of all flipped bits, on the named lines together, rounded down
};

// Judges data and spare flips together: the same eight wires carry both.
LineVerdict JudgeDataLines(const LineCounts& data, const LineCounts& spare);
// "87 % of the differing bits are on data line 3 (IO3): check that line's contact." or
// its two-line form; empty when the verdict names no line.
std::string VerdictText(const LineVerdict& verdict);

struct SectorDifference {
    std::uint32_t sector = 0;  // of the files, from 0
    std::uint64_t bits0To1 = 0;
    std::uint64_t bits1To0 = 0;

    std::uint64_t Bits() const { return bits0To1 + bits1To0; }
};

struct CompareResult {
    std::uint32_t sectors = 0;  // compared, a last one cut short included
    // Sectors bad in one file only are listed there and not among the differing ones:
    // the content of a bad block says nothing about either read.
    std::vector<SectorDifference> differing;
    std::vector<std::uint32_t> badInOneOnly;
    BitTally tally;
    LineVerdict verdict;
    bool stopped = false;

    // Only a compare that went through both files may call them equal.
    bool Equal() const { return !stopped && differing.empty() && badInOneOnly.empty(); }
    std::vector<std::uint32_t> DifferingSectors() const;
};

// Told the bytes of each file done so far and in all, after every chunk; answers false
// to stop the compare there.
using CompareProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Raises DumpInputError when a file is missing, no whole number of pages, its manifest
// is unusable, or the two differ in size; KestruneError when a read fails.
CompareResult CompareDumps(const std::string& a, const std::string& b, const CompareProgress& progress = {});

}  // namespace kest
