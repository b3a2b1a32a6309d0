// Dump file names through the window: names with blanks and other scripts round trip
// through the file system and the log as UTF-8; a name that cannot be used gives a
// clear error, leaves every other file and the chip alone, and a log block that ends
// after its header.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "DialogScripts.h"
#include "JournalMark.h"
#include "WindowFixture.h"
#include "base/Geometry.h"
#include "driver/Utf8Path.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

const QString kTwoSectors = QString::number(2 * SectorSize);
const std::string kRule(72, '-');

std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Every "MM/DD/YY (HH:MM:SS)" of the log as "<stamp>", so that blocks compare whole.
std::string Masked(const std::string& log)
{
    const std::string shape = "99/99/99 (99:99:99)";
    auto stampAt = [&](std::size_t at) {
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(log[at + i]);
            if (shape[i] == '9' ? !std::isdigit(c) : c != static_cast<unsigned char>(shape[i]))
                return false;
        }
        return true;
    };
    std::string out;
    for (std::size_t at = 0; at < log.size();) {
        if (at + shape.size() <= log.size() && stampAt(at)) {
            out += "<stamp>";
            at += shape.size();
        } else {
            out += log[at++];
        }
    }
    return out;
}

// The block of a run that stopped right after its header.
std::string HeaderOnly(const std::string& startTitle)
{
    return Crlf("\n" + kRule + "\n" + startTitle + "<stamp> - Tolvarn 1.41\n" + kRule + "\n");
}

class DumpFileNames : public WindowFixture {
protected:
    void SetUp() override
    {
        Start("chip0.sectors = 16\nchip0.bad_blocks =");
        LoadConnectSelect(0);
    }

    // The name as the file dialog returns it: a full path, UTF-8.
    std::string In(const std::string& name) const { return Utf8FromPath(folder->Path() / PathFromUtf8(name)); }

    void ReadInto(const std::string& path)
    {
        dialogs.dialogScripts = {ReadAnswer("0", kTwoSectors)};
        dialogs.saveNames = {QString::fromStdString(path)};
        mark.Set(*folder);
        Invoke("actFlashRead");
    }

    void WriteFrom(const std::string& path)
    {
        dialogs.dialogScripts = {WriteAnswer("0", kTwoSectors)};
        dialogs.openNames = {QString::fromStdString(path)};
        mark.Set(*folder);
        Invoke("actFlashProgram");
    }

    JournalMark mark;
};

TEST_F(DumpFileNames, BlanksAndOtherScriptsRoundTripAsUtf8)
{
    for (const std::string name : {"dump with spaces.bin", "dump ü 测试.bin"}) {
        SCOPED_TRACE(name);
        const std::string path = In(name);
        dialogs.informations.clear();
        ReadInto(path);
        ASSERT_EQ(dialogs.informations.size(), 1);
        EXPECT_TRUE(dialogs.informations[0].startsWith("NAND Dump has been created!"));
        ASSERT_TRUE(fs::is_regular_file(PathFromUtf8(path)));
        EXPECT_EQ(fs::file_size(PathFromUtf8(path)), 2 * SectorSize);
        EXPECT_NE(folder->Log().find(Crlf("\n> Flash0 NAND dump saved on file: " + path + "\n")), std::string::npos);

        WriteFrom(path);
        ASSERT_EQ(dialogs.informations.size(), 2);
        EXPECT_TRUE(dialogs.informations[1].startsWith("NAND Dump has been restored!"));
        EXPECT_EQ(mark.Count(*folder, "KestFlashWrite"), 2);
        EXPECT_NE(folder->Log().find(Crlf("\n> Flash0 NAND dump restored from file: " + path + "\n")),
                  std::string::npos);
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
}

// Root is not stopped by permissions, so the places that cannot hold a file are ones no
// user can write to: below a plain file, in a folder that does not exist, or a folder.
struct UnusableName {
    const char* what;
    std::string (*make)(const fs::path& folder);  // prepares the place, answers the name
    std::errc reason;  // the system's, after the message
};

const UnusableName kUnusableNames[] = {
    {"below a plain file",
     [](const fs::path& folder) {
         WriteFile(folder / "plain.txt", "not a folder");
         return Utf8FromPath(folder / "plain.txt" / "x.bin");
     },
     std::errc::not_a_directory},
    {"in a missing folder",
     [](const fs::path& folder) { return Utf8FromPath(folder / PathFromUtf8("kein Ordner ü") / "x.bin"); },
     std::errc::no_such_file_or_directory},
    {"an existing folder",
     [](const fs::path& folder) {
         fs::create_directory(folder / "a folder.bin");
         return Utf8FromPath(folder / "a folder.bin");
     },
     std::errc::is_a_directory},
};

TEST_F(DumpFileNames, AReadIntoAnUnusableNameStopsWithAClearErrorAndHarmsNoOtherDump)
{
    const std::string kept = In("kept.bin");
    ReadInto(kept);
    const std::string keptContent = ReadFile(kept);
    ASSERT_EQ(keptContent.size(), 2 * SectorSize);

    for (const UnusableName& unusable : kUnusableNames) {
        SCOPED_TRACE(unusable.what);
        const std::string path = unusable.make(folder->Path());
        const std::string logBefore = Masked(folder->Log());
        dialogs.errors.clear();
        dialogs.informations.clear();
        ReadInto(path);
        EXPECT_EQ(dialogs.errors.join("|").toStdString(),
                  "Cannot create file " + path + ". " + std::make_error_code(unusable.reason).message() + ".");
        EXPECT_TRUE(dialogs.informations.isEmpty());
        EXPECT_EQ(mark.Count(*folder, "KestFlashRead"), 0);
        EXPECT_EQ(Masked(folder->Log()), logBefore + HeaderOnly("START DUMP READING PROCESS: "));
        EXPECT_EQ(ReadFile(kept), keptContent);
    }
    EXPECT_EQ(ReadFile(folder->Path() / "plain.txt"), "not a folder");
    EXPECT_TRUE(fs::is_directory(folder->Path() / "a folder.bin"));
    EXPECT_TRUE(fs::is_empty(folder->Path() / "a folder.bin"));
}

TEST_F(DumpFileNames, AWriteFromAFileThatCannotBeUsedLeavesTheChipAlone)
{
    struct Source {
        const char* what;
        std::string path;
        std::errc reason;  // the system's, after the message
    };
    WriteFile(folder->Path() / "plain.txt", "not a folder");
    fs::create_directory(folder->Path() / "a folder.bin");
    const Source sources[] = {
        {"a file that does not exist", In("missing.bin"), std::errc::no_such_file_or_directory},
        {"below a plain file", In("plain.txt/x.bin"), std::errc::not_a_directory},
        {"an existing folder", In("a folder.bin"), std::errc::is_a_directory},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.what);
        const std::string logBefore = Masked(folder->Log());
        dialogs.errors.clear();
        dialogs.informations.clear();
        WriteFrom(source.path);
        EXPECT_EQ(dialogs.errors.join("|").toStdString(),
                  "Cannot open file " + source.path + ". " + std::make_error_code(source.reason).message() + ".");
        EXPECT_TRUE(dialogs.informations.isEmpty());
        EXPECT_EQ(mark.Count(*folder, "KestFlashEraseSector"), 0);
        EXPECT_EQ(mark.Count(*folder, "KestFlashWrite"), 0);
        EXPECT_EQ(Masked(folder->Log()), logBefore + HeaderOnly("START DUMP WRITING PROCESS: "));
    }
    EXPECT_FALSE(fs::exists(folder->Path() / "missing.bin"));
}

}  // namespace
}  // namespace kest::test
