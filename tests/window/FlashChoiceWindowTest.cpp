// Choosing "Flash 0" or "Flash 1" in the window.
#include <QGroupBox>

#include "JournaledWindow.h"

namespace kest::test {
namespace {

class FlashChoice : public JournaledWindow {};

const char* kChips = "chip0.id = 236\nchip0.full_name = Samsung K9F1G08U0B\nchip0.prod_name = K9F1G08\n"
                     "chip1.id = 173\nchip1.full_name = Hynix <HY27UF081G2A>\nchip1.prod_name = HY27UF\n";

TEST_F(FlashChoice, ClickingFlashOneShowsTheChip)
{
    Start(kChips);
    LoadConnectSelect(-1);
    Mark();

    SelectFlash(1);

    Names names = CallNames();
    ASSERT_GE(names.size(), 7u);
    EXPECT_EQ(Names(names.begin(), names.begin() + 7),
              (Names{"KestUsbSelectFlash", "KestDevGetFlashID", "KestDevGetFullName", "KestDevGetProdName",
                     "KestDevIsSupported", "KestDevCreateFlash", "KestDevIsProdSupported"}));
    EXPECT_EQ(Calls().front(), JournalLine("KestUsbSelectFlash", {window->State().UsbHandle, 1}, 1));
    EXPECT_EQ(Label("lblFlashID"), "0x00AD");
    EXPECT_EQ(Label("lblFlashFullName"), "Hynix <HY27UF081G2A>");
    EXPECT_EQ(Label("lblFlashProdName"), "HY27UF");
    EXPECT_EQ(Label("lblFlashSupported"), "Yes");
    EXPECT_EQ(Label("lblFlashProductorSupported"), "Yes");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();

    SelectFlash(0);
    EXPECT_EQ(Label("lblFlashID"), "0x00EC");
}

TEST_F(FlashChoice, DriverFailureIsShownAndTheChoiceStays)
{
    Start(std::string(kChips) + "fail.KestDevGetFlashID = always\nerror.KestDevGetFlashID = flash id unreadable");
    LoadConnectSelect(-1);

    SelectFlash(1);

    EXPECT_EQ(dialogs.errors, QStringList{"flash id unreadable."});
    EXPECT_EQ(window->SelectedFlashIndex(), 1);
    EXPECT_EQ(Label("lblFlashID"), "??");
    EXPECT_EQ(window->State().FlashHandle, 0u);
}

TEST_F(FlashChoice, LabelsKeepTheLastChipAfterDisconnect)
{
    Start(kChips);
    LoadConnectSelect(0);
    Invoke("actKestruneDisconnect");
    EXPECT_EQ(Label("lblFlashID"), "0x00EC");
    EXPECT_EQ(Label("lblFlashFullName"), "Samsung K9F1G08U0B");
    EXPECT_FALSE(window->findChild<QGroupBox*>("rgrpSelFlash")->isEnabled());
    EXPECT_EQ(window->SelectedFlashIndex(), -1);
    EXPECT_EQ(window->State().FlashId, 0);
}

}  // namespace
}  // namespace kest::test
