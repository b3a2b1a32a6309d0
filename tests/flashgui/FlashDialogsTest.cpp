// The parameter dialogs of the long flash operations on their own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "DialogScripts.h"
#include "app/DumpRangeDialog.h"
#include "app/FormEraseSector.h"
#include "app/FormFlashVerify.h"
#include "driver/KestruneError.h"

namespace kest::test {
namespace {

QString Text(QWidget& dialog, const char* name)
{
    if (auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name)))
        return label->text();
    if (auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name)))
        return button->text();
    return QStringLiteral("<none %1>").arg(QString::fromLatin1(name));
}

// An idle pass runs first so the OK button reflects the fields as filled. The button name is a
// parameter because the dialogs differ (btnOk, Button2).
bool OkEnabled(QDialog& dialog, const char* okButton)
{
    RunIdlePass(dialog);
    return dialog.findChild<QPushButton*>(QString::fromLatin1(okButton))->isEnabled();
}

TEST(EraseSectorDialog, CaptionsAndValues)
{
    TfrmEraseSector dialog;
    EXPECT_EQ(dialog.windowTitle(), "Address to Erase");
    EXPECT_EQ(Text(dialog, "Label1"), "Nr. Sectors to Erase");
    EXPECT_EQ(Text(dialog, "edtAddressLabel"), "Address (decimal)");
    // 135168 bytes is one sector: 64 pages of 2112 bytes.
    EXPECT_EQ(Text(dialog, "edtNrSectorsLabel"), "(1 Sector = 135168 bytes)");
    EXPECT_EQ(Text(dialog, "btnOk"), "Ok");
    EXPECT_EQ(Text(dialog, "btnCancel"), "Cancel");

    // 135169 is one byte past the first sector boundary, and Address gives it back unrounded.
    dialog.SetAddress(135169);
    dialog.SetSectorCount(1024);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("edtNrSectors")->text(), "1024");
    EXPECT_EQ(dialog.Address(), 135169);
    EXPECT_EQ(dialog.SectorCount(), 1024);
    // Non-numeric text is caught only when the count is read, and then as a KestruneError.
    Fill(dialog, {{"edtNrSectors", "ten"}});
    EXPECT_THROW(dialog.SectorCount(), KestruneError);
}

// One row per pair of field texts, with whether OK should then be enabled.
struct OkCase {
    const char* address;
    const char* count;
    bool enabled;
};

// Both numbers must be integers of 0 or more; a negative sector count is refused too.
TEST(EraseSectorDialog, OkNeedsTwoNumbersOfZeroOrMore)
{
    // 2147483647, the largest 32-bit signed int, passes. One more, a minus sign, a leading space,
    // letters or an empty field are refused.
    const OkCase cases[] = {
        {"0", "0", true},          {"0", "1024", true},  {"2147483647", "2147483647", true},
        {"-1", "4", false},        {"abc", "4", false},  {"", "4", false},
        {"2147483648", "4", false}, {"0", "-1", false},  {"0", "x", false},
        {"0", "", false},          {" 1", "4", false},
    };
    for (const OkCase& c : cases) {
        // A fresh dialog per case, so no state carries over from the previous row.
        TfrmEraseSector dialog;
        Fill(dialog, {{"edtAddress", c.address}, {"edtNrSectors", c.count}});
        EXPECT_EQ(OkEnabled(dialog, "btnOk"), c.enabled) << c.address << " / " << c.count;
    }
}

