// Several reads of one worn chip made into one dump: every bit takes the value most of
// the reads hold. Where the reads split evenly (an even number of reads) the bit has no
// majority; it is reported and keeps the value of the first read. Needs no programmer;
// the reads are streamed through small buffers, so any size merges in the same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dump/ecc/EccCorrect.h"

namespace kest {

// Fewer reads than this have no majority to speak of: two reads that differ do not say
// which one is right.
inline constexpr std::size_t kMinimumMergeReads = 3;

// A bit without majority: where it lies in the files.
struct TiedBit {
    std::uint32_t sector = 0;  // of the files, from 0
    std::uint32_t offset = 0;  // byte within the sector
    int bit = 0;               // 0 to 7

    bool operator==(const TiedBit&) const = default;
};

// Told the byte offset (within the bytes merged) and bit of every tie.
using TieSink = std::function<void(std::size_t offset, int bit)>;

// Writes into `out` the majority of `reads` (each `length` bytes); answers whether any
// read differs from the first anywhere. Ties take the first read's value.
bool MajorityOf(const std::vector<const std::uint8_t*>& reads, std::size_t length, std::uint8_t* out,
                const TieSink& tie);

struct MergeRequest {
    std::vector<std::string> inputs;  // the first decides ties
    std::string output;
    std::string program;  // what the manifest names as its maker: "marrowfen-cli 1.42"
    std::string libraryFile;  // the driver library in use, never written over; empty: none
    // With a scheme, every read's steps are corrected within the code's strength before
    // the vote, so that reads which differ only by flips the code corrects agree; a step
    // beyond it goes to the vote as read. None: the plain bitwise vote.
    std::optional<ecc::Scheme> scheme = std::nullopt;
};

// The ties the result lists one by one; the count goes on past it.
inline constexpr std::size_t kListedTies = 1000;

struct MergeResult {
    std::uint32_t reads = 0;
    std::uint32_t sectors = 0;
    std::vector<std::uint32_t> disagreeingSectors;
    std::uint64_t tiedBits = 0;
    std::vector<TiedBit> ties;  // the first kListedTies
    std::string manifestWarning;  // why OUT has no manifest; empty when it has one
    // With a scheme: what decoding found in each read, in the order of the reads. Sectors
    // a read marks bad are not decoded.
    std::vector<ecc::EccTally> decoded;
    bool stopped = false;
};

// Told the bytes of each read done so far and in all, after every chunk; answers false
// to stop the merge there.
using MergeProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Writes OUT.part, renames it to OUT once complete (the manifest of an earlier OUT gone
// first), then writes OUT.json. A stopped or failed merge removes OUT.part and leaves an
// existing OUT as it was. Raises DumpInputError before anything is written when there
// are fewer than three reads, one is missing, unusable or no whole number of sectors, one
// is given twice, their sizes, flashes, chips or ranges differ, a file OUT writes is one
// of them or its manifest, OUT.part is a read that did not finish, or the scheme does
// not fit (EccSchemeError); KestruneError when
// a file cannot be read, created, written or renamed.
MergeResult MergeDumps(const MergeRequest& request, const MergeProgress& progress = {});

}  // namespace kest
