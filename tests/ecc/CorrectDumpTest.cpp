// Correction of whole dumps: every family and layout, erased pages, written pages of
// 0xFF, bad sectors, flips within t, just past it and far past it, flips in the ECC
// itself; the output made as every dump is; bad input refused before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "EccDumpFixture.h"
#include "SimFolder.h"
#include "base/LogFile.h"
#include "dump/DumpManifest.h"
#include "dump/ecc/EccCorrect.h"

namespace kest::ecc::test {
namespace {

namespace fs = std::filesystem;
using kest::test::ReadFile;
using kest::test::SimFolder;
using kest::test::WriteBytes;

// Reads the whole file as text and copies its characters into bytes.
Bytes ReadBytes(const std::string& name)
{
    const std::string text = ReadFile(name);
    return Bytes(text.begin(), text.end());
}

// The schemes every correction and detection test runs over.
const std::vector<Scheme> kSchemes = {
    HammingScheme(256, HammingOrder::SmartMedia, Layout::Spare, 40),
    HammingScheme(512, HammingOrder::Swapped, Layout::Spare, 2),
    HammingScheme(512, HammingOrder::SmartMedia, Layout::Interleaved, 512),
    BchScheme(13, 1, 512, Layout::Spare, 8),
    BchScheme(13, 4, 512, Layout::Spare, 2),
    BchScheme(13, 8, 512, Layout::Spare, 12),
    BchScheme(13, 8, 512, Layout::Interleaved, 512),
    BchScheme(14, 8, 1024, Layout::Spare, 30),
    BchScheme(14, 18, 1024, Layout::Interleaved, 1024),
};

// Pages of the plan's first sector with something of interest, the rest random data.
DumpPlan PlanFor(const Scheme& scheme)
{
    // Plans three sectors with sector 1 bad, pages 3, 4 and 130 erased, and page 5 written with
    // 0xFF. The seed mixes t, step size and ECC offset, so each scheme gets its own data.
    DumpPlan plan;
    plan.scheme = scheme;
    plan.sectors = 3;
    plan.seed = scheme.t * 31 + scheme.stepBytes + scheme.eccOffset;
    plan.badSectors = {1};
    plan.erasedPages = {3, 4, 130};
    plan.onesPages = {5};
    return plan;
}

// Describes one act of damage: a flip count in one step of one page, eccOnly confining the flips
// to the ECC, and beyondT marking counts past t.
struct Damage {
    std::uint64_t page;
    std::uint32_t step;
    std::uint32_t flips;
    bool eccOnly;
    bool beyondT;
};

std::vector<Damage> DamageFor(const Scheme& scheme)
{
    // The last step of the page, so damage reaches both ends of a page.
    const std::uint32_t last = scheme.StepsPerPage() - 1;
    return {
        {0, 0, scheme.t, false, false},          // exactly t
        {2, last, 1, false, false},              // one flip
        {5, 1, scheme.t, false, false},          // a written page of 0xFF data
        {7, 0, std::min<std::uint32_t>(scheme.t, (scheme.eccBytes - 1) * 8), true, false},  // in the ECC itself
        {150, last, scheme.t, false, false},     // the third sector, past the bad one
        {9, last, scheme.t + 1, false, true},
        {10, 0, scheme.t + 3, false, true},
    };
}

// Corrupts a built dump with every entry of DamageFor, corrects it, then checks the tallies, the
// output bytes, the manifest and a data-only run.
TEST(CorrectDump, GivesTheCleanDumpBackWithinTAndListsWhatIsBeyond)
{
    for (const Scheme& scheme : kSchemes) {
        SCOPED_TRACE(DescribeScheme(scheme));
        SimFolder folder;
        const DumpPlan plan = PlanFor(scheme);
        const Bytes clean = BuildDump(plan);
        Bytes read = clean;
        BitFlipper flipper(plan.seed);
        std::uint64_t flipped = 0;
        for (const Damage& damage : DamageFor(scheme)) {
            flipper.FlipStep(read, scheme, damage.page, damage.step, damage.flips, damage.eccOnly);
            // Only damage within t adds to the bits expected corrected, since beyond-t steps may
            // be listed or miscorrected.
            flipped += damage.beyondT ? 0 : damage.flips;
        }
        WriteBytes("read.bin", read);

        // The fourth field is false here, giving a full dump with a manifest. The run below passes
        // true for data alone.
        const CorrectResult result = CorrectDump({"read.bin", "clean.bin", scheme, false, "test", ""});
        const Bytes out = ReadBytes("clean.bin");
        ASSERT_EQ(out.size(), clean.size());
        EXPECT_EQ(result.badSectors, std::vector<std::uint32_t>{1});
        // The bad sector's pages are not counted, so only two sectors' pages are.
        EXPECT_EQ(result.tally.pages, 2U * PagesPerSector);
        EXPECT_EQ(result.tally.erasedPages, 3U);
        // Erased pages carry no steps to decode. Every step of the other pages must be counted as
        // clean, corrected or uncorrectable, so the three counts sum to the total.
        const std::uint64_t steps = (2U * PagesPerSector - 3) * scheme.StepsPerPage();
        EXPECT_EQ(result.tally.stepsClean + result.tally.stepsCorrected + result.tally.stepsUncorrectable, steps);

        // Every step beyond t is either listed and left as read, or was taken for another
        // codeword (a weak code's fate) and is one: never a word that is no codeword.
        const auto code = MakeCode(scheme);
        std::uint64_t listedBeyond = 0;
        // expected starts as the clean dump. For each beyond-t page it takes either the page as
        // read (if the step was listed) or the page as output (if the step was miscorrected).
        Bytes expected = clean;
        for (const Damage& damage : DamageFor(scheme)) {
            if (!damage.beyondT)
                continue;
            const StepPlace place{damage.page, damage.step};
            const bool listed = std::find(result.uncorrectable.begin(), result.uncorrectable.end(), place) !=
                                result.uncorrectable.end();
            std::uint8_t* page = expected.data() + damage.page * PageSize;
            const std::uint8_t* outPage = out.data() + damage.page * PageSize;
            if (listed) {
                ++listedBeyond;
                std::memcpy(page, read.data() + damage.page * PageSize, PageSize);
            } else {
                // Only codes with t below 8 may miscorrect here, and a miscorrected step must
                // still be a codeword in the output.
                ASSERT_LT(scheme.t, 8U) << "a strong code miscorrected page " << damage.page;
                Bytes copy(outPage, outPage + PageSize);
                ASSERT_TRUE(code->IsCodeword(copy.data() + scheme.DataAt(damage.step),
                                             copy.data() + scheme.EccAt(damage.step)));
                std::memcpy(page, outPage, PageSize);
            }
        }
        EXPECT_EQ(result.uncorrectable.size(), listedBeyond);
        EXPECT_EQ(result.tally.stepsUncorrectable, listedBeyond);
        // The bad sector passes through as read; everything else is the clean dump.
        EXPECT_TRUE(out == expected) << "OUT differs from the clean dump";
        // bitsCorrected is checked only when both beyond-t steps were listed, since a
        // miscorrection adds bits of its own.
        if (listedBeyond == 2) {
            EXPECT_EQ(result.tally.bitsCorrected, flipped);
        }

        const auto manifest = ReadManifestOf("clean.bin");
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->badSectors, std::vector<std::uint32_t>{1});
        EXPECT_EQ(manifest->sectors, 3U);
        // No .part file may remain after a finished run.
        EXPECT_FALSE(fs::exists("clean.bin.part"));

        // The data-only run must find the same number of uncorrectable steps, hold exactly the
        // data of the full output, and get no manifest.
        const CorrectResult dataOnly = CorrectDump({"read.bin", "data.bin", scheme, true, "test", ""});
        EXPECT_EQ(dataOnly.tally.stepsUncorrectable, result.tally.stepsUncorrectable);
        EXPECT_TRUE(ReadBytes("data.bin") == DataOf(out, scheme)) << "data-only differs";
        EXPECT_FALSE(fs::exists("data.bin.json"));
    }
}

// The per-sector callback must be called once per sector, in order, with that sector's tally and
// its bad flag. Sector 0 holds 3 flips; sector 1 is bad and counts no pages; page 140 holds 9
// flips, past t = 4, and its sector must report one uncorrectable step.
TEST(CorrectDump, TellsEverySectorWhatItFound)
{
    SimFolder folder;
    const Scheme scheme = BchScheme(13, 4, 512, Layout::Spare, 2);
    DumpPlan plan = PlanFor(scheme);
    Bytes read = BuildDump(plan);
    BitFlipper flipper(3);
    flipper.FlipStep(read, scheme, 2, 1, 3);
    flipper.FlipStep(read, scheme, 140, 0, 9);
    WriteBytes("read.bin", read);
    std::vector<EccTally> tallies;
    std::vector<bool> bad;
    CorrectDump({"read.bin", "out.bin", scheme, false, "test", ""}, {}, [&](std::uint32_t sector, const EccTally& t, bool b) {
        EXPECT_EQ(sector, tallies.size());
        tallies.push_back(t);
        bad.push_back(b);
    });
    ASSERT_EQ(tallies.size(), 3U);
    EXPECT_EQ(bad, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(tallies[0].bitsCorrected, 3U);
    EXPECT_EQ(tallies[0].stepsUncorrectable, 0U);
    EXPECT_EQ(tallies[1].pages, 0U);
    EXPECT_EQ(tallies[2].stepsUncorrectable, 1U);
}

TEST(CorrectDump, AStoppedRunLeavesNoOutputAndKeepsAnEarlierOne)
{
    SimFolder folder;
    const Scheme scheme = BchScheme(13, 8, 512, Layout::Spare, 2);
    DumpPlan plan = PlanFor(scheme);
    plan.sectors = 9;
    plan.badSectors = {};
    WriteBytes("read.bin", BuildDump(plan));
    kest::test::WriteFile("out.bin", "earlier");
    // The second argument, a callback that returns false, stops the run. The earlier out.bin must
    // then survive, with no .part or manifest left beside it.
    const CorrectResult result =
        CorrectDump({"read.bin", "out.bin", scheme, false, "test", ""}, [](std::uint64_t, std::uint64_t) { return false; });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(ReadFile("out.bin"), "earlier");
    EXPECT_FALSE(fs::exists("out.bin.part"));
    EXPECT_FALSE(fs::exists("out.bin.json"));
}

TEST(CorrectDump, RefusesBadInputBeforeWritingAnything)
{
    SimFolder folder;
    const Scheme scheme = BchScheme(13, 8, 512, Layout::Spare, 2);
    DumpPlan plan = PlanFor(scheme);
    plan.sectors = 1;
    plan.badSectors = {};
    const Bytes dump = BuildDump(plan);
    WriteBytes("read.bin", dump);
    WriteBytes("short.bin", Bytes(dump.begin(), dump.begin() + PageSize + 100));
    fs::create_directory("folder.bin");
    kest::test::WriteFile("taken.bin", "kept");
#ifndef _WIN32
    fs::create_symlink("read.bin", "link.bin");
    fs::create_symlink("taken.bin", "taken-link.bin");
    ASSERT_EQ(mkfifo("pipe.bin", 0600), 0);
#endif
    // Each variant below breaks exactly one rule, as named in the cases.
    Scheme tooFar = scheme;
    tooFar.eccOffset = 13;  // 4 steps of 13 bytes from 13 end past the spare
    Scheme noT = scheme;
    // t = 25 comes with ECC bytes matching it, so t alone is out of range.
    noT.t = 25;
    noT.eccBytes = BchEccBytes(13, 25);
    Scheme wrongBytes = scheme;
    // 12 bytes cannot hold the m*t = 104 parity bits of t = 8 over GF(2^13).
    wrongBytes.eccBytes = 12;
    Scheme notPrimitive = scheme;
    notPrimitive.polynomial = 0x2001;
    // 1024-byte steps are 8192 data bits, which already reach 2^13.
    Scheme longStep = BchScheme(13, 8, 1024, Layout::Spare, 2);
    Scheme strideTooLong = BchScheme(13, 8, 512, Layout::Interleaved, 512);
    strideTooLong.stride = 530;
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        Scheme scheme;
    };
    const std::vector<Case> cases = {
        {"no whole number of pages", "short.bin", "out.bin", scheme},
        {"a missing input", "missing.bin", "out.bin", scheme},
        {"ECC past the spare", "read.bin", "out.bin", tooFar},
        {"t out of range", "read.bin", "out.bin", noT},
        {"ECC bytes that are not the code's", "read.bin", "out.bin", wrongBytes},
        {"a polynomial that is not primitive", "read.bin", "out.bin", notPrimitive},
        {"a step too long for GF(2^13)", "read.bin", "out.bin", longStep},
        {"strides that overrun the page", "read.bin", "out.bin", strideTooLong},
        {"OUT is the input", "read.bin", "read.bin", scheme},
        {"OUT is the input's manifest", "read.bin", "read.bin.json", scheme},
        {"OUT is a folder", "read.bin", "folder.bin", scheme},
        {"OUT is the log", "read.bin", kLogFileName, scheme},
#ifndef _WIN32
        // Wine makes no symbolic links.
        {"OUT is a link to the input", "read.bin", "link.bin", scheme},
        {"OUT is a link", "read.bin", "taken-link.bin", scheme},
        {"OUT is a pipe", "read.bin", "pipe.bin", scheme},
#endif
    };
    // Every case must throw DumpInputError and leave no .part file. Afterwards the input and
    // taken.bin must be unchanged and out.bin must never have been made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(CorrectDump({c.input, c.output, c.scheme, false, "test", ""}), DumpInputError);
        EXPECT_FALSE(fs::exists(c.output + ".part"));
    }
    EXPECT_TRUE(ReadBytes("read.bin") == dump);
    EXPECT_EQ(ReadFile("taken.bin"), "kept");
    EXPECT_FALSE(fs::exists("out.bin"));
}

}  // namespace
}  // namespace kest::ecc::test
