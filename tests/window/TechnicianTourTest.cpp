// A technician's tour of the maintenance and short flash commands against the
// simulated programmer as it comes, without any settings.
#include <QLineEdit>
#include <QLocale>

#include "JournaledWindow.h"

namespace kest::test {
namespace {

class TechnicianTour : public JournaledWindow {};

TEST_F(TechnicianTour, EveryShortCommandGivesItsResult)
{
    // No settings, so the simulated programmer runs with its defaults.
    Start();
    LoadConnectSelect(1);
    EXPECT_EQ(Label("lblFlashID"), "0x00AD");
    EXPECT_EQ(Label("lblFlashFullName"), "Hynix HY27UF081G2A 128MB");
    EXPECT_EQ(Label("lblFlashProdName"), "HY27UF081G2A");
    EXPECT_EQ(Label("lblFlashSupported"), "Yes");
    EXPECT_EQ(Label("lblFlashProductorSupported"), "Yes");

    Invoke("actFlashGetDeviceSize");
    Invoke("actFlashBlank");
    Invoke("actFlashFlashReset");
    // Queued before the time-out action opens its dialog. The script fills both fields, runs an
    // idle pass so the dialog can react, presses Button1 and returns its result.
    dialogs.dialogScripts.push_back([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("edtRx")->setText("1000");
        dialog.findChild<QLineEdit*>("edtTx")->setText("250");
        RunIdlePass(dialog);
        Press(dialog, "Button1");
        return dialog.result();
    });
    // Mark here so the time-out count covers only the dialog's action.
    Mark();
    Invoke("actKestruneSetTimeOut");
    EXPECT_EQ(CallsOf("KestUsbSetTimeOut"), 1);
    Invoke("actPLDDevEnter");
    Invoke("actPLDDevExit");
    Invoke("actCounter");

    // The size is computed in unsigned arithmetic, matching the driver's value.
    EXPECT_EQ(dialogs.informations, (QStringList{"Device Size is " + QString::number(1024u * 135168u),
                                                 "Device is Blank!", "Reset OK!", "DevEnter done!",
                                                 "DevExit done!"}));
    EXPECT_EQ(dialogs.beeps, 0);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_EQ(Label("lblCntStatus"), "Ready");
    EXPECT_EQ(Label("lblCnt"), "1000");
    // The decimal point follows the current locale, so the check holds under any locale.
    EXPECT_EQ(Label("lblTiming"), "41" + QLocale().decimalPoint() + "6uS");
    EXPECT_EQ(Label("lblValue"), "5A");
}

}  // namespace
}  // namespace kest::test
