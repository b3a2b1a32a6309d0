// Merge with decoding: each read's steps corrected before the vote. Reads of a worn chip
// that differ only by flips the code corrects make the clean dump; a step beyond the code
// goes to the vote as read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EccDumpFixture.h"
#include "SimFolder.h"
#include "dump/DumpMerge.h"

namespace kest::ecc::test {
namespace {

namespace fs = std::filesystem;
using kest::test::ReadFile;
using kest::test::SimFolder;
using kest::test::WriteBytes;

// A step's damage in one read; the same seed flips the same bits in every read given it.
struct StepFlips {
    std::size_t read;
    std::uint64_t page;
    std::uint32_t step;
    std::uint32_t count;  // 0: t, else this many
    std::uint32_t seed;
};

struct MergeCase {
    const char* name;
    std::vector<StepFlips> flips;
    bool mergesClean;                    // with decoding
    bool plainMergesClean;               // the plain vote over the same reads
    std::vector<std::uint64_t> uncorrectable;  // per read
    std::vector<std::uint32_t> disagreeing;    // sectors, after decoding
};

const std::vector<MergeCase> kMergeCases = {
    {"every read with flips of its own", {{0, 0, 0, 0, 1}, {1, 2, 1, 1, 2}, {2, 140, 3, 0, 3}}, true, true, {0, 0, 0}, {}},
    {"a correctable flip two reads share outvotes the clean read without decoding",
     {{0, 6, 2, 0, 4}, {1, 6, 2, 0, 4}},
     true,
     false,
     {0, 0, 0},
     {}},
    {"an uncorrectable step in one read goes to the vote and loses", {{0, 9, 0, 99, 5}, {1, 9, 0, 0, 6}}, true, true,
     {1, 0, 0}, {0}},
    {"an uncorrectable step two reads share stays as they read it", {{0, 130, 1, 99, 7}, {1, 130, 1, 99, 7}}, false,
     false, {1, 1, 0}, {2}},
};

// The two codes the cases run under: BCH in the spare and Hamming between the data.
const std::vector<Scheme> kMergeSchemes = {
    BchScheme(13, 4, 512, Layout::Spare, 2),
    HammingScheme(512, HammingOrder::SmartMedia, Layout::Interleaved, 512),
};

Bytes MergeCleanDump(const Scheme& scheme)
{
    DumpPlan plan;
    plan.scheme = scheme;
    plan.sectors = 3;
    plan.badSectors = {1};
    plan.erasedPages = {4};
    return BuildDump(plan);
}

MergeResult MergeReads(const std::vector<std::string>& reads, const std::string& out, std::optional<Scheme> scheme)
{
    MergeRequest request{reads, out, "test", {}};
    request.scheme = scheme;
    return MergeDumps(request);
}

TEST(MergeWithEcc, DecodesEveryReadBeforeTheVote)
{
    for (const Scheme& scheme : kMergeSchemes) {
        for (const MergeCase& c : kMergeCases) {
            SCOPED_TRACE(DescribeScheme(scheme) + ": " + c.name);
            SimFolder folder;
            const Bytes clean = MergeCleanDump(scheme);
            std::vector<Bytes> reads(3, clean);
            std::vector<std::uint64_t> corrected(3, 0);
            for (const StepFlips& flips : c.flips) {
                const std::uint32_t count = flips.count == 0 ? scheme.t : flips.count == 99 ? scheme.t + 1 : flips.count;
                BitFlipper(flips.seed).FlipStep(reads[flips.read], scheme, flips.page, flips.step, count);
                if (flips.count != 99)
                    ++corrected[flips.read];
            }
            const std::vector<std::string> names = {"r0.bin", "r1.bin", "r2.bin"};
            for (std::size_t read = 0; read < 3; ++read)
                WriteBytes(names[read], reads[read]);

            const MergeResult decoded = MergeReads(names, "m.bin", scheme);
            const std::string merged = ReadFile("m.bin");
            EXPECT_EQ(merged == std::string(clean.begin(), clean.end()), c.mergesClean);
            ASSERT_EQ(decoded.decoded.size(), 3U);
            for (std::size_t read = 0; read < 3; ++read) {
                EXPECT_EQ(decoded.decoded[read].stepsCorrected, corrected[read]) << read;
                EXPECT_EQ(decoded.decoded[read].stepsUncorrectable, c.uncorrectable[read]) << read;
                // The bad sector is not decoded: two good sectors of 64 pages, one erased.
                EXPECT_EQ(decoded.decoded[read].pages, 128U);
                EXPECT_EQ(decoded.decoded[read].erasedPages, 1U);
            }
            EXPECT_EQ(decoded.disagreeingSectors, c.disagreeing);

            const MergeResult plain = MergeReads(names, "p.bin", std::nullopt);
            const std::string plainMerged = ReadFile("p.bin");
            EXPECT_EQ(plainMerged == std::string(clean.begin(), clean.end()), c.plainMergesClean);
            EXPECT_TRUE(plain.decoded.empty());
        }
    }
}

TEST(MergeWithEcc, ASchemeThatDoesNotFitWritesNothing)
{
    SimFolder folder;
    Scheme scheme = BchScheme(13, 8, 512, Layout::Spare, 2);
    const Bytes clean = MergeCleanDump(scheme);
    for (const char* name : {"r0.bin", "r1.bin", "r2.bin"})
        WriteBytes(name, clean);
    scheme.eccOffset = 20;  // 4 steps of 13 bytes from byte 20 run past the 64 spare bytes
    EXPECT_THROW(MergeReads({"r0.bin", "r1.bin", "r2.bin"}, "m.bin", scheme), EccSchemeError);
    EXPECT_FALSE(fs::exists("m.bin"));
    EXPECT_FALSE(fs::exists("m.bin.part"));
}

}  // namespace
}  // namespace kest::ecc::test
