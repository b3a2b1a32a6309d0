// Export of a dump as a data-only or spare-only image, checked byte for byte against
// slices of the raw dump cut here by hand; and the manifest that can say which sectors
// were bad.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <set>

#include "FlashFixture.h"
#include "dump/DumpConvert.h"
#include "dump/DumpFamily.h"
#include "dump/DumpFile.h"
#include "dump/DumpManifest.h"
#include "dump/Sha256Digest.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

// One page is 2048 data bytes followed by 64 spare bytes.
constexpr std::uint32_t kPage = 2112;

// The image as a reader would make it from the raw bytes: for each page, the part
// wanted; for a bad sector, that, 0xFF, or nothing.
std::string Slice(const std::string& raw, ImageKind kind, BadBlockPolicy policy, const std::set<std::uint32_t>& bad)
{
    // The data slice is the page's first 2048 bytes, and the spare slice is the 64 bytes after
    // them.
    const std::size_t offset = kind == ImageKind::DataOnly ? 0 : 2048;
    const std::size_t length = kind == ImageKind::DataOnly ? 2048 : 64;
    std::string image;
    // The sector of a page is its byte offset divided by kSector: page 64 starts at 135168, which
    // is sector 1. Skip drops the page, Pad writes 0xFF of the slice's length, and Keep copies the
    // bytes.
    for (std::size_t page = 0; page * kPage < raw.size(); ++page) {
        const auto sector = static_cast<std::uint32_t>(page * kPage / kSector);
        if (bad.count(sector) != 0 && policy == BadBlockPolicy::Skip)
            continue;
        if (bad.count(sector) != 0 && policy == BadBlockPolicy::Pad)
            image += std::string(length, '\xFF');
        else
            image += raw.substr(page * kPage + offset, length);
    }
    return image;
}

// The sha256 is 64 'a' characters, which no test file has. Tests that need the manifest accepted
// set the dump's real digest.
DumpManifest ManifestOf(std::uint32_t first, std::uint32_t sectors, std::vector<std::uint32_t> bad)
{
    DumpManifest manifest;
    manifest.program = "marrowfen-cli 1.0";
    manifest.created = "2026-12-12T21:40:05Z";
    manifest.flash = 1;
    manifest.chipId = 0xAD;
    manifest.chipName = "Hynix HY27UF081G2A 128MB";
    manifest.firstSector = first;
    manifest.sectors = sectors;
    manifest.badSectors = std::move(bad);
    manifest.sha256 = std::string(64, 'a');
    return manifest;
}

class DumpConvert : public testing::Test {
protected:
    // Tests that loop over cases reset and recreate the folder, so links and files from one case
    // do not reach the next.
    void SetUp() override { folder = std::make_unique<SimFolder>(); }
    std::unique_ptr<SimFolder> folder;
};

// Sectors 1 and 18 carry the mark in their bad-block byte; 18 is cut short after three
// pages, so a last sector that is not whole still converts by whole pages. The chunk
// boundary (16 sectors) lies inside the dump.
TEST_F(DumpConvert, CutsEveryPageAsAnIndependentSliceDoes)
{
    // Sector 18 keeps only three pages, so the dump has 18 * 64 + 3 = 1155 pages and 19 sectors,
    // of which 1 and 18 carry the mark.
    const std::string raw = PatternSectors(0, 18, {1}) + PatternSectors(18, 1, {18}).substr(0, 3 * kPage);
    WriteFile("d.bin", raw);
    // Every image kind with every bad-block policy, each converted from the same dump.
    for (ImageKind kind : {ImageKind::DataOnly, ImageKind::SpareOnly})
        for (BadBlockPolicy policy : {BadBlockPolicy::Keep, BadBlockPolicy::Pad, BadBlockPolicy::Skip}) {
            SCOPED_TRACE(std::string(ImageKindName(kind)) + " " + BadBlockPolicyName(policy));
            const ConvertResult result = ConvertDump({"d.bin", "out.img", kind, policy});
            const std::string expected = Slice(raw, kind, policy, {1, 18});
            EXPECT_EQ(ReadFile("out.img"), expected);
            EXPECT_EQ(result.bytesWritten, expected.size());
            EXPECT_EQ(result.pages, raw.size() / kPage);
            EXPECT_EQ(result.sectors, 19u);
            EXPECT_EQ(result.badSectors, (std::vector<std::uint32_t>{1, 18}));
            EXPECT_EQ(result.source, BadBlockSource::BadBlockByte);
            EXPECT_FALSE(fs::exists("out.img.part"));
        }
}