TEST(EraseSectorDialog, OkAndCancelCloseWithTheirResult)
{
    TfrmEraseSector dialog;
    Fill(dialog, {{"edtAddress", "0"}, {"edtNrSectors", "1"}});
    // The idle pass enables OK before it is pressed.
    RunIdlePass(dialog);
    ASSERT_TRUE(Press(dialog, "btnOk"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The same dialog is pressed again, and result() holds the last button's outcome.
    ASSERT_TRUE(Press(dialog, "btnCancel"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(FlashReadDialog, CaptionsAndTheSaveDialog)
{
    FakeDialogs dialogs;
    TfrmFlashRead dialog(dialogs);
    EXPECT_EQ(dialog.windowTitle(), "Flash Read");
    EXPECT_EQ(Text(dialog, "edtAddressLabel"), "Address (decimal)");
    EXPECT_EQ(Text(dialog, "edtSizeLabel"), "Byte to Read (decimal)");
    EXPECT_EQ(Text(dialog, "btnSelectFile"), "Select File");
    EXPECT_EQ(Text(dialog, "btnOk"), "Ok");
    EXPECT_EQ(Text(dialog, "btnCancel"), "Cancel");

    dialog.SetAddress(0);
    // 138412032 is 1024 sectors of 135168 bytes.
    dialog.SetSize(138412032);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("edtSize")->text(), "138412032");
    // Both numbers are valid, but no file has been chosen yet.
    EXPECT_FALSE(OkEnabled(dialog, "btnOk"));

    // Cancelled on first use: still no file. Chosen, then cancelled: the choice stays.
    dialogs.saveNames = {QString(), QStringLiteral("/tmp/one.bin"), QString(), QStringLiteral("/tmp/two.bin")};
    Press(dialog, "btnSelectFile");
    EXPECT_TRUE(dialog.FileName().isEmpty());
    EXPECT_FALSE(OkEnabled(dialog, "btnOk"));
    Press(dialog, "btnSelectFile");
    Press(dialog, "btnSelectFile");
    EXPECT_EQ(dialog.FileName(), "/tmp/one.bin");
    EXPECT_TRUE(OkEnabled(dialog, "btnOk"));
    Press(dialog, "btnSelectFile");
    EXPECT_EQ(dialog.FileName(), "/tmp/two.bin");
    // All four answers were used, one per press.
    EXPECT_TRUE(dialogs.saveNames.empty());
}

TEST(FlashWriteDialog, CaptionsAndTheOpenDialog)
{
    FakeDialogs dialogs;
    TfrmFlashWrite dialog(dialogs);
    EXPECT_EQ(dialog.windowTitle(), "Flash Write");
    EXPECT_EQ(Text(dialog, "edtSizeLabel"), "Byte to Write (decimal)");
    // This dialog names its buttons Button1 to Button3, so every lookup and press below uses those
    // names.
    EXPECT_EQ(Text(dialog, "Button1"), "Select File");
    EXPECT_EQ(Text(dialog, "Button2"), "OK");
    EXPECT_EQ(Text(dialog, "Button3"), "Cancel");
    // The two shortcuts open clear, so that a restore is the plain one unless asked.
    auto* skipBlank = dialog.findChild<QCheckBox*>("cbxSkipBlankSectors");
    auto* onlyChanged = dialog.findChild<QCheckBox*>("cbxOnlyChangedSectors");
    ASSERT_NE(skipBlank, nullptr);
    ASSERT_NE(onlyChanged, nullptr);
    EXPECT_EQ(skipBlank->text(), "Skip blank sectors");
    EXPECT_EQ(onlyChanged->text(), "Only changed sectors");
    EXPECT_FALSE(dialog.SkipBlankSectors());
    EXPECT_FALSE(dialog.OnlyChangedSectors());
    // Each box sets only its own option.
    onlyChanged->click();
    EXPECT_FALSE(dialog.SkipBlankSectors());
    EXPECT_TRUE(dialog.OnlyChangedSectors());
    skipBlank->click();
    EXPECT_TRUE(dialog.SkipBlankSectors());

    // A save name is queued as well; its count staying at 1 shows that Select File used the open
    // dialog.
    dialogs.openNames = {QStringLiteral("/tmp/dump.bin")};
    dialogs.saveNames = {QStringLiteral("/tmp/wrong.bin")};
    Press(dialog, "Button1");
    EXPECT_EQ(dialog.FileName(), "/tmp/dump.bin");
    EXPECT_EQ(dialogs.saveNames.size(), 1u);
}

TEST(FlashVerifyDialog, CaptionsTheFileStartBoxAndTheOpenDialog)
{
    FakeDialogs dialogs;
    TfrmFlashVerify dialog(dialogs);
    EXPECT_EQ(dialog.windowTitle(), "Flash Verify");
    EXPECT_EQ(Text(dialog, "edtAddressLabel"), "Address (decimal)");
    EXPECT_EQ(Text(dialog, "edtSizeLabel"), "Byte to Verify (decimal)");
    EXPECT_EQ(Text(dialog, "btnSelectFile"), "Select File");
    EXPECT_EQ(Text(dialog, "btnOk"), "OK");
    EXPECT_EQ(Text(dialog, "btnCancel"), "Cancel");
    auto* box = dialog.findChild<QCheckBox*>("cbxFileStartsAtFirstSector");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "File starts at the first sector");
    // Cleared when the dialog opens.
    EXPECT_FALSE(dialog.FileStartsAtFirstSector());
    box->click();
    EXPECT_TRUE(dialog.FileStartsAtFirstSector());

    dialogs.openNames = {QStringLiteral("/tmp/dump.bin")};
    dialogs.saveNames = {QStringLiteral("/tmp/wrong.bin")};
    Press(dialog, "btnSelectFile");
    EXPECT_EQ(dialog.FileName(), "/tmp/dump.bin");
    EXPECT_EQ(dialogs.saveNames.size(), 1u);
}

// The same rule for the dump dialogs: two numbers of 0 or more and a chosen file.
TEST(DumpDialogs, OkNeedsTwoNumbersOfZeroOrMoreAndAFile)
{
    // Only plain decimal is accepted; "1e3" and "0x10" are refused like negatives.
    const OkCase cases[] = {
        {"0", "0", true},   {"100", "138412032", true}, {"-1", "0", false},
        {"0", "-5", false}, {"0", "1e3", false},        {"0x10", "0", false},
    };
    for (const OkCase& c : cases) {
        FakeDialogs dialogs;
        // One save name for the read dialog and two open names, for write and verify, are handed
        // out front first as each Select File is pressed.
        dialogs.saveNames = {QStringLiteral("/tmp/a.bin")};
        dialogs.openNames = {QStringLiteral("/tmp/a.bin")};
        TfrmFlashRead read(dialogs);
        TfrmFlashWrite write(dialogs);
        dialogs.openNames.push_back(QStringLiteral("/tmp/a.bin"));
        TfrmFlashVerify verify(dialogs);
        Fill(read, {{"edtAddress", c.address}, {"edtSize", c.count}});
        Fill(write, {{"edtAddress", c.address}, {"edtSize", c.count}});
        Fill(verify, {{"edtAddress", c.address}, {"edtSize", c.count}});
        // Verify's OK waits for a file even when the numbers are valid.
        EXPECT_FALSE(OkEnabled(verify, "btnOk"));  // no file yet
        Press(read, "btnSelectFile");
        Press(write, "Button1");
        Press(verify, "btnSelectFile");
        EXPECT_EQ(OkEnabled(verify, "btnOk"), c.enabled) << c.address << " / " << c.count;
        EXPECT_EQ(OkEnabled(read, "btnOk"), c.enabled) << c.address << " / " << c.count;
        // The write dialog's OK is Button2.
        EXPECT_EQ(OkEnabled(write, "Button2"), c.enabled) << c.address << " / " << c.count;
    }
}

}  // namespace
}  // namespace kest::test
