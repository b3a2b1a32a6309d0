// What the programmer answers: its defaults, each setting, and how the settings
// file is read.
#include <algorithm>
#include <sstream>

#include "BuildPaths.h"
#include "SimHarness.h"

namespace kest::test {
namespace {

// Splits on '\n' through std::getline. A last line with no newline is kept, a trailing newline
// adds no empty line, and a '\r' stays at the end of its line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The helpers prefill each output with a sentinel, so an answer the simulator never wrote shows up
// as that sentinel in the failure.
class Answers : public SimTest {
protected:
    // The call must succeed (non-zero); 0xDEAD stays only if the count was not written.
    std::uint32_t DeviceCount()
    {
        std::uint32_t count = 0xDEAD;
        EXPECT_NE(sim->KestUsbDeviceCount(&count), 0);
        return count;
    }
    // The buffer is always 100 bytes of '#', but the driver is told size, which may be smaller.
    // The result is the text up to its first zero, or "(failed)" when the call returns 0. With
    // size 5, "0123456789" comes back as "0123", four characters and a terminator.
    std::string Name(kest::fn::KestDevGetFullName get, std::uint16_t id, std::uint32_t size = 100)
    {
        std::vector<char> text(100, '#');
        if (get(dev, id, text.data(), size) == 0)
            return "(failed)";
        return text.data();
    }
    std::uint32_t Flag(kest::fn::KestDevIsSupported get, std::uint16_t id)
    {
        std::uint32_t flag = 0xDEAD;
        EXPECT_NE(get(dev, id, &flag), 0);
        return flag;
    }
    // Calls the entry point `calls` times on the connection and keeps each status byte. It is also
    // handed KestUsbDEVExit, which therefore shares the type of KestUsbDEVEnter.
    std::vector<int> DevStates(kest::fn::KestUsbDEVEnter get, int calls)
    {
        std::vector<int> states;
        for (int call = 0; call < calls; ++call) {
            std::uint8_t state = 0;
            EXPECT_NE(get(usb, &state), 0);
            states.push_back(state);
        }
        return states;
    }
};

// Gathers every identity answer into one value, so that the defaulted == compares them all in one
// expectation and a failure prints them all.
struct Identity {
    std::uint32_t count, dllFirst, dllSecond, driverFirst, driverSecond, pldStatus;
    std::uint16_t loader, pldId, chip0, chip1;
    bool operator==(const Identity&) const = default;
};

// Prints in hex, the form in which the expected values are written.
std::ostream& operator<<(std::ostream& out, const Identity& i)
{
    return out << std::hex << "count " << i.count << " dll " << i.dllFirst << "/" << i.dllSecond << " driver "
               << i.driverFirst << "/" << i.driverSecond << " pld " << i.pldStatus << "/" << i.pldId << " loader "
               << i.loader << " chips " << i.chip0 << "/" << i.chip1;
}

class IdentityAnswers : public Answers {
protected:
    // The order matters: chip0 is read through the device before any selection, and chip1 is read
    // only after KestUsbSelectFlash has chosen flash 1.
    Identity Ask()
    {
        Identity i{};
        Connect();
        dev = sim->KestDevCreate();
        EXPECT_NE(sim->KestUsbDeviceCount(&i.count), 0);
        EXPECT_NE(sim->KestUsbGetDLLVersion(&i.dllFirst, &i.dllSecond), 0);
        EXPECT_NE(sim->KestUsbGetDriverVersion(&i.driverFirst, &i.driverSecond), 0);
        EXPECT_NE(sim->KestUsbGetPldStatus(usb, &i.pldStatus), 0);
        EXPECT_NE(sim->KestUsbGetLoaderVersion(usb, &i.loader), 0);
        EXPECT_NE(sim->KestUsbGetPLDID(usb, &i.pldId), 0);
        EXPECT_NE(sim->KestDevGetFlashID(dev, usb, &i.chip0), 0);
        EXPECT_NE(sim->KestUsbSelectFlash(usb, 1), 0);
        EXPECT_NE(sim->GetFlashID(usb, &i.chip1), 0);
        return i;
    }
};

TEST_F(IdentityAnswers, DefaultsDescribeAUsableProgrammer)
{
    Load({}, false);
    EXPECT_EQ(Ask(), (Identity{1, 0x00020001, 0x00000007, 0x00030000, 0x0001000C, 0, 0x010A, 2, 0x00EC, 0x00AD}));
    EXPECT_EQ(Name(sim->KestDevGetFullName, 0xEC), "Samsung K9F1G08U0B 128MB");
    EXPECT_EQ(Name(sim->KestDevGetProdName, 0xEC), "K9F1G08");
    EXPECT_EQ(Name(sim->KestDevGetFullName, 0xAD), "Hynix HY27UF081G2A 128MB");
    EXPECT_EQ(Name(sim->KestDevGetProdName, 0xAD), "HY27UF081G2A");
    Handle flash = sim->KestDevCreateFlash(dev, usb, 0xAD);
    std::uint32_t size = 0;
    ASSERT_NE(sim->KestFlashGetDeviceSize(flash, &size), 0);
    EXPECT_EQ(size, 1024u * kSector);
}

// The sample file that scripts copy next to the library: with every default line
// switched on, nothing may change.
TEST_F(IdentityAnswers, TheSampleSettingsFileStatesTheDefaults)
{
    // A setting line in the sample starts with "# " and holds " =". Lines starting "# fail." or "#
    // error." are examples and are skipped. The two-character prefix is cut, so "# device_count =
    // 1" becomes "device_count = 1".
    std::filesystem::path sample = std::filesystem::path(SourceFolder()) / "sim/KestruneSim.ini";
    std::string settings;
    for (const std::string& line : SplitLines(ReadFile(sample))) {
        bool isSetting = line.rfind("# ", 0) == 0 && line.find(" =") != std::string::npos;
        bool isExample = line.rfind("# fail.", 0) == 0 || line.rfind("# error.", 0) == 0;
        if (isSetting && !isExample)
            settings += line.substr(2) + "\n";
    }
    // If the filter matched nothing, an empty file would give the defaults and the test would pass
    // without reading the sample; requiring more than 33 lines rules that out.
    ASSERT_GT(std::count(settings.begin(), settings.end(), '\n'), 33) << settings;
    Load(settings, false);
    EXPECT_EQ(Ask(), (Identity{1, 0x00020001, 0x00000007, 0x00030000, 0x0001000C, 0, 0x010A, 2, 0x00EC, 0x00AD}));
    EXPECT_EQ(Name(sim->KestDevGetFullName, 0xAD), "Hynix HY27UF081G2A 128MB");
    Handle chip0 = OpenFlash(0);
    std::uint32_t size = 0, blank = 0;
    ASSERT_NE(sim->KestFlashGetDeviceSize(chip0, &size), 0);
    ASSERT_NE(sim->KestFlashBlank(chip0, &blank), 0);
    EXPECT_EQ(size, 1024u * kSector);
    // The blank check stops at byte 2048 of sector 5, because the default bad-block mark sits
    // there.
    EXPECT_EQ(blank, 5 * kSector + 2048) << "the default bad block mark is the first byte that is not FF";
    EXPECT_EQ(folder->Journal().size(), 0u) << "the sample leaves the journal off";
}

TEST_F(IdentityAnswers, EverySettingChangesItsAnswer)
{
    Load("device_count = 2\ndll_version = 1.2.3.4\ndriver_version = 65535.0.0x10.9\npld_status = 1\n"
         "loader_version = 2.0x1F\npld_id = 0xBEEF\nchip0.id = 0x2C\nchip1.id = 0x98\n"
         "chip0.full_name = Micron MT29F1G08 128MB\nchip0.prod_name = MT29F1G08\n");
    EXPECT_EQ(Ask(), (Identity{2, 0x00010002, 0x00030004, 0xFFFF0000, 0x00100009, 1, 0x021F, 0xBEEF, 0x2C, 0x98}));
    EXPECT_EQ(Name(sim->KestDevGetFullName, 0x2C), "Micron MT29F1G08 128MB");
    EXPECT_EQ(Name(sim->KestDevGetProdName, 0x2C), "MT29F1G08");
    // With both chip ids replaced, 0xEC belongs to no chip: the name query fails and the last
    // error names the id.
    EXPECT_EQ(Name(sim->KestDevGetFullName, 0xEC), "(failed)");
    EXPECT_EQ(sim->LastError(), "Unknown flash id 0x00EC");
}

TEST_F(IdentityAnswers, BadValuesKeepTheirDefaults)
{
    // Each value is refused: a version of three parts, a part over 65535, a loader part over 255,
    // a PLD id over 16 bits, a negative status, a non-numeric id, an empty value, and sector
    // counts of 0 and 40000. Every refused value keeps its default.
    Load("dll_version = 1.2.3\ndriver_version = 1.2.3.70000\nloader_version = 256.1\npld_id = 0x10000\n"
         "pld_status = -1\nchip0.id = chip\nchip1.id =\nchip0.sectors = 0\nchip1.sectors = 40000\n", false);
    EXPECT_EQ(Ask(), (Identity{1, 0x00020001, 0x00000007, 0x00030000, 0x0001000C, 0, 0x010A, 2, 0x00EC, 0x00AD}));
    for (int chip : {0, 1}) {
        std::uint32_t size = 0;
        ASSERT_NE(sim->KestFlashGetDeviceSize(OpenFlash(chip), &size), 0);
        EXPECT_EQ(size, 1024u * kSector) << "chip " << chip;
    }
}

TEST_F(Answers, TheSettingsFileIsReadLineByLine)
{
    struct Case {
        const char* settings;
        std::uint32_t count;
    };
    // Rules shown by the cases: hex is accepted, spaces and tabs around key and value are trimmed,
    // CRLF endings work, and unknown keys are ignored. A '#' starts a comment only at the
    // beginning of a line; "6 # six" is a bad value. Values must fit 32 bits, and of two lines
    // with the same key the later one wins. Lines lacking a key or '=' are ignored, keys are
    // case-sensitive, and chip2 or empty fail./error. keys change nothing. A refused value leaves
    // the default of 1.
    for (Case c : {Case{"device_count = 3", 3}, Case{"device_count=0x10", 16}, Case{"  device_count \t=  4  ", 4},
                   Case{"device_count = 5\r\nunknown.key = 7\r\n", 5}, Case{"# device_count = 5", 1},
                   Case{"device_count = 6 # six", 1}, Case{"device_count = -1", 1}, Case{"device_count = 12abc", 1},
                   Case{"device_count = 4294967296", 1}, Case{"device_count = 4294967295", 4294967295u},
                   Case{"device_count = 2\ndevice_count = 7", 7}, Case{"device_count 3\n= 4\n=\n\n", 1},
                   Case{"Device_Count = 3", 1}, Case{"chip2.id = 5\nfail. = always\nerror. = x", 1}}) {
        Load(c.settings);
        EXPECT_EQ(DeviceCount(), c.count) << c.settings;
    }
}

// The file is read at load, so removing it and reloading gives the default count of 1.
TEST_F(Answers, AMissingSettingsFileGivesTheDefaults)
{
    Load("device_count = 3");
    std::filesystem::remove(folder->Path() / "KestruneSim.ini");
    Reload();
    EXPECT_EQ(DeviceCount(), 1u);
}

TEST_F(Answers, SettingsAreReadAgainWhenTheLibraryIsLoadedAgain)
{
    Load("device_count = 3");
    EXPECT_EQ(DeviceCount(), 3u);
    WriteFile(folder->Path() / "KestruneSim.ini", "device_count = 9\n");
    EXPECT_EQ(DeviceCount(), 3u) << "read once per load";
    Reload();
    EXPECT_EQ(DeviceCount(), 9u);
}

// "yes" reads as 1, "off" as 0, and 7 is kept as 7. An id that belongs to no chip gets a flag of
// 0, not a failure. A name buffer of size 0 fails.
TEST_F(Answers, SupportFlagsAnswerEveryIdAndNamesFitTheBuffer)
{
    Load("chip0.supported = 0\nchip0.prod_supported = yes\nchip1.supported = 7\nchip1.prod_supported = off\n"
         "chip1.full_name = 0123456789");
    dev = sim->KestDevCreate();
    EXPECT_EQ(Flag(sim->KestDevIsSupported, 0xEC), 0u);
    EXPECT_EQ(Flag(sim->KestDevIsProdSupported, 0xEC), 1u);
    EXPECT_EQ(Flag(sim->KestDevIsSupported, 0xAD), 7u);
    EXPECT_EQ(Flag(sim->KestDevIsProdSupported, 0xAD), 0u);
    EXPECT_EQ(Flag(sim->KestDevIsSupported, 0), 0u) << "an id of no chip is answered, not refused";
    EXPECT_EQ(Flag(sim->KestDevIsProdSupported, 0x1234), 0u);
    EXPECT_EQ(Name(sim->KestDevGetFullName, 0xAD, 5), "0123");
    EXPECT_EQ(Name(sim->KestDevGetFullName, 0xAD, 0), "(failed)");
}

// Each status list is answered in order, and its last entry then repeats. 0x100 does not fit a
// byte and an empty list is refused, so both keep their defaults, 0x81 and 0x80.
TEST_F(Answers, DevModeAnswersFollowTheirSequenceAndRepeatTheLast)
{
    Load("dev_enter_states = 0x00, 1, 0x81\ndev_exit_states = 0x80");
    Connect();
    EXPECT_EQ(DevStates(sim->KestUsbDEVEnter, 5), (std::vector<int>{0x00, 0x01, 0x81, 0x81, 0x81}));
    EXPECT_EQ(DevStates(sim->KestUsbDEVExit, 2), (std::vector<int>{0x80, 0x80}));
    Load("dev_enter_states = 0x100\ndev_exit_states =");
    Connect();
    EXPECT_EQ(DevStates(sim->KestUsbDEVEnter, 2), (std::vector<int>{0x81, 0x81})) << "a bad list keeps the default";
    EXPECT_EQ(DevStates(sim->KestUsbDEVExit, 1), (std::vector<int>{0x80}));
}

// Outputs are prefilled with non-zero values to catch fields left unwritten. With busy_polls = 2,
// the first two polls after a start report busy, and every later poll reports the configured
// results. A reset returns every field to 0 until the next start.
TEST_F(Answers, TheCounterIsBusyForItsPollsThenReports)
{
    Load("counter.busy_polls = 2\ncounter.count = 77\ncounter.value = 0xA5\ncounter.timed_out = 1");
    Handle flash = OpenFlash(0);
    auto poll = [&] {
        std::int32_t busy = -1, timedOut = -1;
        std::uint32_t count = 1;
        std::uint8_t value = 1;
        EXPECT_NE(sim->KestCounterGet(flash, &busy, &count, &value, &timedOut), 0);
        return std::vector<long long>{busy, count, value, timedOut};
    };
    const std::vector<long long> idle{0, 0, 0, 0}, busy{1, 0, 0, 0}, done{0, 77, 0xA5, 1};
    EXPECT_EQ(poll(), idle) << "not started";
    ASSERT_NE(sim->KestCounterStart(flash), 0);
    EXPECT_EQ(poll(), busy);
    EXPECT_EQ(poll(), busy);
    EXPECT_EQ(poll(), done);
    EXPECT_EQ(poll(), done);
    ASSERT_NE(sim->KestCounterReset(flash), 0);
    EXPECT_EQ(poll(), idle);
    ASSERT_NE(sim->KestCounterStart(flash), 0);
    EXPECT_EQ(poll(), busy) << "a new start is busy again";
}

// A failing call stores "Invalid USB handle 77", and a later success does not clear it. An 8-byte
// buffer gets the first 7 characters and a terminator, a 1-byte buffer gets only the terminator,
// and a 0-byte buffer fails.
TEST_F(Answers, TheLastErrorIsCutToTheBufferAndStaysUntilTheNextError)
{
    Load();
    char text[8] = "#######";
    EXPECT_EQ(sim->KestGetLastError(text, sizeof text), 0) << "no error yet";
    EXPECT_EQ(sim->KestUsbReset(77), 0);
    std::uint32_t count = 0;
    EXPECT_NE(sim->KestUsbDeviceCount(&count), 0) << "a success leaves the text";
    ASSERT_NE(sim->KestGetLastError(text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "Invalid");
    ASSERT_NE(sim->KestGetLastError(text, 1), 0);
    EXPECT_EQ(std::string(text), "");
    EXPECT_EQ(sim->KestGetLastError(text, 0), 0);
    EXPECT_EQ(sim->LastError(), "Invalid USB handle 77");
}

}  // namespace
}  // namespace kest::test
