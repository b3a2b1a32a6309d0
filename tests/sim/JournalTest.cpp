// The call journal: its line format, which tests of the program parse, and where it goes.
#include "SimHarness.h"

namespace kest::test {
namespace {

class CallJournal : public SimTest {};

TEST_F(CallJournal, EachCallIsOneLineWithItsNumberArgumentsAndResult)
{
    Load();
    // OpenFlash itself adds the first five journal lines expected below: open, create, select chip
    // 1, read the flash ID, create the flash.
    Handle flash = OpenFlash(1);
    std::vector<std::uint8_t> buffer(kSector);
    std::uint32_t value = 0;
    std::int32_t busy = 0, timedOut = 0;
    std::uint8_t counterValue = 0;
    char text[100];
    sim->KestFlashRead(flash, 272384, buffer.data(), 1);
    sim->KestFlashWrite(flash, kSector, buffer.data(), kSector);
    sim->KestFlashRead(flash, 8 * kSector, buffer.data(), 1);
    sim->KestUsbSetTimeOut(usb, -1, 250);
    sim->KestDevGetFullName(dev, 0xAD, text, 100);
    sim->KestCounterGet(flash, &busy, &value, &counterValue, &timedOut);
    sim->KestGetLastError(text, 100);
    sim->KestUsbGetDLLVersion(&value, &value);
    // Lines carry only integer arguments, written in decimal (0xAD appears as 173). Buffers and
    // output pointers are left out, so KestCounterGet shows only its handle. The result is the
    // return value: 0 for the read at 1081344, past the 8-sector chip, and for the refused
    // time-out of -1.
    EXPECT_EQ(folder->Journal(), (std::vector<std::string>{
                                     "KestUsbOpen() -> 4097",
                                     "KestDevCreate() -> 1",
                                     "KestUsbSelectFlash(4097, 1) -> 1",
                                     "KestDevGetFlashID(1, 4097) -> 1",
                                     "KestDevCreateFlash(1, 4097, 173) -> 2",
                                     "KestFlashRead(2, 272384, 1) -> 1",
                                     "KestFlashWrite(2, 135168, 135168) -> 1",
                                     "KestFlashRead(2, 1081344, 1) -> 0",
                                     "KestUsbSetTimeOut(4097, -1, 250) -> 0",
                                     "KestDevGetFullName(1, 173, 100) -> 1",
                                     "KestCounterGet(2) -> 1",
                                     "KestGetLastError(100) -> 1",
                                     "KestUsbGetDLLVersion() -> 1",
                                 }));
}

TEST_F(CallJournal, IsOffWithoutAFileName)
{
    // An empty journal setting turns journalling off, so no calls.journal file is created.
    Load("journal =");
    sim->KestUsbOpen();
    EXPECT_FALSE(std::filesystem::exists(folder->Path() / "calls.journal"));
}

TEST_F(CallJournal, AppendsAcrossLoads)
{
    Load();
    sim->KestUsbOpen();
    // Reload restarts the handle counter, since 4097 is given out again, but the journal file is
    // appended to, not replaced.
    Reload();
    sim->KestUsbOpen();
    EXPECT_EQ(folder->Journal(), (std::vector<std::string>{"KestUsbOpen() -> 4097", "KestUsbOpen() -> 4097"}));
}

TEST_F(CallJournal, FilesStayBesideTheLibraryWhateverTheWorkingFolder)
{
    // Changing the working folder after Load must not move the journal or the chip images. Both
    // still land beside the library, and "elsewhere" stays empty.
    Load("journal = logs.journal");
    std::filesystem::path elsewhere = folder->Path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::current_path(elsewhere);
    Handle flash = OpenFlash(0);
    EXPECT_NE(flash, 0u) << sim->LastError();
    std::filesystem::current_path(folder->Path());
    EXPECT_TRUE(std::filesystem::exists(folder->Path() / "logs.journal"));
    EXPECT_TRUE(std::filesystem::exists(ImagePath(0)));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(CallJournal, AnAbsoluteImageFolderIsUsedAsItIs)
{
    std::filesystem::path images = std::filesystem::temp_directory_path() / "marrowfen-sim-images-test";
    std::filesystem::remove_all(images);
    // An absolute image_folder is used directly, so no KestruneSim folder is made beside the
    // library.
    Load("image_folder = " + images.string());
    EXPECT_NE(OpenFlash(1), 0u) << sim->LastError();
    EXPECT_TRUE(std::filesystem::exists(images / "flash1.img"));
    EXPECT_FALSE(std::filesystem::exists(folder->Path() / "KestruneSim"));
    // The library is released before its image folder is removed.
    sim.reset();
    std::filesystem::remove_all(images);
}

}  // namespace
}  // namespace kest::test
