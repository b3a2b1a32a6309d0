// The library exports the driver's entry points and nothing else; each partial
// build lacks exactly the exports it was made without.
#include <gtest/gtest.h>

#include "LibraryExports.h"
#include "BuildPaths.h"
#include "SimHarness.h"

namespace kest::test {
namespace {

// The full list from kEntryPointNames, which is what a complete build must export.
std::set<std::string> AllEntryPoints()
{
    return {std::begin(kEntryPointNames), std::end(kEntryPointNames)};
}

// Builds the expected exports of a build made without the listed entry points. A name that is not
// an entry point erases nothing. For example, AllBut({"KestUsbOpen"}) is every entry point except
// KestUsbOpen.
std::set<std::string> AllBut(std::initializer_list<std::string> missing)
{
    std::set<std::string> names = AllEntryPoints();
    for (const std::string& name : missing)
        names.erase(name);
    return names;
}

TEST(SimExports, TheFullLibraryExportsExactlyTheEntryPoints)
{
    EXPECT_EQ(ExportedNames(SimLibraryPath()), AllEntryPoints());
}

TEST(SimExports, EachVariantLacksExactlyItsOneEntryPoint)
{
    // There is one variant library per entry point, each compared with the full set minus that one
    // name. The streamed text names the variant that failed.
    for (const char* name : kEntryPointNames)
        EXPECT_EQ(ExportedNames(SimVariantWithout(name)), AllBut({name})) << "without " << name;
}

TEST(SimExports, ThePartialLibraryLacksItsFourEntryPoints)
{
    EXPECT_EQ(ExportedNames(SimVariant("Kestrune_partial.dll")),
              AllBut({"KestUsbGetDLLVersion", "KestUsbDEVExit", "KestDevGetFullName", "KestFlashGetDeviceSize"}));
}

TEST(SimExports, AVariantLoadsAndWorksWithoutItsMissingExport)
{
    SimFolder folder({}, SimVariantWithout("KestUsbOpen"));
    SimLibrary sim(folder.Path() / "Kestrune.dll");
    // The missing export resolves to a null function pointer instead of failing the load. The
    // other entry points still answer, and they are still journalled.
    EXPECT_EQ(sim.KestUsbOpen, nullptr);
    std::uint32_t count = 0;
    ASSERT_NE(sim.KestUsbDeviceCount, nullptr);
    EXPECT_NE(sim.KestUsbDeviceCount(&count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(folder.Journal(), std::vector<std::string>{"KestUsbDeviceCount() -> 1"});
}

}  // namespace
}  // namespace kest::test
