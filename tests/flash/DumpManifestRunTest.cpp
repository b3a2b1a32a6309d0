// The manifest beside a dump, as the runs make and use it: a completed read writes
// NAME.json, a stopped or failed one none; write and verify warn of another chip, and
// verify tells a block bad on the source from one gone bad since.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "FlashFixture.h"
#include "driver/KestruneError.h"
#include "dump/DumpManifest.h"
#include "dump/Sha256Digest.h"
#include "flash/DumpRead.h"
#include "flash/DumpVerify.h"
#include "flash/DumpWrite.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

const ChipIdentity kSamsung{0x00EC, "Samsung K9F1G08U0B 128MB", "marrowfen-test 1"};

class ManifestRun : public FlashFixture {
protected:
    std::string Dump() const { return FilePath("d.bin"); }
    DumpRequest ReadRequest(std::uint32_t first, std::uint32_t sectors) const
    {
        DumpRequest request{first * kSector, sectors * kSector, Dump()};
        request.chip = kSamsung;
        return request;
    }
};

TEST_F(ManifestRun, ACompletedReadWritesIt)
{
    Start("chip0.sectors = 8\nchip0.bad_blocks = 3, 6");
    host.flashIndex = 0;
    RunDumpRead(Run(), ReadRequest(2, 5));
    const std::optional<DumpManifest> manifest = ReadManifestOf(Dump());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->program, "marrowfen-test 1");
    EXPECT_EQ(manifest->chipId, 0x00EC);
    EXPECT_EQ(manifest->chipName, kSamsung.name);
    EXPECT_EQ(manifest->flash, 0);
    EXPECT_EQ(manifest->firstSector, 2u);
    EXPECT_EQ(manifest->sectors, 5u);
    EXPECT_EQ(manifest->badSectors, (std::vector<std::uint32_t>{3, 6}));
    EXPECT_EQ(manifest->sha256, Sha256OfFile(Dump()));
    EXPECT_FALSE(fs::exists(Dump() + ".json.part"));
}

// The time the manifest gives is the time of the run, in UTC, read back field by field.
TEST_F(ManifestRun, ItsCreatedTimeLiesBetweenTheClockBeforeAndAfter)
{
    using namespace std::chrono;
    Start("chip0.sectors = 2");
    const auto before = floor<seconds>(system_clock::now());
    RunDumpRead(Run(), ReadRequest(0, 2));
    const auto after = system_clock::now();
    const std::optional<DumpManifest> manifest = ReadManifestOf(Dump());
    ASSERT_TRUE(manifest.has_value());
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    ASSERT_EQ(std::sscanf(manifest->created.c_str(), "%4d-%2u-%2uT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute,
                          &second),
              6)
        << manifest->created;
    ASSERT_EQ(manifest->created.size(), 20u);
    const year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    ASSERT_TRUE(date.ok()) << manifest->created;
    const auto created = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    EXPECT_LE(before, created) << manifest->created;
    EXPECT_LE(created, after) << manifest->created;
}

