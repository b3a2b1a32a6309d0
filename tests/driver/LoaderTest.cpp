// The driver library binding, through the real loader against the simulated programmer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "SimFolder.h"
#include "driver/DriverLibrary.h"
#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"

namespace kest {
namespace {

using test::SimFolder;
namespace fs = std::filesystem;

#ifdef _WIN32
// A path relative to the working folder, so what it loads depends on the current path.
constexpr const char* kDriverPath = ".\\Kestrune.dll";
#else
constexpr const char* kDriverPath = "./Kestrune.dll";
#endif
// The message text exactly as the loader gives it.
const std::string kMissingFile = std::string("File ") + kDriverPath + " doesn't exists!";

// The system's refusal of a file that is no library. Windows reports the code of
// ERROR_BAD_EXE_FORMAT (its text depends on the system and its language); elsewhere
// the loader gives no stable code.
void ExpectNotALibrary(const std::string& error)
{
#ifdef _WIN32
    const std::string code = "System Error.  Code: 193.\r\n";
    // Only the prefix is compared, since the system's own text follows it.
    EXPECT_EQ(error.substr(0, code.size()), code) << error;
    EXPECT_GT(error.size(), code.size()) << "the system's text is missing: " << error;
#else
    EXPECT_TRUE(error.rfind("System Error.  Code: ", 0) == 0 || error == "A call to an OS function failed") << error;
    EXPECT_NE(error.find("\r\n"), std::string::npos) << error;
#endif
}

// Returns the text of the KestruneError that Load throws, or "(loaded)" when Load returns, so
// cases can compare messages.
std::string LoadError(DriverLibrary& library)
{
    try {
        library.Load(DriverPath());
    } catch (const KestruneError& error) {
        return error.what();
    }
    return "(loaded)";
}

// Expanding KESTRUNE_ENTRY_POINTS gives one element per entry point in the macro's order; the
// tests pair index i with kEntryPointNames[i], and index must stay below kEntryPointCount.
const void* Slot(const DriverEntryPoints& entry, std::size_t index)
{
    const void* slots[] = {
#define KEST_SLOT(name, result, params) reinterpret_cast<const void*>(entry.name),
        KESTRUNE_ENTRY_POINTS(KEST_SLOT)
#undef KEST_SLOT
    };
    return slots[index];
}

TEST(DriverLibrary, PathIsTheWorkingFolderNotTheProgramFolder)
{
    EXPECT_EQ(DriverPath(), kDriverPath);
}

TEST(DriverLibrary, WhatIsNoLibraryIsRefusedAndNothingIsResolved)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> make;
        std::function<void(const std::string& error)> expect;
    };
    // A missing file and a folder under the library's name give the same message.
    const auto missingFile = [](const std::string& error) { EXPECT_EQ(error, kMissingFile); };
    const Case cases[] = {
        {"no file", [](const fs::path&) {}, missingFile},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }, missingFile},
        {"a text file", [](const fs::path& file) { test::WriteFile(file, "this is no library\n"); }, ExpectNotALibrary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimFolder folder;
        // The SimFolder puts a library there; it is removed so each case starts from nothing under
        // that name.
        fs::remove(folder.Path() / "Kestrune.dll");
        c.make(folder.Path() / "Kestrune.dll");
        DriverLibrary library;
        c.expect(LoadError(library));
        // After a failed load nothing counts as loaded and every slot stays null.
        EXPECT_FALSE(library.IsLoaded());
        for (std::size_t i = 0; i < kEntryPointCount; ++i)
            EXPECT_EQ(Slot(library.Entry(), i), nullptr) << kEntryPointNames[i];
    }
}

// The working folder's name reaches the system intact, in the loader and in the
// library that finds its settings and journal beside itself.
TEST(DriverLibrary, LoadsFromAWorkingFolderWithNonAsciiCharacters)
{
    SimFolder folder;
    // The folder name is given as UTF-8 bytes and turned into a path with PathFromUtf8.
    const fs::path bench = folder.Path() / PathFromUtf8("Pr\xC3\xBC" "fstand \xCE\xA9 \xE6\xB5\x8B\xE8\xAF\x95");
    fs::create_directory(bench);
    fs::copy_file(folder.Path() / "Kestrune.dll", bench / "Kestrune.dll");
    test::WriteFile(bench / "KestruneSim.ini", "journal = calls.journal\ndevice_count = 3\n");
    // DriverPath is relative, so the working folder must be the new one for the copy to be loaded.
    fs::current_path(bench);
    DriverLibrary library;
    library.Load(DriverPath());
    ASSERT_NE(library.Entry().KestUsbDeviceCount, nullptr);
    std::uint32_t count = 0;
    // A nonzero result means the call succeeded; the count of 3 then comes from the settings file
    // beside the copy.
    EXPECT_NE(library.Entry().KestUsbDeviceCount(&count), 0);
    EXPECT_EQ(count, 3u) << "the settings beside the library were not read";
    library.Unload();
    // Read only after Unload; the journal must hold exactly the one call.
    EXPECT_EQ(test::ReadFile(bench / "calls.journal"), "KestUsbDeviceCount() -> 1\n");
}