// With NAME.json beside the dump, its list decides: a sector bad on the source whose
// byte was since overwritten, and not a sector whose byte reads 0x00 as data.
TEST_F(DumpConvert, TakesBadSectorsFromTheManifestWhenThere)
{
    const std::string raw = PatternSectors(100, 4, {101});
    WriteFile("d.bin", raw);
    // The manifest's first sector is 100, so sector 102 is position 2 in the dump. Sector 900 lies
    // outside it and is dropped, and the mark on sector 101 is ignored.
    DumpManifest manifest = ManifestOf(100, 4, {102, 900});
    manifest.sha256 = Sha256OfFile("d.bin");
    WriteManifestOf("d.bin", manifest);
    const ConvertResult result = ConvertDump({"d.bin", "out.img", ImageKind::DataOnly, BadBlockPolicy::Skip});
    EXPECT_EQ(ReadFile("out.img"), Slice(raw, ImageKind::DataOnly, BadBlockPolicy::Skip, {2}));
    EXPECT_EQ(result.badSectors, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(result.source, BadBlockSource::Manifest);
}

TEST_F(DumpConvert, RefusesInputItCannotCutAndLeavesTheOutputAlone)
{
    struct Case {
        const char* name;
        std::string content;  // none: no file
        std::string manifest;
        std::string error;
    };
    // An empty content means no dump file is written, which gives the "missing" case.
    const std::vector<Case> cases = {
        {"missing", "", "", "Cannot open file d.bin"},
        {"not whole pages", std::string(kPage + 1, 'x'), "",
         "The file d.bin holds 2113 bytes, which is no whole number of pages of 2112 bytes (2048 data and 64 spare "
         "bytes)"},
        {"broken manifest", PatternSectors(0, 1), "{\"format\": \"marrowfen-dump/1\"",
         "d.bin.json: The manifest is not usable: it is not a JSON object"},
        {"manifest of another size", PatternSectors(0, 1), ManifestText(ManifestOf(0, 2, {})),
         "The manifest d.bin.json describes 2 sectors, but d.bin holds 135168 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("d.bin");
        fs::remove("d.bin.json");
        // An earlier image is put in place each time, so every refusal can be shown to leave it
        // untouched.
        WriteFile("out.img", "earlier image");
        if (!c.content.empty())
            WriteFile("d.bin", c.content);
        if (!c.manifest.empty())
            WriteFile("d.bin.json", c.manifest);
        try {
            ConvertDump({"d.bin", "out.img", ImageKind::DataOnly, BadBlockPolicy::Keep});
            ADD_FAILURE() << "no error";
        } catch (const ConvertInputError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_EQ(ReadFile("out.img"), "earlier image");
        EXPECT_FALSE(fs::exists("out.img.part"));
    }
}

// The output and the file it is made in first are checked before either is opened: a
// salvaged NAME.part converted to NAME, a link left where OUT.part goes, the log and the
// driver library are never written over, and the run leaves every file as it was.
TEST_F(DumpConvert, NeverWritesOverItsInputTheLogOrTheLibrary)
{
    const std::string dump = PatternSectors(0, 1);
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        std::function<void()> prepare;
        std::string error;
    };
    // The wording that each error about OUT.part shares.
    const std::string madeIn = ", in which the output img is made before it takes its name,";
    std::vector<Case> cases = {
        {"OUT is the input", "d.bin", "./d.bin", [] {}, "The output ./d.bin is the input dump itself"},
        {"OUT.part is the input", "img.part", "img", [&] { WriteFile("img.part", dump); },
         "The file img.part" + madeIn + " is the input dump itself"},
        {"OUT.part is a hard link to the input", "d.bin", "img", [] { fs::create_hard_link("d.bin", "img.part"); },
         "The file img.part" + madeIn + " is the input dump itself"},
        {"OUT is the log", "d.bin", "KestruneLog.txt", [] {},
         "The output KestruneLog.txt is the operation log; an image cannot be saved over it"},
        {"OUT.part is the log", "d.bin", "img", [] { fs::create_hard_link("KestruneLog.txt", "img.part"); },
         "The file img.part" + madeIn + " is the operation log; an image cannot be saved over it"},
        {"OUT is the library", "d.bin", "lib/Kestrune.dll", [] {},
         "The output lib/Kestrune.dll is the driver library in use; an image cannot be saved over it"},
        {"OUT is the input's manifest", "d.bin", "d.bin.json", [] { WriteManifestOf("d.bin", ManifestOf(0, 1, {})); },
         "The output d.bin.json is the manifest kept beside the input dump d.bin"},
        {"OUT.part is the input's manifest", "d.bin", "img",
         [] {
             WriteManifestOf("d.bin", ManifestOf(0, 1, {}));
             fs::create_hard_link("d.bin.json", "img.part");
         },
         "The file img.part" + madeIn + " is the manifest kept beside the input dump d.bin"},
        {"OUT.part is the record of the input, a partial read", "x.part", "x.part.json",
         [&] {
             WriteFile("x.part", dump);
             DumpFamily("x").WritePartRecord({0xAD, 1, 0, 4, 4, 1, 1});
         },
         "The output x.part.json is the manifest kept beside the input dump x.part"},
        // A later read can still continue it: converting would throw it away.
        {"OUT.part is a read that did not finish", "d.bin", "img",
         [&] {
             WriteFile("img.part", dump);
             DumpFamily("img").WritePartRecord({0xAD, 1, 0, 4, 4, 1, 1});
         },
         "The file img.part holds sector 0 of Flash 1 (chip ID 0x00AD) from an earlier read that did not finish, "
         "which making img would discard: continue that read (read --resume) or discard it (read --restart) "
         "first, or choose another output"},
        {"the input is empty", "e.bin", "img", [] { WriteFile("e.bin", ""); },
         "The file e.bin is empty: a dump holds at least one page of 2112 bytes"},
    };
#ifndef _WIN32
    // Symbolic links are tried only outside Windows.
    cases.push_back({"OUT.part is a symbolic link to the input", "d.bin", "img",
                     [] { fs::create_symlink("d.bin", "img.part"); },
                     "The file img.part" + madeIn + " is the input dump itself"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.reset();
        folder = std::make_unique<SimFolder>();
        WriteFile("d.bin", dump);
        WriteFile("KestruneLog.txt", "the log");
        fs::create_directory("lib");
        WriteFile("lib/Kestrune.dll", "the library");
        WriteFile("img", "earlier image");
        c.prepare();
        // A snapshot of every file any case can touch, "(none)" for an absent one, compared after
        // the refused run to show nothing changed.
        const auto before = [] {
            std::vector<std::string> contents;
            for (const char* name : {"d.bin", "d.bin.json", "KestruneLog.txt", "lib/Kestrune.dll", "img", "img.part",
                                     "img.part.json", "x.part", "x.part.json"})
                contents.push_back(fs::exists(name) ? ReadFile(name) : "(none)");
            return contents;
        };
        const std::vector<std::string> kept = before();
        // The library path is given as "./lib/Kestrune.dll" while the output is
        // "lib/Kestrune.dll", so the two must be recognised as the same file although they are
        // spelled differently.
        ConvertRequest request{c.input, c.output, ImageKind::DataOnly, BadBlockPolicy::Keep, "./lib/Kestrune.dll"};
        try {
            ConvertDump(request);
            ADD_FAILURE() << "no error";
        } catch (const ConvertInputError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_EQ(before(), kept);
    }
}

// OUT.part is made anew by the run: a file or a link an earlier run left there is
// removed, never written through, once it is known not to be the input.
TEST_F(DumpConvert, ALeftoverPartialOutputIsReplacedNotWrittenThrough)
{
    const std::string raw = PatternSectors(0, 2);
    const std::string image = Slice(raw, ImageKind::SpareOnly, BadBlockPolicy::Keep, {});
    // On Windows only the plain leftover file is tried.
    std::vector<std::pair<const char*, std::function<void()>>> leftovers = {
        {"a file", [] { WriteFile("out.img.part", std::string(3 * kSector, 'x')); }},
    };
#ifndef _WIN32
    leftovers.push_back({"a link to another file", [] { fs::create_symlink("other.bin", "out.img.part"); }});
    leftovers.push_back({"a dangling link", [] { fs::create_symlink("missing/nowhere.bin", "out.img.part"); }});
#endif
    for (const auto& [name, leave] : leftovers) {
        SCOPED_TRACE(name);
        folder.reset();
        folder = std::make_unique<SimFolder>();
        WriteFile("d.bin", raw);
        WriteFile("other.bin", "another file");
        leave();
        ConvertDump({"d.bin", "out.img", ImageKind::SpareOnly, BadBlockPolicy::Keep});
        EXPECT_EQ(ReadFile("out.img"), image);
        // The finished image is a regular file, neither the link left before nor anything written
        // through it, and other.bin keeps its text.
        EXPECT_FALSE(fs::is_symlink("out.img"));
        EXPECT_FALSE(fs::exists(fs::symlink_status("out.img.part")));
        EXPECT_EQ(ReadFile("other.bin"), "another file");
    }
}

TEST_F(DumpConvert, AnOutputThatCannotBeCreatedIsTheUsersInput)
{
    WriteFile("d.bin", PatternSectors(0, 1));
    fs::create_directory("folder");
    // Each expected message ends with the system's text for the error code, so the test does not
    // depend on its wording.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing/out.img",
         "Cannot create file missing/out.img. " + std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"folder", "Cannot create file folder. " + std::make_error_code(std::errc::is_a_directory).message()},
    };
    for (const auto& [output, error] : cases) {
        try {
            ConvertDump({"d.bin", output, ImageKind::DataOnly, BadBlockPolicy::Keep});
            ADD_FAILURE() << "no error: " << output;
        } catch (const ConvertInputError& raised) {
            EXPECT_EQ(std::string(raised.what()), error);
        }
    }
    // The failed attempt to create a file named "folder" put nothing inside the directory.
    EXPECT_TRUE(fs::is_empty("folder"));
}

// A manifest of another dump of the same size would drop the wrong sectors as bad: its
// SHA-256 must be the input's, or nothing is made.
TEST_F(DumpConvert, AManifestOfAnotherFileIsRefusedAndTheOldImageKept)
{
    const std::string raw = PatternSectors(0, 20);
    WriteFile("d.bin", raw);
    // other.bin has the same size but another pattern, so only the digest can tell the manifest
    // belongs to it.
    WriteFile("other.bin", PatternSectors(1, 20));
    DumpManifest manifest = ManifestOf(0, 20, {3});
    manifest.sha256 = Sha256OfFile("other.bin");
    WriteManifestOf("d.bin", manifest);
    WriteFile("out.img", "earlier image");
    try {
        ConvertDump({"d.bin", "out.img", ImageKind::DataOnly, BadBlockPolicy::Skip});
        ADD_FAILURE() << "no error";
    } catch (const ConvertInputError& error) {
        EXPECT_EQ(std::string(error.what()), "The manifest d.bin.json does not describe d.bin: it gives the SHA-256 " +
                                                 manifest.sha256 + ", the file's is " + Sha256OfFile("d.bin"));
    }
    EXPECT_EQ(ReadFile("out.img"), "earlier image");
    EXPECT_FALSE(fs::exists("out.img.part"));

    // Its own, in capitals as another tool may write it, decides.
    std::string own = Sha256OfFile("d.bin");
    for (char& c : own)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    manifest.sha256 = own;
    WriteManifestOf("d.bin", manifest);
    const ConvertResult result = ConvertDump({"d.bin", "out.img", ImageKind::DataOnly, BadBlockPolicy::Skip});
    EXPECT_EQ(result.badSectors, (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(ReadFile("out.img"), Slice(raw, ImageKind::DataOnly, BadBlockPolicy::Skip, {3}));
}

// A stop between two chunks removes the partial image; an existing image stays, and the
// figures count the part converted. A stop asked for in the last chunk comes when there
// is nothing left to stop: the image is complete and kept.
TEST_F(DumpConvert, StoppedLeavesNoImageUnlessTheLastChunkWasDone)
{
    WriteFile("d.bin", PatternSectors(0, 40));
    WriteFile("out.img", "earlier image");
    std::vector<std::uint64_t> seen;
    const ConvertRequest request{"d.bin", "out.img", ImageKind::DataOnly, BadBlockPolicy::Keep};
    // Progress comes after each 16-sector chunk. The callback returns false on its second call, at
    // 32 sectors, so the run stops there with 32 * 64 pages and 32 * 64 * 2048 bytes converted.
    ConvertResult result = ConvertDump(request, [&](std::uint64_t done, std::uint64_t total) {
        seen.push_back(done);
        EXPECT_EQ(total, 40u * kSector);
        return seen.size() < 2;
    });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{16u * kSector, 32u * kSector}));
    EXPECT_EQ(result.sectors, 32u);
    EXPECT_EQ(result.pages, 32u * 64);
    EXPECT_EQ(result.bytesWritten, 32u * 64 * 2048);
    EXPECT_EQ(ReadFile("out.img"), "earlier image");
    EXPECT_FALSE(fs::exists("out.img.part"));

    seen.clear();
    // This callback refuses only at 40 sectors, the end, so nothing is left to stop: there are
    // three calls and a full image.
    result = ConvertDump(request, [&](std::uint64_t done, std::uint64_t) {
        seen.push_back(done);
        return done < 40u * kSector;
    });
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(result.sectors, 40u);
    EXPECT_EQ(result.pages, 40u * 64);
    EXPECT_EQ(ReadFile("out.img"), Slice(PatternSectors(0, 40), ImageKind::DataOnly, BadBlockPolicy::Keep, {}));
    EXPECT_FALSE(fs::exists("out.img.part"));
}

TEST_F(DumpConvert, ManifestReadsBackAsWritten)
{
    // The bad sectors are written as {9, 8} and read back sorted as {8, 9}.
    const DumpManifest written = ManifestOf(7, 3, {9, 8});
    WriteManifestOf("d.bin", written);
    EXPECT_FALSE(fs::exists("d.bin.json.part"));
    const std::optional<DumpManifest> read = ReadManifestOf("d.bin");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->program, written.program);
    EXPECT_EQ(read->created, written.created);
    EXPECT_EQ(read->flash, 1);
    EXPECT_EQ(read->chipId, 0xAD);
    EXPECT_EQ(read->chipName, written.chipName);
    EXPECT_EQ(read->firstSector, 7u);
    EXPECT_EQ(read->sectors, 3u);
    EXPECT_EQ(read->badSectors, (std::vector<std::uint32_t>{8, 9}));
    EXPECT_EQ(read->sha256, written.sha256);
    // A dump without a manifest beside it reads as none, not as an error.
    EXPECT_FALSE(ReadManifestOf("other.bin").has_value());

    const std::string text = ReadFile("d.bin.json");
    for (const char* field : {"\"format\": \"marrowfen-dump/1\"", "\"sector_size\": 135168", "\"page_size\": 2048",
                              "\"spare_size\": 64", "\"pages_per_sector\": 64"})
        EXPECT_NE(text.find(field), std::string::npos) << field;
}

TEST_F(DumpConvert, ManifestOfAnotherKindIsRefused)
{
    const std::string good = ManifestText(ManifestOf(0, 1, {}));
    // Each case replaces one piece of a good manifest text; "chip_id" 173 is 0xAD written in
    // decimal.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {replaced("marrowfen-dump/1", "marrowfen-dump/2"), "its format is not \"marrowfen-dump/1\""},
        {replaced("\"page_size\": 2048", "\"page_size\": 4096"), "\"page_size\" is not 2048"},
        {replaced("\"chip_id\": 173", "\"chip_id\": \"0xAD\""), "\"chip_id\" is not a number from 0 to 65535"},
        {replaced("\"bad_sectors\": []", "\"bad_sectors\": [-1]"),
         "\"bad_sectors\" holds something other than sector numbers"},
        {replaced("\"sha256\"", "\"sha\""), "it has no \"sha256\""},
        {"[]", "it is not a JSON object"},
    };
    for (const auto& [text, error] : cases) {
        try {
            ParseManifest(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const KestruneError& raised) {
            EXPECT_EQ(std::string(raised.what()), "The manifest is not usable: " + error);
        }
    }
}

TEST(UtcTimestampText, IsIso8601InUtc)
{
    const std::string stamp = UtcTimestamp();
    // The length of the form YYYY-MM-DDTHH:MM:SSZ, checked at the date dash, the 'T' and the
    // closing 'Z'.
    ASSERT_EQ(stamp.size(), 20u) << stamp;
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');
}

}  // namespace
}  // namespace kest::test
