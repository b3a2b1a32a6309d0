// Choosing a chip: what is asked of the driver, in which order, and what is shown.
#include <algorithm>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "driver/KestruneError.h"

namespace kest::test {
namespace {

const char* kTwoChips =
    "chip0.id = 236\nchip0.full_name = Samsung K9F1G08U0B\nchip0.prod_name = K9F1G08\n"
    "chip1.id = 173\nchip1.full_name = Hynix HY27UF081G2A\nchip1.prod_name = HY27UF\n";

using Names = std::vector<std::string>;

const char* kFlashLabels[] = {"lblFlashID", "lblFlashFullName", "lblFlashProdName", "lblFlashSupported",
                              "lblFlashProductorSupported"};

class FlashSelection : public SessionFixture {
protected:
    std::vector<std::string> FlashLabels() const
    {
        std::vector<std::string> texts;
        for (const char* name : kFlashLabels)
            texts.push_back(view.Label(name));
        return texts;
    }
};

TEST_F(FlashSelection, SelectingFlashOneAsksTheDriverInOrderAndFillsTheLabels)
{
    Start(kTwoChips);
    LoadAndConnect();
    MarkJournal();

    Select(1);

    EXPECT_EQ(CallNames(), (Names{"KestUsbSelectFlash", "KestDevGetFlashID", "KestDevGetFullName",
                                  "KestDevGetProdName", "KestDevIsSupported", "KestDevCreateFlash",
                                  "KestDevIsProdSupported"}));
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), JournalLine("KestUsbSelectFlash", {state.UsbHandle, 1}, 1));
    EXPECT_EQ(FlashLabels(),
              (std::vector<std::string>{"0x00AD", "Hynix HY27UF081G2A", "HY27UF", "Yes", "Yes"}));
    EXPECT_EQ(state.FlashId, 173);
    EXPECT_NE(state.FlashHandle, 0u);
    EXPECT_TRUE(session->IsFlashProdSupported());
}

TEST_F(FlashSelection, IdentifierIsShownAsFourUpperCaseHexDigits)
{
    struct Case {
        std::uint16_t id;
        const char* shown;
    };
    for (Case c : {Case{0, "0x0000"}, Case{236, "0x00EC"}, Case{0xABC, "0x0ABC"}, Case{0xFFFF, "0xFFFF"}})
        EXPECT_EQ(FormatFlashId(c.id), c.shown) << c.id;

    Start(kTwoChips);
    LoadAndConnect();
    Select(0);
    EXPECT_EQ(view.Label("lblFlashID"), "0x00EC");
}

TEST_F(FlashSelection, NameTextEndsAtTheFirstZeroByteAndNeverPassesTheBuffer)
{
    std::string full(kFlashNameBufferSize, 'N');
    EXPECT_EQ(NameFromBuffer(full.data(), full.size()), full);
    std::string withZero = std::string("K9F\0junk", 8) + std::string(92, 'x');
    EXPECT_EQ(NameFromBuffer(withZero.data(), withZero.size()), "K9F");
    std::string empty(kFlashNameBufferSize, '\0');
    EXPECT_EQ(NameFromBuffer(empty.data(), empty.size()), "");

    // The simulator cuts a long name to 99 bytes and its terminator.
    Start("chip0.full_name = " + std::string(150, 'L') + "\nchip0.prod_name = <b>bold</b>");
    LoadAndConnect();
    Select(0);
    EXPECT_EQ(view.Label("lblFlashFullName"), std::string(99, 'L'));
    EXPECT_EQ(view.Label("lblFlashProdName"), "<b>bold</b>");
}

// The first chip's flash object must not stay behind under the second chip's name.
TEST_F(FlashSelection, UnsupportedChipAfterASupportedOneLeavesNoFlashObject)
{
    Start(std::string(kTwoChips) + "chip1.supported = 0\nchip1.prod_supported = 0");
    LoadAndConnect();
    Select(0);
    Handle first = state.FlashHandle;
    ASSERT_NE(first, 0u);
    MarkJournal();

    Select(1);

    EXPECT_EQ(view.Label("lblFlashSupported"), "No");
    EXPECT_EQ(view.Label("lblFlashProductorSupported"), "No");
    EXPECT_EQ(state.FlashHandle, 0u);
    EXPECT_EQ(state.FlashId, 173);
    EXPECT_EQ(view.selectedFlash, 1);
    for (const std::string& name : CallNames())
        EXPECT_NE(name, "KestDevCreateFlash");
}

TEST_F(FlashSelection, SelectingTheSameChipTwiceCreatesTwoFlashObjects)
{
    Start(kTwoChips);
    LoadAndConnect();
    MarkJournal();
    Select(0);
    Handle first = state.FlashHandle;
    Select(0);

    Names names = CallNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "KestDevCreateFlash"), 2);
    EXPECT_NE(state.FlashHandle, first);
    EXPECT_NE(state.FlashHandle, 0u);
}

