// Blank Check, Flash Reset and Get Size against the simulated programmer.
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "driver/KestruneError.h"
#include "flash/FlashCommands.h"

namespace kest::test {
namespace {

using Names = std::vector<std::string>;

class FlashCommands : public SessionFixture {
protected:
    // Starts the session with the given settings and driver library, loads, connects and selects
    // chip 0, then marks the journal so that CallNames() and Calls() afterwards hold only the
    // calls made by the command under test.
    void StartSelected(const std::string& settings, const std::string& library = SimLibraryPath())
    {
        Start(settings, library);
        LoadAndConnect();
        Select(0);
        // An ASSERT inside a helper returns only from the helper, so a missing flash object still
        // lets the calling test run on and fail on its own checks.
        ASSERT_NE(state.FlashHandle, 0u);
        MarkJournal();
    }
    const DriverEntryPoints& Entry() const { return state.Entry(); }
    Handle Flash() const { return state.FlashHandle; }
};

// The device counts as blank when the value is at least the size, compared as unsigned 32-bit
// numbers: 1000 against 999 is not blank, while 1000 against 1000 or 1001 is.
TEST_F(FlashCommands, BlankCheckComparesValueAndSizeUnsigned)
{
    struct Case {
        std::uint32_t size;
        std::uint32_t value;
        const char* message;
    };
    // Read as signed, 4294967295 would be -1 and any value would reach it, so the last case shows
    // that the full unsigned range is kept.
    const Case cases[] = {
        {1000, 1000, "Device is Blank!"},
        {1000, 999, "Device is not Blank!"},
        {1000, 1001, "Device is Blank!"},
        {0, 0, "Device is Blank!"},
        {0, 4294967295u, "Device is Blank!"},
        {2147483648u, 1, "Device is not Blank!"},  // a signed compare would call this blank
        {4294967295u, 2147483647u, "Device is not Blank!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlankCheckMessage(c.size, c.value), c.message) << c.size << " " << c.value;
}

// The journal must show the size query first and then the blank query, and the size query must
// receive the selected flash handle.
TEST_F(FlashCommands, BlankCheckAsksSizeThenValueOfTheFlashObject)
{
    struct Case {
        const char* settings;
        const char* message;
    };
    const Case cases[] = {
        {"chip0.device_size = 138412032\nchip0.blank_value = 138412032", "Device is Blank!"},
        {"chip0.device_size = 138412032\nchip0.blank_value = 138412031", "Device is not Blank!"},
        {"chip0.device_size = 0\nchip0.blank_value = 0", "Device is Blank!"},
    };
    // Each case restarts the session, so the journal holds only that case's two calls.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        StartSelected(c.settings);
        EXPECT_EQ(BlankCheck(Entry(), Flash()), c.message);
        EXPECT_EQ(CallNames(), (Names{"KestFlashGetDeviceSize", "KestFlashBlank"}));
        EXPECT_EQ(Calls().front(), JournalLine("KestFlashGetDeviceSize", {Flash()}, 1));
    }
}

TEST_F(FlashCommands, BlankCheckStopsWhenTheSizeQueryFails)
{
    // With the size query failing on every call, its error text must reach the exception through
    // KestGetLastError.
    StartSelected("fail.KestFlashGetDeviceSize = always\nerror.KestFlashGetDeviceSize = size unknown");
    try {
        BlankCheck(Entry(), Flash());
        FAIL() << "the failing size query raised nothing";
    } catch (const KestruneError& error) {
        EXPECT_STREQ(error.what(), "size unknown");
    }
    // KestFlashBlank never runs after a failed size query.
    EXPECT_EQ(CallNames(), (Names{"KestFlashGetDeviceSize", "KestGetLastError"}));
}

TEST_F(FlashCommands, BlankCheckRaisesWhenTheBlankQueryFails)
{
    StartSelected("fail.KestFlashBlank = always\nerror.KestFlashBlank = blank check aborted");
    EXPECT_THROW(BlankCheck(Entry(), Flash()), KestruneError);
    // Unlike the size failure, the blank query has already been made when the error is fetched.
    EXPECT_EQ(CallNames(), (Names{"KestFlashGetDeviceSize", "KestFlashBlank", "KestGetLastError"}));
}

TEST_F(FlashCommands, DeviceSizeIsShownUnsignedWithoutGrouping)
{
    // The values cover zero, values above the signed 32-bit maximum and the unsigned maximum;
    // std::to_string writes digits with no grouping separators, which matches the expected text.
    for (std::uint32_t size : {0u, 138412032u, 2147483648u, 4294967295u}) {
        SCOPED_TRACE(size);
        StartSelected("chip0.device_size = " + std::to_string(size));
        EXPECT_EQ(GetDeviceSize(Entry(), Flash()), "Device Size is " + std::to_string(size));
        EXPECT_EQ(Calls(), Names{JournalLine("KestFlashGetDeviceSize", {Flash()}, 1)});
    }
    // DeviceSizeMessage gives the same text without a session for the largest value.
    EXPECT_EQ(DeviceSizeMessage(4294967295u), "Device Size is 4294967295");
}

TEST_F(FlashCommands, FlashResetReportsOnlyAfterTheDriverSucceeded)
{
    // "call 2" lets the first reset succeed and fails only the second, so one run checks both the
    // success text and the raised error.
    StartSelected("fail.KestFlashReset = call 2\nerror.KestFlashReset = chip did not answer");
    EXPECT_EQ(ResetFlash(Entry(), Flash()), "Reset OK!");
    try {
        ResetFlash(Entry(), Flash());
        FAIL() << "the failing reset raised nothing";
    } catch (const KestruneError& error) {
        EXPECT_STREQ(error.what(), "chip did not answer");
    }
    EXPECT_EQ(CallNames(), (Names{"KestFlashReset", "KestFlashReset", "KestGetLastError"}));
    // The failing second reset is still journaled with the flash handle.
    EXPECT_EQ(Calls()[1], JournalLine("KestFlashReset", {Flash()}, 0));
}

// After only loading the driver, with no connect or select, a zero handle disables every command
// and a nonzero one such as 7 enables it.
TEST_F(FlashCommands, EachCommandNeedsItsEntryPointsAndAFlashObject)
{
    Start();
    session->LoadDriver();
    EXPECT_FALSE(CanBlankCheck(Entry(), 0));
    EXPECT_FALSE(CanResetFlash(Entry(), 0));
    EXPECT_FALSE(CanGetDeviceSize(Entry(), 0));
    EXPECT_FALSE(CanEraseAll(Entry(), 0));
    EXPECT_TRUE(CanBlankCheck(Entry(), 7));
    EXPECT_TRUE(CanResetFlash(Entry(), 7));
    EXPECT_TRUE(CanGetDeviceSize(Entry(), 7));
    EXPECT_TRUE(CanEraseAll(Entry(), 7));

    // Blank Check needs the size query too.
    Start({}, SimVariantWithout("KestFlashGetDeviceSize"));
    session->LoadDriver();
    EXPECT_FALSE(CanBlankCheck(Entry(), 7));
    EXPECT_FALSE(CanGetDeviceSize(Entry(), 7));
    EXPECT_TRUE(CanResetFlash(Entry(), 7));
}

}  // namespace
}  // namespace kest::test
