// Detection on dumps it has never seen: every family and layout named with its place
// and a high confidence despite flips, and "no ECC" for spares that carry none.
#include <gtest/gtest.h>

#include "EccDumpFixture.h"
#include "SimFolder.h"
#include "dump/ecc/EccDetect.h"

namespace kest::ecc::test {
namespace {

using kest::test::SimFolder;
using kest::test::WriteBytes;

// One dump to detect: the scheme BuildDump writes it with, and the polynomials handed to
// DetectScheme through DetectOptions. Only the last case names one, and the second test expects
// that same scheme to stay unfound when nothing is named.
struct DetectCase {
    Scheme scheme;
    std::vector<std::uint32_t> polynomials = {};  // what the user names
};

TEST(DetectScheme, NamesEveryFamilyAndLayoutThroughFlips)
{
    const std::vector<DetectCase> cases = {
        {HammingScheme(256, HammingOrder::SmartMedia, Layout::Spare, 40)},
        {HammingScheme(256, HammingOrder::Swapped, Layout::Interleaved, 256)},
        {HammingScheme(512, HammingOrder::Swapped, Layout::Spare, 2)},
        {HammingScheme(512, HammingOrder::SmartMedia, Layout::Interleaved, 514)},
        {BchScheme(13, 1, 512, Layout::Spare, 8)},
        {BchScheme(13, 4, 512, Layout::Spare, 2)},
        {BchScheme(13, 8, 512, Layout::Spare, 12)},
        {BchScheme(13, 8, 512, Layout::Interleaved, 512)},
        {BchScheme(14, 4, 512, Layout::Spare, 20)},
        {BchScheme(14, 8, 1024, Layout::Spare, 30)},
        {BchScheme(14, 18, 1024, Layout::Interleaved, 1024)},
        {BchScheme(13, 8, 512, Layout::Spare, 2, 0x2027), {0x2027}},
    };
    // Each case builds six sectors: sector 2 is marked bad, sectors 4 and 5 are erased, and page 9
    // is listed in onesPages. Detection therefore has to tell written pages from pages that carry
    // nothing to check.
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(DescribeScheme(c.scheme));
        SimFolder folder;
        DumpPlan plan;
        plan.scheme = c.scheme;
        plan.sectors = 6;
        // The seed mixes t with the ECC offset, so cases that share one of them still get
        // different data and different flips.
        plan.seed = c.scheme.t * 7 + c.scheme.eccOffset;
        plan.badSectors = {2};
        plan.erasedFrom = 4;  // a chip filled two thirds
        plan.onesPages = {9};
        Bytes dump = BuildDump(plan);
        // A worn chip: a third of the written pages has a flip in its first step.
        BitFlipper flipper(plan.seed);
        // Pages run over the first four sectors in steps of 3. Pages in the bad sector 2 are
        // skipped, and every other one gets a single flipped bit in step 0.
        for (std::uint64_t page = 0; page < 4 * PagesPerSector; page += 3)
            if (page / PagesPerSector != 2)
                flipper.FlipStep(dump, c.scheme, page, 0, 1);
        WriteBytes("dump.bin", dump);
        DetectOptions options;
        options.polynomials = c.polynomials;
        const Detection detection = DetectScheme("dump.bin", options);
        ASSERT_TRUE(detection.Found());
        EXPECT_EQ(detection.scheme, c.scheme) << DescribeScheme(detection.scheme);
        // Confidence must clear 0.6 yet stay strictly under 1.0 with flips present. More than 10
        // steps must have been sampled, with a chance match below one in a thousand.
        EXPECT_GT(detection.confidence, 0.6);
        EXPECT_LT(detection.confidence, 1.0);
        EXPECT_GT(detection.sampledSteps, 10U);
        EXPECT_LT(detection.chance, 1e-3);
    }
}

TEST(DetectScheme, FindsNoEccWhereTheSpareCarriesNone)
{
    struct Case {
        const char* what;
        bool randomSpare;
        Scheme scheme;
        std::vector<std::uint32_t> polynomials;
    };
    const std::vector<Case> cases = {
        {"random spare", true, {}, {}},
        {"blank spare", false, {}, {}},
        // A code over a field nobody named is not guessed.
        {"a polynomial not named", false, BchScheme(13, 8, 512, Layout::Spare, 2, 0x2027), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimFolder folder;
        DumpPlan plan;
        plan.scheme = c.scheme;
        plan.sectors = 4;
        plan.randomSpare = c.randomSpare;
        plan.badSectors = {1};
        WriteBytes("dump.bin", BuildDump(plan));
        // This call passes no options, so no polynomial is named. Every case must come back not
        // found and below kLeastConfidence.
        const Detection detection = DetectScheme("dump.bin");
        EXPECT_FALSE(detection.Found()) << DescribeScheme(detection.scheme);
        EXPECT_LT(detection.confidence, kLeastConfidence);
    }
}

TEST(DetectScheme, AnErasedDumpHasNothingToSample)
{
    SimFolder folder;
    // The dump is two sectors of 0xFF only, so there is no page to sample. Naming a polynomial on
    // such a dump throws EccSchemeError instead of returning an empty result.
    WriteBytes("blank.bin", Bytes(2 * SectorSize, 0xFF));
    const Detection detection = DetectScheme("blank.bin");
    EXPECT_FALSE(detection.Found());
    EXPECT_EQ(detection.sampledPages, 0U);
    EXPECT_THROW(DetectScheme("blank.bin", {{0x2001}}), EccSchemeError);
}

}  // namespace
}  // namespace kest::ecc::test
