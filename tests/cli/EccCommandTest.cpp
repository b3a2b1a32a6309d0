// ecc detect and ecc correct from the command line: their lines, exit codes, JSON
// figures and scheme files, and bad input refused with nothing written. No programmer
// is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "CliFolder.h"
#include "EccDumpFixture.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;
using ecc::test::BitFlipper;
using ecc::test::BuildDump;
using ecc::test::DumpPlan;

// Every test here builds its dumps with this scheme and expects detection to return it. The detect
// line reads it back as BCH t=4 over 512-byte steps with the ECC in the spare from byte 2. So the
// arguments 4, 512, Layout::Spare and 2 reappear there, and in the JSON as "t", "step_bytes",
// "layout" and "ecc_offset".
ecc::Scheme Scheme()
{
    return ecc::test::BchScheme(13, 4, 512, ecc::Layout::Spare, 2);
}

// Two good sectors and a bad one between them; one step with 3 flips, one with 6.
ecc::test::Bytes WornDump(ecc::test::Bytes* clean = nullptr)
{
    // Sector 1 is marked bad and page 4 is built erased. The correct test reads these back as
    // "bad_sectors": [1] and "erased_pages": 1.
    DumpPlan plan;
    plan.scheme = Scheme();
    plan.sectors = 3;
    plan.badSectors = {1};
    plan.erasedPages = {4};
    ecc::test::Bytes dump = BuildDump(plan);
    // The copy is taken before any flip, so it is the dump as built, with the same bad sector and
    // erased page.
    if (clean != nullptr)
        *clean = dump;
    BitFlipper flipper(5);
    // Judged by the figures correct reports, the arguments after the scheme are page, step and
    // flip count. Page 2 step 1 gets 3 flips, which is within t=4 and gets corrected. Page 130
    // step 3 gets 6, which is beyond t and is reported uncorrectable.
    flipper.FlipStep(dump, plan.scheme, 2, 1, 3);
    flipper.FlipStep(dump, plan.scheme, 130, 3, 6);
    return dump;
}

std::string Text(const ecc::test::Bytes& bytes)
{
    // Copies the bytes into a string so they compare directly with what ReadFile returns.
    return std::string(bytes.begin(), bytes.end());
}

// Bad input: exit 2 with the reason, and (for the commands that write one) no OUT.
struct RefusedCase {
    std::vector<std::string> args;
    std::string error;
};

void ExpectRefused(const std::vector<RefusedCase>& cases, bool writesOut)
{
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2] + ": " + c.error);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.code, 2) << run.out;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        if (writesOut) {
            EXPECT_FALSE(fs::exists("out.bin"));
            EXPECT_FALSE(fs::exists("out.bin.part"));
        }
    }
}

