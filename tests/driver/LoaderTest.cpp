// The driver library binding, through the real loader against the simulated programmer.
#include <gtest/gtest.h>

#include <filesystem>

#include "SimFolder.h"
#include "driver/DriverLibrary.h"
#include "driver/KestruneError.h"

namespace kest {
namespace {

using test::SimFolder;

std::string LoadError(DriverLibrary& library)
{
    try {
        library.Load(DriverPath());
    } catch (const KestruneError& error) {
        return error.what();
    }
    return "(loaded)";
}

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
    EXPECT_EQ(DriverPath(), "./Kestrune.dll");
}

TEST(DriverLibrary, MissingFileIsReportedWithThePathAndNothingChanges)
{
    SimFolder folder;
    std::filesystem::remove(folder.Path() / "Kestrune.dll");
    DriverLibrary library;
    EXPECT_EQ(LoadError(library), "File ./Kestrune.dll doesn't exists!");
    EXPECT_FALSE(library.IsLoaded());
}

TEST(DriverLibrary, AFolderOfThatNameIsNotALibrary)
{
    SimFolder folder;
    std::filesystem::remove(folder.Path() / "Kestrune.dll");
    std::filesystem::create_directory(folder.Path() / "Kestrune.dll");
    DriverLibrary library;
    EXPECT_EQ(LoadError(library), "File ./Kestrune.dll doesn't exists!");
}

TEST(DriverLibrary, AFileThatIsNotALibraryGivesTheSystemError)
{
    SimFolder folder;
    test::WriteFile(folder.Path() / "Kestrune.dll", "this is no library\n");
    DriverLibrary library;
    std::string error = LoadError(library);
    EXPECT_TRUE(error.rfind("System Error.  Code: ", 0) == 0 || error == "A call to an OS function failed") << error;
    EXPECT_NE(error.find("\r\n"), std::string::npos) << error;
    EXPECT_FALSE(library.IsLoaded());
    for (std::size_t i = 0; i < kEntryPointCount; ++i)
        EXPECT_EQ(Slot(library.Entry(), i), nullptr) << kEntryPointNames[i];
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
    for (std::size_t missing : {std::size_t{0}, std::size_t{2}, std::size_t{15}, kEntryPointCount - 1}) {
        SimFolder folder({}, test::SimVariantWithout(kEntryPointNames[missing]));
        DriverLibrary library;
        library.Load(DriverPath());
        for (std::size_t i = 0; i < kEntryPointCount; ++i)
            EXPECT_EQ(Slot(library.Entry(), i) == nullptr, i == missing)
                << "without " << kEntryPointNames[missing] << ", slot " << kEntryPointNames[i];
    }
}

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
    EXPECT_EQ(library.Entry().KestUsbOpen(), 0u);
    EXPECT_EQ(RaisedText(library.Entry()), "Programmer is busy");
}

TEST(RaiseLastKestruneError, FallsBackWhenTheDriverHasNoText)
{
    {
        SimFolder folder("fail.KestGetLastError = always");
        DriverLibrary library;
        library.Load(DriverPath());
        EXPECT_EQ(RaisedText(library.Entry()), "TFormMain::RaiseLastKestruneError");
    }
    {
        SimFolder folder({}, test::SimVariantWithout("KestGetLastError"));
        DriverLibrary library;
        library.Load(DriverPath());
        EXPECT_EQ(RaisedText(library.Entry()), "TFormMain::RaiseLastKestruneError");
    }
}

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
