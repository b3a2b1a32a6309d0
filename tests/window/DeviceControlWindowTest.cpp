// The "Misc" commands and the time-out dialog.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

#include "JournaledWindow.h"
#include "app/FormTimeout.h"

namespace kest::test {
namespace {

// The fixture adds dialog scripts that fill in the time-out dialog and press one of its buttons.
class DeviceControlWindow : public JournaledWindow {
protected:
    // A dialog script: remembers what the dialog opened with, then types and answers.
    FakeDialogs::DialogScript TypeAndPress(QString rx, QString tx, const char* button,
                                           std::optional<std::pair<QString, QString>>* opened = nullptr)
    {
        // The `opened` pointer is captured as given, so the optional it points to must outlive the
        // Invoke that runs the script.
        return [rx, tx, button, opened](QDialog& dialog) {
            auto* edtRx = dialog.findChild<QLineEdit*>("edtRx");
            auto* edtTx = dialog.findChild<QLineEdit*>("edtTx");
            if (opened != nullptr)
                *opened = std::make_pair(edtRx->text(), edtTx->text());
            edtRx->setText(rx);
            edtTx->setText(tx);
            // The idle pass updates the OK button from the new texts before the button is pressed.
            RunIdlePass(dialog);
            Press(dialog, button);
            // The dialog's result is what the command reads as the user's answer.
            return dialog.result();
        };
    }
};

// These five commands are enabled only while a connection is open.
const char* kMiscCommands[] = {"actPLDReset", "actKestruneReset", "actKestruneSetTimeOut", "actPLDDevEnter",
                               "actPLDDevExit"};

// The commands are off after Load only, on after Connect, and off again after Disconnect.
TEST_F(DeviceControlWindow, CommandsNeedAnOpenConnection)
{
    Start();
    Invoke("actDLLLoad");
    Idle();
    for (const char* command : kMiscCommands)
        EXPECT_FALSE(IsEnabled(command)) << command;
    Invoke("actKestruneConnect");
    Idle();
    for (const char* command : kMiscCommands)
        EXPECT_TRUE(IsEnabled(command)) << command;
    Invoke("actKestruneDisconnect");
    Idle();
    for (const char* command : kMiscCommands)
        EXPECT_FALSE(IsEnabled(command)) << command;
}

TEST_F(DeviceControlWindow, MissingDevExitDisablesOnlyItsCommand)
{
    Start({}, SimVariantWithout("KestUsbDEVExit"));
    LoadConnectSelect(-1);
    for (const char* command : kMiscCommands)
        EXPECT_EQ(IsEnabled(command), std::string(command) != "actPLDDevExit") << command;
}

TEST_F(DeviceControlWindow, ResetsShowNothingAndChangeNothing)
{
    Start();
    LoadConnectSelect(0);
    QString flashId = Label("lblFlashID");
    QString pldId = Label("lblPldId");
    Mark();
    Invoke("actPLDReset");
    Invoke("actKestruneReset");
    Handle usb = window->State().UsbHandle;
    // Each reset is one journaled call carrying the USB handle, and no other call is made.
    EXPECT_EQ(Calls(), (Names{JournalLine("KestUsbResetPLD", {usb}, 1), JournalLine("KestUsbReset", {usb}, 1)}));
    EXPECT_TRUE(dialogs.informations.isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(Label("lblFlashID"), flashId);
    EXPECT_EQ(Label("lblPldId"), pldId);
    EXPECT_TRUE(window->State().IsConnected());
}

TEST_F(DeviceControlWindow, ResetFailureShowsTheDriverError)
{
    Start("fail.KestUsbResetPLD = always\nerror.KestUsbResetPLD = PLD busy");
    LoadConnectSelect(-1);
    Invoke("actPLDReset");
    EXPECT_EQ(dialogs.errors, QStringList{"PLD busy."});
}

TEST_F(DeviceControlWindow, DevModeOutcomes)
{
    struct Case {
        const char* settings;
        const char* command;
        QStringList informations;
        int beeps;
        QStringList errors;
    };
    // The same state value means opposite things for the two commands: 129 is "done" for DevEnter,
    // and 128 is "done" for DevExit. A "failed" result shows its information message and beeps
    // once. A driver error shows only the error, with no information message and no beep.
    const Case cases[] = {
        {"dev_enter_states = 129", "actPLDDevEnter", {"DevEnter done!"}, 0, {}},
        {"dev_enter_states = 128", "actPLDDevEnter", {"DevEnter failed!"}, 1, {}},
        {"dev_enter_states = 1\nfail.KestUsbDEVEnter = call 10\nerror.KestUsbDEVEnter = no answer",
         "actPLDDevEnter", {}, 0, {"no answer."}},
        {"dev_exit_states = 128", "actPLDDevExit", {"DevExit done!"}, 0, {}},
        {"dev_exit_states = 129", "actPLDDevExit", {"DevExit failed!"}, 1, {}},
        {"dev_exit_states = 1\nfail.KestUsbDEVExit = call 10\nerror.KestUsbDEVExit = no answer",
         "actPLDDevExit", {}, 0, {"no answer."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // TearDown comes before each Start, so each case gets a new folder and window. The dialogs
        // object is kept between cases, so its records are cleared by hand.
        TearDown();
        dialogs.informations.clear();
        dialogs.errors.clear();
        dialogs.beeps = 0;
        Start(c.settings);
        LoadConnectSelect(-1);
        Invoke(c.command);
        EXPECT_EQ(dialogs.informations, c.informations);
        EXPECT_EQ(dialogs.beeps, c.beeps);
        EXPECT_EQ(dialogs.errors, c.errors);
        EXPECT_TRUE(window->State().IsConnected());
    }
}

TEST_F(DeviceControlWindow, TimeOutsAreSentReceiveFirst)
{
    Start();
    LoadConnectSelect(-1);
    Mark();
    std::optional<std::pair<QString, QString>> opened;
    // Button1 is OK. The dialog opens with 5000 and 5000, and the call then carries receive 1000
    // before send 250.
    dialogs.dialogScripts.push_back(TypeAndPress("1000", "250", "Button1", &opened));
    Invoke("actKestruneSetTimeOut");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->first, "5000");
    EXPECT_EQ(opened->second, "5000");
    EXPECT_EQ(Calls(), Names{JournalLine("KestUsbSetTimeOut", {window->State().UsbHandle, 1000, 250}, 1)});
    EXPECT_TRUE(dialogs.informations.isEmpty());

    // The dialog forgets what was sent: every run opens at 5000 and 5000.
    dialogs.dialogScripts.push_back(TypeAndPress("0", "0", "Button1", &opened));
    opened.reset();
    Invoke("actKestruneSetTimeOut");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->first, "5000");
    EXPECT_EQ(opened->second, "5000");
    EXPECT_EQ(Calls().back(), JournalLine("KestUsbSetTimeOut", {window->State().UsbHandle, 0, 0}, 1));
}

TEST_F(DeviceControlWindow, CancelSendsNothing)
{
    Start();
    LoadConnectSelect(-1);
    Mark();
    // Button2 is Cancel, so no time-out is sent.
    dialogs.dialogScripts.push_back(TypeAndPress("1000", "250", "Button2"));
    Invoke("actKestruneSetTimeOut");
    dialogs.dialogScripts.push_back([](QDialog& dialog) {
        // The result is set to Accepted first, so only the Escape key can turn it into a
        // rejection.
        dialog.setResult(QDialog::Accepted);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &escape);
        return dialog.result();
    });
    Invoke("actKestruneSetTimeOut");
    // Neither the Cancel button nor Escape leads to a KestUsbSetTimeOut call.
    EXPECT_EQ(CallsOf("KestUsbSetTimeOut"), 0);
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// Should OK get through with a field that is no number, the send field is read first
// and its error ends the command before the driver hears anything.
TEST_F(DeviceControlWindow, UnreadableFieldAfterOkSendsNothing)
{
    Start();
    LoadConnectSelect(-1);
    Mark();
    dialogs.dialogScripts.push_back([](QDialog& dialog) {
        // Both fields are unreadable, and accept() closes the dialog even though OK would be
        // disabled.
        dialog.findChild<QLineEdit*>("edtRx")->setText("12x");
        dialog.findChild<QLineEdit*>("edtTx")->setText("abc");
        dialog.accept();
        return dialog.result();
    });
    Invoke("actKestruneSetTimeOut");
    // The error names 'abc', the send field, which shows that field is read first.
    EXPECT_EQ(dialogs.errors, QStringList{"'abc' is not a valid integer value."});
    EXPECT_EQ(CallsOf("KestUsbSetTimeOut"), 0);
}

TEST_F(DeviceControlWindow, SetTimeOutFailureShowsTheDriverError)
{
    Start("fail.KestUsbSetTimeOut = always\nerror.KestUsbSetTimeOut = time-out rejected");
    LoadConnectSelect(-1);
    dialogs.dialogScripts.push_back(TypeAndPress("1", "2", "Button1"));
    Invoke("actKestruneSetTimeOut");
    EXPECT_EQ(dialogs.errors, QStringList{"time-out rejected."});
}

TEST(TimeoutDialog, OkNeedsTwoNonNegativeIntegers)
{
    struct Case {
        const char* rx;
        const char* tx;
        bool ok;
    };
    // A plus sign and "-0" are accepted, and 2147483647, the largest int, is the upper limit.
    // 2147483648, leading or trailing spaces, an exponent, hex and a decimal fraction are all
    // refused.
    const Case cases[] = {
        {"5000", "5000", true}, {"0", "0", true},       {"2147483647", "1", true}, {"+5", "5", true},
        {"-0", "0", true},      {"", "5000", false},    {"5000", "", false},       {"-1", "5000", false},
        {"5000", "-1", false},  {"abc", "5000", false}, {"2147483648", "5", false}, {" 5", "5", false},
        {"5", "5 ", false},     {"1e3", "5", false},    {"0x10", "5", false},      {"5", "12.5", false},
    };
    for (const Case& c : cases) {
        TfrmTimeout dialog;
        dialog.findChild<QLineEdit*>("edtRx")->setText(c.rx);
        dialog.findChild<QLineEdit*>("edtTx")->setText(c.tx);
        // The idle pass updates the OK button from the texts just set.
        RunIdlePass(dialog);
        EXPECT_EQ(dialog.findChild<QPushButton*>("Button1")->isEnabled(), c.ok)
            << "rx '" << c.rx << "' tx '" << c.tx << "'";
    }
}

TEST(TimeoutDialog, TextsAndShape)
{
    TfrmTimeout dialog;
    EXPECT_EQ(dialog.windowTitle(), "Timeout settings");
    // The minimum and maximum sizes are equal, so the dialog cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), QSize(252, 127));
    EXPECT_EQ(dialog.maximumSize(), QSize(252, 127));
    EXPECT_EQ(dialog.parent(), nullptr);
    QStringList captions;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        captions << label->text();
    captions.sort();
    EXPECT_EQ(captions, (QStringList{"Rx timeout", "Tx timout"}));
    auto* ok = dialog.findChild<QPushButton*>("Button1");
    auto* cancel = dialog.findChild<QPushButton*>("Button2");
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_TRUE(ok->isDefault());

    // The setters take any int, -7 included; only the OK button checks the fields.
    dialog.SetRxTimeout(-7);
    dialog.SetTxTimeout(2147483647);
    EXPECT_EQ(dialog.RxTimeout(), -7);
    EXPECT_EQ(dialog.TxTimeout(), 2147483647);
}

}  // namespace
}  // namespace kest::test