TEST(EccCommand, DetectNamesTheSchemeAndCorrectFollowsIt)
{
    SimFolder folder(kSmallChips);
    ecc::test::Bytes clean;
    WriteBytes("worn.bin", WornDump(&clean));

    const CliRun detect = RunCli({"ecc", "detect", "worn.bin", "--scheme", "scheme.json"});
    EXPECT_EQ(detect.code, 0) << detect.err;
    // rfind from position 0 can only match at the very start, so comparing the result with 0
    // checks that the line begins with this text; the rest of the line is left unchecked.
    EXPECT_EQ(detect.out.rfind("ECC of worn.bin: BCH t=4 over 512-byte steps, 7 ECC bytes per step in the spare from "
                               "byte 2, polynomial 0x201B; ", 0),
              0U)
        << detect.out;
    const nlohmann::json scheme = nlohmann::json::parse(ReadFile("scheme.json"));
    // The polynomial 0x201B appears as its decimal value 8219; stride and byte_order are null for
    // this scheme.
    EXPECT_EQ(scheme, nlohmann::json::parse(R"({"family": "bch", "step_bytes": 512, "t": 4, "ecc_bytes_per_step": 7,
        "layout": "spare", "ecc_offset": 2, "stride": null, "polynomial": 8219, "byte_order": null})"));

    // Without --scheme, the JSON form writes no file. It reports the same scheme as the file
    // written above, plus how sure detection is and how many steps it sampled.
    const CliRun json = RunCli({"--json", "ecc", "detect", "worn.bin"});
    const nlohmann::json detected = nlohmann::json::parse(json.out);
    EXPECT_EQ(detected["scheme"], scheme);
    EXPECT_GT(detected["confidence"].get<double>(), 0.9);
    EXPECT_GT(detected["sampled_steps"].get<int>(), 10);

    const CliRun correct = RunCli({"--json", "ecc", "correct", "--scheme", "scheme.json", "worn.bin", "out.bin"});
    // The exit code is 1, not 0, because page 130 step 3 stays uncorrectable.
    EXPECT_EQ(correct.code, 1) << correct.err;
    const nlohmann::json figures = nlohmann::json::parse(correct.out);
    EXPECT_EQ(figures["steps_corrected"], 1);
    EXPECT_EQ(figures["bits_corrected"], 3);
    EXPECT_EQ(figures["erased_pages"], 1);
    EXPECT_EQ(figures["bad_sectors"], nlohmann::json({1}));
    EXPECT_EQ(figures["uncorrectable"], nlohmann::json::parse(R"([{"page": 130, "step": 3}])"));
    // Three sectors with sector 1 bad leave 2 × 64 = 128 pages, and one erased page leaves 127. At
    // four steps per page that is 508 steps. Less the one corrected and the one uncorrectable
    // step, 506 remain, the count the text line below gives as well.
    EXPECT_EQ(figures["steps_clean"], (2 * 64 - 1) * 4 - 2);
    // Within t the clean page comes back; the step beyond it stays as read.
    const std::string out = ReadFile("out.bin");
    const std::string read = ReadFile("worn.bin");
    const std::size_t page130 = 130 * std::size_t{kest::PageSize};
    // Everything before page 130 equals the clean dump, so the 3 flips on page 2 were undone and
    // bad sector 1 and erased page 4 came out as built. From page 130 on, the output is the worn
    // read byte for byte, including the step beyond t.
    EXPECT_EQ(out.substr(0, page130), Text(clean).substr(0, page130));
    EXPECT_EQ(out.substr(page130), read.substr(page130));
    EXPECT_TRUE(fs::exists("out.bin.json"));

    // Detected on the way, with the text line.
    const CliRun detecting = RunCli({"ecc", "correct", "--data-only", "worn.bin", "data.bin"});
    EXPECT_EQ(detecting.code, 1);
    EXPECT_EQ(detecting.out.rfind("Corrected data data.bin written from 128 pages of worn.bin (1 erased): 506 steps "
                                  "clean, 1 corrected (3 bits), 1 uncorrectable (page 130 step 3; left as read); 1 "
                                  "bad sector/s left as read.",
                                  0),
              0U)
        << detecting.out;
    // All three sectors are written, bad sector 1 included: 64 pages each at PageDataBytes per
    // page. With --data-only no .json file is written beside the output.
    EXPECT_EQ(fs::file_size("data.bin"), 3U * 64 * kest::PageDataBytes);
    EXPECT_FALSE(fs::exists("data.bin.json"));
}

