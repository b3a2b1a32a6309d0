// Correction of a raw dump, step by step, by a known scheme. A page that is all 0xFF,
// data and spare, was never written and carries no code; a sector marked bad is passed
// through untouched and listed. The dump is streamed through buffers of a fixed size, so
// a chip of any size corrects in the same few MiB.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dump/ecc/EccScheme.h"

namespace kest::ecc {

// A step beyond the code's strength: where it lies in the dump.
struct StepPlace {
    std::uint64_t page = 0;  // of the dump, from 0
    std::uint32_t step = 0;  // within its page, from 0

    bool operator==(const StepPlace&) const = default;
};

// The uncorrectable steps the result lists one by one; the count goes on past it.
inline constexpr std::size_t kListedUncorrectable = 10000;

// What correction found, in one page, one sector or the whole dump.
struct EccTally {
    std::uint64_t pages = 0;
    std::uint64_t erasedPages = 0;
    std::uint64_t stepsClean = 0;
    std::uint64_t stepsCorrected = 0;
    std::uint64_t bitsCorrected = 0;
    std::uint64_t stepsUncorrectable = 0;

    void Add(const EccTally& other);
};

// True when the page, data and spare, is all 0xFF.
bool IsErasedPage(const std::uint8_t* page);

// Corrects one raw page in place; tells `uncorrectable` the index of every step it leaves
// as read.
EccTally CorrectPage(const Scheme& scheme, const StepCode& code, std::uint8_t* page,
                     const std::function<void(std::uint32_t step)>& uncorrectable = {});

// Copies the data bytes of a raw page, step by step, into `out` (PageDataBytes).
void PageData(const Scheme& scheme, const std::uint8_t* page, std::uint8_t* out);

struct CorrectRequest {
    std::string input;
    std::string output;  // empty: nothing is written, the dump is only checked
    Scheme scheme;
    bool dataOnly = false;  // OUT holds the data bytes of every page, not the raw layout
    std::string program = {};  // what OUT.json names as its maker: "marrowfen-cli 1.42"
    std::string libraryFile = {};  // the driver library in use, never written over; empty: none
};

struct CorrectResult {
    EccTally tally;
    std::vector<std::uint32_t> badSectors;  // of the dump, from 0
    std::vector<StepPlace> uncorrectable;   // the first kListedUncorrectable
    std::uint32_t sectors = 0;
    std::string manifestWarning;  // why OUT has no manifest; empty when it has one or is data only
    bool stopped = false;
};

// Told after every sector: its index, what correction found in it, whether it is bad.
using SectorSink = std::function<void(std::uint32_t sector, const EccTally& tally, bool bad)>;
// Told the bytes done so far and in all; answers false to stop.
using CorrectProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Writes OUT.part, renames it to OUT once complete, then (raw layout) OUT.json. A
// stopped or failed run removes OUT.part and leaves an existing OUT as it was. Raises
// DumpInputError (EccSchemeError for the scheme) before anything is written when the
// input is unusable, the scheme does not fit, or OUT is an input, a link, no regular
// file, the log or the driver library; KestruneError when a file cannot be read,
// written or renamed.
CorrectResult CorrectDump(const CorrectRequest& request, const CorrectProgress& progress = {},
                          const SectorSink& sectors = {});

// Raises DumpInputError when OUT (or a file of its family) would replace one of the
// inputs, the log or the driver library, or is a link or no regular file.
void RefuseEccOutput(const std::string& output, const std::vector<std::string>& inputs,
                     const std::string& libraryFile);

}  // namespace kest::ecc