TEST(DriverLibrary, ResolvesAllEntryPointsAndUnloadClearsThem)
{
    SimFolder folder;
    DriverLibrary library;
    library.Load(DriverPath());
    ASSERT_TRUE(library.IsLoaded());
    for (std::size_t i = 0; i < kEntryPointCount; ++i)
        EXPECT_NE(Slot(library.Entry(), i), nullptr) << kEntryPointNames[i];
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    for (std::size_t i = 0; i < kEntryPointCount; ++i)
        EXPECT_EQ(Slot(library.Entry(), i), nullptr) << kEntryPointNames[i];
}

TEST(DriverLibrary, AMissingExportLeavesExactlyItsEntryPointNull)
{
    // The first, the third, the sixteenth and the last entry point, each left out in turn.
    for (std::size_t missing : {std::size_t{0}, std::size_t{2}, std::size_t{15}, kEntryPointCount - 1}) {
        SimFolder folder({}, test::SimVariantWithout(kEntryPointNames[missing]));
        DriverLibrary library;
        library.Load(DriverPath());
        for (std::size_t i = 0; i < kEntryPointCount; ++i)
            EXPECT_EQ(Slot(library.Entry(), i) == nullptr, i == missing)
                << "without " << kEntryPointNames[missing] << ", slot " << kEntryPointNames[i];
    }
    // The partial library lacks exactly these four exports; every other slot must be resolved.
    const std::set<std::string> partial = {"KestUsbGetDLLVersion", "KestUsbDEVExit", "KestDevGetFullName",
                                           "KestFlashGetDeviceSize"};
    SimFolder folder({}, test::SimVariant("Kestrune_partial.dll"));
    DriverLibrary library;
    library.Load(DriverPath());
    for (std::size_t i = 0; i < kEntryPointCount; ++i)
        EXPECT_EQ(Slot(library.Entry(), i) == nullptr, partial.count(kEntryPointNames[i]) == 1)
            << "partial library, slot " << kEntryPointNames[i];
}

// Returns the raised error's text, or "(returned)" if RaiseLastKestruneError returns without
// throwing.
std::string RaisedText(const DriverEntryPoints& entry)
{
    try {
        RaiseLastKestruneError(entry);
    } catch (const KestruneError& error) {
        return error.what();
    }
    return "(returned)";
}

TEST(RaiseLastKestruneError, CarriesTheDriversLastErrorText)
{
    SimFolder folder("error.KestUsbOpen = Programmer is busy\nfail.KestUsbOpen = always");
    DriverLibrary library;
    library.Load(DriverPath());
    // A result of 0 is the failure the settings force, leaving the configured text as the driver's
    // last error.
    EXPECT_EQ(library.Entry().KestUsbOpen(), 0u);
    EXPECT_EQ(RaisedText(library.Entry()), "Programmer is busy");
}

TEST(RaiseLastKestruneError, FallsBackWhenTheDriverHasNoText)
{
    {
        SimFolder folder("fail.KestGetLastError = always");
        DriverLibrary library;
        library.Load(DriverPath());
        // The fallback text when KestGetLastError fails; the next block gets the same text when
        // the export is missing.
        EXPECT_EQ(RaisedText(library.Entry()), "TFormMain::RaiseLastKestruneError");
    }
    {
        SimFolder folder({}, test::SimVariantWithout("KestGetLastError"));
        DriverLibrary library;
        library.Load(DriverPath());
        EXPECT_EQ(RaisedText(library.Entry()), "TFormMain::RaiseLastKestruneError");
    }
}

// A full stop is added only when the last byte, taken unsigned, is above '.': letters, digits,
// ':', '/' and 0xE4 get one, while '.', '!', ')', ',' and a blank do not, and an empty message
// stays empty.
TEST(WithFullStop, AppendsOnlyAfterCharactersAboveTheFullStop)
{
    struct Case {
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"Device not found", "Device not found."},
        {"Error 42", "Error 42."},
        {"Status:", "Status:."},
        {"Done.", "Done."},
        {"File ./Kestrune.dll doesn't exists!", "File ./Kestrune.dll doesn't exists!"},
        {"(see log)", "(see log)"},
        {"", ""},
        {"Fehler \xE4", "Fehler \xE4."},
        {"trailing blank ", "trailing blank "},
        {"comma,", "comma,"},
        {"slash/", "slash/."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithFullStop(c.message), c.shown) << '"' << c.message << '"';
}

}  // namespace
}  // namespace kest