TEST(EccCommand, NoEccFoundIsExitOneAndWritesNothing)
{
    SimFolder folder(kSmallChips);
    DumpPlan plan;
    // A random spare area holds no ECC to find; every other plan field keeps its default.
    plan.randomSpare = true;
    WriteBytes("plain.bin", BuildDump(plan));
    const CliRun detect = RunCli({"ecc", "detect", "plain.bin", "--scheme", "s.json"});
    EXPECT_EQ(detect.code, 1);
    EXPECT_EQ(detect.out.rfind("No ECC found in plain.bin", 0), 0U) << detect.out;
    const CliRun json = RunCli({"--json", "ecc", "detect", "plain.bin"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["scheme"]["family"], "none");
    const CliRun correct = RunCli({"ecc", "correct", "plain.bin", "out.bin"});
    EXPECT_EQ(correct.code, 1);
    // Neither the detect that found nothing nor the correct that could not start leaves a scheme
    // file or an output behind.
    EXPECT_FALSE(fs::exists("s.json"));
    EXPECT_FALSE(fs::exists("out.bin"));
}

TEST(EccCommand, BadInputIsExitTwoWithNothingWritten)
{
    SimFolder folder(kSmallChips);
    WriteBytes("worn.bin", WornDump());
    // One byte more than a page, so the file is no whole number of pages.
    WriteFile("short.bin", std::string(kest::PageSize + 1, 'x'));
    nlohmann::json scheme = ecc::SchemeJson(Scheme());
    // Offset 40 no longer fits the 64 spare bytes. The offset is put back to 2 before t is
    // changed, so t=30 is the only fault in t30.json.
    scheme["ecc_offset"] = 40;
    WriteFile("far.json", scheme.dump());
    scheme["ecc_offset"] = 2;
    scheme["t"] = 30;
    WriteFile("t30.json", scheme.dump());
    WriteFile("text.json", "not json");
    // The last three cases cover an output that names its own input, a --scheme path that names
    // the input dump, and a polynomial refused as not primitive. The detect cases are also checked
    // for out.bin, which they never name.
    const std::vector<RefusedCase> cases = {
        {{"ecc", "correct", "short.bin", "out.bin"}, "no whole number of pages"},
        {{"ecc", "detect", "short.bin"}, "no whole number of pages"},
        {{"ecc", "correct", "--scheme", "far.json", "worn.bin", "out.bin"}, "does not fit into the 64 spare bytes"},
        {{"ecc", "correct", "--scheme", "t30.json", "worn.bin", "out.bin"}, "t 30 is not from 1 to 24"},
        {{"ecc", "correct", "--scheme", "text.json", "worn.bin", "out.bin"}, "is not usable: it is not JSON"},
        {{"ecc", "correct", "worn.bin", "worn.bin"}, "would replace worn.bin"},
        {{"ecc", "detect", "--scheme", "worn.bin", "worn.bin"}, "would replace worn.bin"},
        {{"ecc", "detect", "--polynomial", "0x2001", "worn.bin"}, "is not primitive"},
    };
    ExpectRefused(cases, true);
}

// merge --ecc: three reads of the worn dump, each with flips the code corrects on top,
// merge to the clean dump; detected from the first read, or named by a scheme file.
TEST(EccCommand, MergeDecodesEachReadBeforeTheVote)
{
    SimFolder folder(kSmallChips);
    ecc::test::Bytes clean;
    const ecc::test::Bytes worn = WornDump(&clean);
    ecc::test::Bytes a = clean;
    ecc::test::Bytes b = clean;
    ecc::test::Bytes c = clean;
    // a and b share a flip, which outvotes c without decoding.
    BitFlipper(7).FlipStep(a, Scheme(), 10, 0, 4);
    BitFlipper(7).FlipStep(b, Scheme(), 10, 0, 4);
    // c's 2 flips are on page 140 step 2. There a and b outvote c, while on page 10 the shared
    // flips of a and b outvote c's clean bits.
    BitFlipper(8).FlipStep(c, Scheme(), 140, 2, 2);
    WriteBytes("a.bin", a);
    WriteBytes("b.bin", b);
    WriteBytes("c.bin", c);

    const CliRun plain = RunCli({"merge", "plain.bin", "a.bin", "b.bin", "c.bin"});
    EXPECT_EQ(plain.code, 0) << plain.err;
    // The plain merge keeps the shared flips of a and b, so its result differs from the clean dump
    // and its line says nothing of decoding.
    EXPECT_NE(ReadFile("plain.bin"), Text(clean));
    EXPECT_EQ(plain.out.find("decoded"), std::string::npos) << plain.out;

    const CliRun merged = RunCli({"--json", "merge", "--ecc", "m.bin", "a.bin", "b.bin", "c.bin"});
    EXPECT_EQ(merged.code, 0) << merged.err;
    // With --ecc each read is corrected before the vote, so the merge equals the clean dump. One
    // corrected step per read gives the total of 3.
    EXPECT_EQ(ReadFile("m.bin"), Text(clean));
    const nlohmann::json figures = nlohmann::json::parse(merged.out);
    EXPECT_EQ(figures["disagreeing_sectors"], nlohmann::json::array());
    EXPECT_EQ(figures["ecc"]["scheme"], ecc::SchemeJson(Scheme()));
    EXPECT_EQ(figures["ecc"]["steps_corrected"], 3);
    EXPECT_EQ(figures["ecc"]["uncorrectable_steps"], 0);
    // Read c has the same 508 steps as the correct test. One of them is corrected with its 2
    // flips, which leaves 507 clean.
    EXPECT_EQ(figures["ecc"]["reads"][2], nlohmann::json::parse(R"({"read": "c.bin", "steps_clean": 507,
        "steps_corrected": 1, "bits_corrected": 2, "uncorrectable_steps": 0, "erased_pages": 1})"));

    // The worn read's step beyond t goes to the vote as read, and loses to the other two.
    WriteBytes("worn.bin", worn);
    WriteFile("scheme.json", ecc::SchemeJson(Scheme()).dump());
    // Here the scheme comes from a file rather than from detection. worn.bin's uncorrectable page
    // 130 step 3 is outvoted by a and c, whose flips lie on other pages.
    const CliRun voted = RunCli({"merge", "--ecc", "--scheme", "scheme.json", "v.bin", "worn.bin", "a.bin", "c.bin"});
    EXPECT_EQ(voted.code, 0) << voted.err;
    EXPECT_EQ(ReadFile("v.bin"), Text(clean));
    EXPECT_NE(voted.out.find(" Each read was decoded before the vote (BCH t=4 over 512-byte steps, 7 ECC bytes per "
                             "step in the spare from byte 2, polynomial 0x201B): worn.bin 1 step/s corrected (3 "
                             "bit/s), 1 uncorrectable; a.bin 1 step/s corrected (4 bit/s), 0 uncorrectable; c.bin 1 "
                             "step/s corrected (2 bit/s), 0 uncorrectable. The uncorrectable steps went to the vote "
                             "as read."),
              std::string::npos)
        << voted.out;
}

TEST(EccCommand, MergeWithEccRefusesWhatItCannotDecode)
{
    SimFolder folder(kSmallChips);
    const ecc::test::Bytes worn = WornDump();
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        WriteBytes(name, worn);
    DumpPlan plain;
    plain.randomSpare = true;
    plain.sectors = 3;
    for (const char* name : {"p.bin", "q.bin", "r.bin"})
        WriteBytes(name, BuildDump(plain));
    nlohmann::json scheme = ecc::SchemeJson(Scheme());
    scheme["ecc_offset"] = 40;
    WriteFile("far.json", scheme.dump());
    // The cases refuse a spare offset that does not fit, detection failing on p.bin (the first
    // read), two reads as too few, and --scheme without --ecc (the message names --ecc).
    const std::vector<RefusedCase> cases = {
        {{"merge", "--ecc", "--scheme", "far.json", "out.bin", "a.bin", "b.bin", "c.bin"},
         "does not fit into the 64 spare bytes"},
        {{"merge", "--ecc", "out.bin", "p.bin", "q.bin", "r.bin"}, "No ECC found in p.bin"},
        {{"merge", "--ecc", "out.bin", "a.bin", "b.bin"}, "at least 3 reads"},
        {{"merge", "--scheme", "far.json", "out.bin", "a.bin", "b.bin", "c.bin"}, "--ecc"},
    };
    ExpectRefused(cases, true);
}

// verify --ecc against the simulated programmer: the chip holds the worn dump (a step with
// flips within t in sector 0, one beyond it in sector 2, sector 1 bad in the file), the
// file the clean one.
TEST(EccCommand, VerifyWithinTheDumpsEcc)
{
    SimFolder folder(kSmallChips);
    ecc::test::Bytes clean;
    WriteBytes("worn.bin", WornDump(&clean));
    WriteBytes("clean.bin", clean);
    // Writes all three sectors of the worn dump to chip 1; the clean dump stays the file to verify
    // against.
    ASSERT_EQ(RunCli({"write", "--flash", "1", "--sectors", "3", "worn.bin"}).code, 0);

    // A plain comparison of sector 0: its 3 flips make it differ, the exit code is 1, and the JSON
    // has no ecc part.
    const CliRun strict = RunCli({"--json", "verify", "--flash", "1", "--sectors", "1", "clean.bin"});
    EXPECT_EQ(strict.code, 1);
    EXPECT_FALSE(nlohmann::json::parse(strict.out).contains("ecc"));

    // The same sector with --ecc: the flips are within t, so chip and file match and the exit code
    // is 0.
    const CliRun within = RunCli({"verify", "--ecc", "--flash", "1", "--sectors", "1", "clean.bin"});
    EXPECT_EQ(within.code, 0) << within.err;
    EXPECT_EQ(within.out.rfind("Chip and file match within the dump's ECC: 1 sector/s differ only by flips it "
                               "corrects (1 step/s, 3 bit/s on the chip); 1 sectors compared, 0 skipped as bad "
                               "blocks. ECC: BCH t=4 over 512-byte steps, 7 ECC bytes per step in the spare from "
                               "byte 2, polynomial 0x201B. ",
                               0),
              0U)
        << within.out;

    WriteFile("scheme.json", ecc::SchemeJson(Scheme()).dump());
    const CliRun beyond =
        RunCli({"--json", "verify", "--ecc", "--scheme", "scheme.json", "--flash", "1", "--sectors", "3", "clean.bin"});
    EXPECT_EQ(beyond.code, 1) << beyond.err;
    const nlohmann::json figures = nlohmann::json::parse(beyond.out);
    // Over three sectors, sector 1 is skipped as bad and sector 0 is within ECC. Sector 2 is
    // beyond ECC because of page 130 step 3, so one sector differs and the exit code is 1.
    EXPECT_EQ(figures["differing"], 1);
    EXPECT_EQ(figures["skipped"], 1);
    EXPECT_EQ(figures["ecc"], nlohmann::json::parse(R"({"scheme": )" + ecc::SchemeJson(Scheme()).dump() +
                                                    R"(, "sectors_within_ecc": 1, "sectors_beyond_ecc": [2],
                                                    "steps_corrected": 1, "bits_corrected": 3})"));
}

TEST(EccCommand, VerifyWithEccRefusesWhatItCannotDecode)
{
    SimFolder folder(kSmallChips);
    WriteBytes("worn.bin", WornDump());
    DumpPlan plain;
    plain.randomSpare = true;
    WriteBytes("plain.bin", BuildDump(plain));
    nlohmann::json scheme = ecc::SchemeJson(Scheme());
    scheme["ecc_offset"] = 40;
    WriteFile("far.json", scheme.dump());
    const std::vector<RefusedCase> cases = {
        {{"verify", "--ecc", "--flash", "1", "plain.bin"}, "No ECC found in plain.bin"},
        {{"verify", "--ecc", "--scheme", "far.json", "--flash", "1", "worn.bin"}, "does not fit into the 64 spare bytes"},
        {{"verify", "--ecc", "--bitflips-per-page", "1", "--flash", "1", "worn.bin"}, "excludes"},
        {{"verify", "--scheme", "far.json", "--flash", "1", "worn.bin"}, "--ecc"},
    };
    // verify writes no output file, so no out.bin check applies. The cases cover a failed
    // detection, a far offset, --bitflips-per-page combined with --ecc, and --scheme without
    // --ecc.
    ExpectRefused(cases, false);
}

}  // namespace
}  // namespace kest::test
