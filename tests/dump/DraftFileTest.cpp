// The files written under a temporary name and renamed once whole (a manifest, a partial
// read's record, a tool's output): each is made anew, so that a file or a link an earlier
// run (or anyone) left under that name is replaced, never written through.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SimFolder.h"
#include "dump/DumpConvert.h"
#include "dump/DumpFamily.h"
#include "dump/DumpManifest.h"
#include "dump/DumpMerge.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

std::string DumpOf(std::uint32_t count)
{
    return std::string(std::size_t{count} * kSector, '\x5A');
}

DumpManifest ManifestOfTwoSectors()
{
    DumpManifest manifest;
    manifest.program = "test";
    manifest.created = "2026-12-12T21:40:05Z";
    manifest.flash = 0;
    manifest.chipId = 0xECDA;
    manifest.chipName = "K9F2G08";
    manifest.sectors = 2;
    return manifest;
}

TEST(DraftFiles, ALeftoverUnderTheDraftsNameIsReplacedNeverWrittenThrough)
{
    struct Case {
        const char* what;
        std::string draft;
        std::string made;  // the name the draft is renamed to
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"a manifest", "d.bin.json.new", "d.bin.json", [] { WriteManifestOf("d.bin", ManifestOfTwoSectors()); }},
        {"a partial read's record", "d.bin.part.json.new", "d.bin.part.json",
         [] { DumpFamily("d.bin").WritePartRecord({0xECDA, 0, 0, 4, 4, 2, 1}); }},
        // (A link to one of the reads is refused before anything is written.)
        {"a merge's manifest", "m.bin.json.new", "m.bin.json",
         [] { MergeDumps({{"r2.bin", "r3.bin", "r4.bin"}, "m.bin", "test", {}}); }},
        {"a converted image", "o.img.part", "o.img",
         [] { ConvertDump({"r2.bin", "o.img", ImageKind::DataOnly, BadBlockPolicy::Keep}); }},
    };
    struct Leftover {
        const char* what;
        std::function<void(const std::string& draft)> make;
    };
    std::vector<Leftover> leftovers = {
        {"a file", [](const std::string& draft) { WriteFile(draft, "leftover"); }},
    };
#ifndef _WIN32
    leftovers.push_back({"a link to a read", [](const std::string& draft) { fs::create_symlink("victim.bin", draft); }});
    leftovers.push_back(
        {"a dangling link", [](const std::string& draft) { fs::create_symlink("missing/nowhere.bin", draft); }});
#endif
    for (const Case& c : cases)
        for (const Leftover& leftover : leftovers) {
            SCOPED_TRACE(std::string(c.what) + ", " + leftover.what);
            SimFolder folder;
            for (const char* name : {"victim.bin", "r2.bin", "r3.bin", "r4.bin"})
                WriteFile(name, DumpOf(2));
            leftover.make(c.draft);
            c.write();
            EXPECT_EQ(ReadFile("victim.bin"), DumpOf(2));
            EXPECT_FALSE(fs::is_symlink(c.made));
            EXPECT_TRUE(fs::is_regular_file(c.made));
            EXPECT_NE(ReadFile(c.made), "leftover");
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.draft)));
            EXPECT_FALSE(fs::exists("missing"));
        }
}

}  // namespace
}  // namespace kest::test