TEST_F(FlashSelection, WithoutADeviceObjectOnlyTheChipIsSelectedAndEveryLabelIsUnknown)
{
    Start(std::string(kTwoChips) + "fail.KestDevCreate = always");
    session->LoadDriver();
    session->Connect();
    EXPECT_THROW(session->CreateDevice(), KestruneError);
    ASSERT_EQ(state.DevHandle, 0u);
    view.labels["lblFlashID"] = "0x00EC";  // what an earlier selection left
    MarkJournal();

    Select(1);

    EXPECT_EQ(CallNames(), Names{"KestUsbSelectFlash"});
    EXPECT_EQ(FlashLabels(), (std::vector<std::string>(5, "??")));
    EXPECT_EQ(state.FlashHandle, 0u);
    EXPECT_EQ(state.FlashId, 0);
}

// A destroyed device never reaches the driver again: a reconnect whose refresh fails
// before a new device is made leaves none, and a selection then asks nothing of a device.
TEST_F(FlashSelection, AfterAFailedReconnectNoDestroyedDeviceIsUsed)
{
    Start(std::string(kTwoChips) + "fail.KestUsbGetPLDID = call 2\nerror.KestUsbGetPLDID = PLD busy");
    LoadAndConnect();
    session->DestroyDevice();
    session->Disconnect();
    EXPECT_THROW(session->Connect(), KestruneError);
    ASSERT_TRUE(state.IsConnected());
    MarkJournal();

    EXPECT_NO_THROW(Select(0));

    EXPECT_EQ(CallNames(), Names{"KestUsbSelectFlash"});
    EXPECT_EQ(FlashLabels(), (std::vector<std::string>(5, "??")));
}

TEST_F(FlashSelection, MissingFullNameQueryLeavesItsLabelAlone)
{
    Start(kTwoChips, SimVariantWithout("KestDevGetFullName"));
    LoadAndConnect();
    Select(0);
    EXPECT_EQ(FlashLabels(), (std::vector<std::string>{"0x00EC", "??", "K9F1G08", "Yes", "Yes"}));
    EXPECT_NE(state.FlashHandle, 0u);
}

// A driver that says a chip is supported but cannot make flash objects: the chip is
// shown as supported and the flash commands have no object to work on.
TEST_F(FlashSelection, MissingCreateFlashLeavesNoFlashObjectAndCallsNothingNull)
{
    Start(kTwoChips, SimVariantWithout("KestDevCreateFlash"));
    LoadAndConnect();
    MarkJournal();
    Select(0);
    EXPECT_EQ(CallNames(), (Names{"KestUsbSelectFlash", "KestDevGetFlashID", "KestDevGetFullName",
                                  "KestDevGetProdName", "KestDevIsSupported", "KestDevIsProdSupported"}));
    EXPECT_EQ(view.Label("lblFlashSupported"), "Yes");
    EXPECT_EQ(state.FlashHandle, 0u);
}

// Chip 0 is selected first; then any failing step of the selection of chip 1 leaves no
// chip selected at all: no flash object, no identifier, "??" everywhere and the choice
// cleared but still offered, so that the user can try again.
TEST_F(FlashSelection, AnyFailedStepLeavesNoChipSelected)
{
    for (const char* entryPoint : {"KestUsbSelectFlash", "KestDevGetFlashID", "KestDevGetFullName",
                                   "KestDevGetProdName", "KestDevIsSupported", "KestDevIsProdSupported"}) {
        SCOPED_TRACE(entryPoint);
        const std::string name = entryPoint;
        // The product query also runs once at the end of chip 0's selection.
        Start(std::string(kTwoChips) + "fail." + name + " = call 2\nerror." + name + " = chip table unreadable");
        LoadAndConnect();
        Select(0);
        ASSERT_NE(state.FlashHandle, 0u);
        view.flashChoiceEnabled = true;

        try {
            Select(1);
            ADD_FAILURE() << "the failing step raised nothing";
        } catch (const KestruneError& error) {
            EXPECT_STREQ(error.what(), "chip table unreadable");
        }
        EXPECT_EQ(FlashLabels(), (std::vector<std::string>(5, "??")));
        EXPECT_EQ(state.FlashHandle, 0u);
        EXPECT_EQ(state.FlashId, 0);
        EXPECT_EQ(view.selectedFlash, -1);
        EXPECT_TRUE(view.flashChoiceEnabled);
    }
}

TEST_F(FlashSelection, ProductSupportIsOneDriverQueryAndItsFailureIsRaised)
{
    Start(std::string(kTwoChips) + "fail.KestDevIsProdSupported = from 2\n"
                                   "error.KestDevIsProdSupported = product table busy");
    LoadAndConnect();
    MarkJournal();
    EXPECT_FALSE(session->IsFlashProdSupported());  // no chip yet: id 0 is no product
    EXPECT_EQ(Calls(), (Names{JournalLine("KestDevIsProdSupported", {state.DevHandle, 0}, 1)}));
    try {
        session->IsFlashProdSupported();
        FAIL() << "the failing query raised nothing";
    } catch (const KestruneError& error) {
        EXPECT_STREQ(error.what(), "product table busy");
    }
}

TEST_F(FlashSelection, ProductSupportIsFalseWithoutItsEntryPoint)
{
    Start(kTwoChips, SimVariantWithout("KestDevIsProdSupported"));
    LoadAndConnect();
    Select(0);
    EXPECT_EQ(view.Label("lblFlashProductorSupported"), "No");
    EXPECT_FALSE(session->IsFlashProdSupported());
}

}  // namespace
}  // namespace kest::test