// The SHA-256 is the whole dump's, however it was read: in one pass, in two, or stopped
// and continued, when the sectors kept come from the partial file.
TEST_F(ManifestRun, ItsSha256IsTheWholeDumpsHoweverItWasRead)
{
    struct Case {
        const char* name;
        std::uint32_t passes;
        int stopAfterSteps;  // of a first read that is then continued; -1: none
        const char* flaky = "";
    };
    const Case cases[] = {
        {"one pass", 1, -1},
        {"two passes", 2, -1, "\nchip0.flaky = 1:2"},
        {"stopped, then continued", 1, 3},
        {"two passes, stopped, then continued", 2, 2, "\nchip0.flaky = 4:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeHost{};
        Start(std::string("chip0.sectors = 8\nchip0.bad_blocks = 3") + c.flaky);
        DumpRequest request = ReadRequest(1, 6);
        request.passes = c.passes;
        ReadStart start{PartialChoice::None, kSamsung.id};
        if (c.stopAfterSteps >= 0) {
            host.stopAfterSteps = c.stopAfterSteps;
            RunDumpRead(Run(), request, start);
            ASSERT_TRUE(fs::exists(Dump() + ".part"));
            host = FakeHost{};
            start.partial = PartialChoice::Continue;
        }
        RunDumpRead(Run(), request, start);
        const std::optional<DumpManifest> manifest = ReadManifestOf(Dump());
        ASSERT_TRUE(manifest.has_value());
        EXPECT_EQ(manifest->sha256, Sha256OfFile(Dump()));
        EXPECT_EQ(manifest->badSectors, (std::vector<std::uint32_t>{3}));
        EXPECT_EQ(std::filesystem::file_size(Dump()), 6u * kSector);
        // Two passes continued: the message says which sectors it vouches for itself.
        const bool keptNote = host.messages.size() == 1 &&
                              host.messages[0].find("The first 2 sector/s come from " + Dump() +
                                                    ".part, read the same way before; that read's log block names "
                                                    "any that needed extra reads.") != std::string::npos;
        EXPECT_EQ(keptNote, c.passes == 2 && c.stopAfterSteps >= 0) << host.messages.front();
        TearDown();
    }
}

// Sectors that all differ, many more than the digest keeps in flight: the digest is
// that of each sector in its place, whichever buffer it was read into, in one pass or
// in two.
TEST_F(ManifestRun, ItsSha256FollowsEverySectorInItsPlace)
{
    constexpr std::uint32_t kSectors = 11;
    for (const std::uint32_t passes : {1u, 2u}) {
        SCOPED_TRACE(passes);
        host = FakeHost{};
        Start("chip0.sectors = 12\nchip0.bad_blocks =");
        const std::string source = FilePath("source.bin");
        const std::string content = PatternSectors(0, kSectors);
        WriteFile(source, content);
        RunDumpWrite(Run(), {0, kSectors * kSector, source});
        DumpRequest request = ReadRequest(0, kSectors);
        request.passes = passes;
        RunDumpRead(Run(), request);
        const std::optional<DumpManifest> manifest = ReadManifestOf(Dump());
        ASSERT_TRUE(manifest.has_value());
        EXPECT_EQ(manifest->sha256, Sha256OfFile(source));
        EXPECT_TRUE(ReadFile(Dump()) == content);
        TearDown();
    }
}

// A read that does not complete makes no NAME, so no NAME.json either; an earlier
// dump keeps its own.
TEST_F(ManifestRun, AStoppedOrFailedReadWritesNone)
{
    struct Case {
        const char* name;
        const char* settings;
        int stopAfterSteps;
    };
    const Case cases[] = {
        {"stopped", "chip0.sectors = 8", 2},
        {"failed", "chip0.sectors = 8\nfail.KestFlashRead = call 3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.settings);
        WriteFile(Dump() + ".json", "earlier manifest");
        host.stopAfterSteps = c.stopAfterSteps;
        try {
            RunDumpRead(Run(), ReadRequest(0, 8));
        } catch (const KestruneError&) {
        }
        EXPECT_FALSE(fs::exists(Dump()));
        EXPECT_EQ(ReadFile(Dump() + ".json"), "earlier manifest");
        TearDown();
    }
}

// Sector 3 was bad when the dump was read; sector 6 went bad since. Without the
// manifest, verify cannot tell them apart and says nothing of it.
TEST_F(ManifestRun, VerifyTellsABlockGoneBadSince)
{
    Start("chip0.sectors = 8\nchip0.bad_blocks = 3");
    RunDumpRead(Run(), ReadRequest(0, 8));
    const std::string dump = ReadFile(Dump());
    const std::string manifest = ReadFile(Dump() + ".json");
    TearDown();
    for (bool withManifest : {true, false}) {
        SCOPED_TRACE(withManifest);
        Start("chip0.sectors = 8\nchip0.bad_blocks = 3, 6");
        WriteFile(Dump(), dump);
        if (withManifest)
            WriteFile(Dump() + ".json", manifest);
        const VerifyReport report = RunDumpVerify(Run(), {0, 8 * kSector, Dump(), false, 0, 0x00EC});
        const std::string log = Log();
        const std::string line = "\n> Verify cycle #7/8, Sector 6 was good when the dump was read: it went bad since";
        if (withManifest) {
            EXPECT_EQ(report.badSinceDump, (std::vector<std::uint32_t>{6}));
            EXPECT_NE(log.find(Crlf(line)), std::string::npos) << log;
            EXPECT_NE(host.messages.back().find("1 block/s went bad since the dump was read: sector/s 6.\n\n"),
                      std::string::npos)
                << host.messages.back();
        } else {
            EXPECT_TRUE(report.badSinceDump.empty());
            EXPECT_EQ(log.find("went bad since"), std::string::npos);
            EXPECT_EQ(host.messages.back().find("went bad since"), std::string::npos);
        }
        EXPECT_TRUE(report.manifestWarning.empty());
        TearDown();
    }
}

// A dump of another chip: write and verify both warn, in the log and the message, and
// go on; a manifest that cannot be used is left aside with a warning too.
TEST_F(ManifestRun, WriteAndVerifyWarnOfAnotherChip)
{
    for (bool brokenManifest : {false, true}) {
        SCOPED_TRACE(brokenManifest);
        Start("chip0.sectors = 4\nchip0.bad_blocks =");
        const std::string warning =
            brokenManifest ? Dump() + ".json: The manifest is not usable: it is not a JSON object. It has been left "
                                      "aside."
                           : "The manifest " + Dump() + ".json says the dump was read from chip ID 0x00AD (Hynix), "
                                                        "but the selected chip has ID 0x00EC.";
        WriteFile(Dump(), PatternSectors(0, 4));
        DumpManifest manifest;
        manifest.chipId = 0x00AD;
        manifest.chipName = "Hynix";
        manifest.sectors = 4;
        if (brokenManifest)
            WriteFile(Dump() + ".json", "not json");
        else
            WriteManifestOf(Dump(), manifest);

        DumpRequest write{0, 4 * kSector, Dump()};
        write.chip = kSamsung;
        RunDumpWrite(Run(), write);
        RunDumpVerify(Run(), {0, 4 * kSector, Dump(), false, 0, 0x00EC});
        ASSERT_EQ(host.messages.size(), 2u);
        for (const std::string& message : host.messages)
            EXPECT_EQ(message.substr(0, warning.size() + 2), warning + "\n\n");
        const std::string log = Log();
        const std::string line = Crlf("\n> Warning: " + warning + "\n");
        const std::size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
        EXPECT_EQ(ChipSectors(0, 4), PatternSectors(0, 4));  // the write went on
        host.messages.clear();
        TearDown();
    }
}

}  // namespace
}  // namespace kest::test
