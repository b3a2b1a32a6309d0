// The dump tools as the user meets them in the window: "Read twice and compare" in
// Flash Read, "Bit errors allowed per page" and "Within the dump's ECC" in Flash Verify,
// and the manifest a read
// from the window leaves beside its dump.
#include <QCheckBox>
#include <QLineEdit>

#include "DialogScripts.h"
#include "EccDumpFixture.h"
#include "SimChip.h"
#include "WindowFixture.h"
#include "dump/DumpManifest.h"

namespace kest::test {
namespace {

class DumpTools : public WindowFixture {
protected:
    QString Path(const char* name) { return QString::fromStdString((folder->Path() / name).string()); }

    void ReadChip(std::uint32_t sectors, bool twice)
    {
        dialogs.saveNames.push_back(Path("d.bin"));
        auto fill = ReadAnswer("0", QString::number(sectors * kSector));
        dialogs.dialogScripts.push_back([fill, twice, this](QDialog& dialog) {
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("cbxReadTwice"));
            EXPECT_EQ(box->text(), QStringLiteral("Read twice and compare"));
            readTwiceWasClear = !box->isChecked();
            box->setChecked(twice);
            return fill(dialog);
        });
        Invoke("actFlashRead");
    }
    bool readTwiceWasClear = false;
};

TEST_F(DumpTools, ReadTwiceFromTheWindowLeavesADumpWithItsManifest)
{
    Start("chip0.sectors = 4\nchip0.bad_blocks = 1\nchip0.flaky = 2:1");
    LoadConnectSelect(0);
    ReadChip(4, true);
    EXPECT_TRUE(readTwiceWasClear);
    ASSERT_EQ(dialogs.informations.size(), 1);
    EXPECT_EQ(dialogs.informations[0],
              QStringLiteral("NAND Dump has been created!\n\n1 bad block/s has been counted.\n\n1 sector/s needed 1 "
                             "extra read/s until two reads agreed:\nsector 2 (1 extra), bits that changed: byte 8295 "
                             "bit 1\n\nCheck the log for the details."));
    const std::optional<DumpManifest> manifest = ReadManifestOf(Path("d.bin").toStdString());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->chipId, 0x00EC);
    EXPECT_EQ(manifest->chipName, Label("lblFlashFullName").toStdString());
    EXPECT_EQ(manifest->badSectors, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(manifest->sectors, 4u);
}

TEST_F(DumpTools, VerifyWithinBitErrorsAllowedPerPage)
{
    Start("chip0.sectors = 4\nchip0.bad_blocks =");
    LoadConnectSelect(0);
    ReadChip(4, false);
    std::string dump = ReadFile(folder->Path() / "d.bin");
    dump[kSector + 100] ^= 0x01;
    WriteFile(folder->Path() / "d.bin", dump);

    struct Case {
        const char* allowed;
        bool okEnabled;
        const char* messageStart;
    };
    const Case cases[] = {
        {"x", false, nullptr},
        {"0", true, "Chip and file differ: 1 of 4 sectors compared"},
        {"1", true, "Chip and file match within 1 bit error per page: 1 pages had bit errors; 4 sectors compared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        dialogs.informations.clear();
        dialogs.openNames.push_back(Path("d.bin"));
        bool startedAtZero = false;
        dialogs.dialogScripts.push_back([&](QDialog& dialog) {
            auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("edtBitflipsPerPage"));
            startedAtZero = field->text() == QStringLiteral("0");
            field->setText(QString::fromLatin1(c.allowed));
            return VerifyAnswer("0", QString::number(4 * kSector))(dialog);
        });
        Invoke("actFlashVerify");
        EXPECT_TRUE(startedAtZero);
        if (!c.okEnabled) {
            EXPECT_TRUE(dialogs.informations.isEmpty());
            continue;
        }
        ASSERT_EQ(dialogs.informations.size(), 1);
        EXPECT_TRUE(dialogs.informations[0].startsWith(QString::fromLatin1(c.messageStart)))
            << dialogs.informations[0].toStdString();
    }
}

// The chip holds a worn copy of a dump with BCH t=4: sector 1 has a step with t flips.
// Ticked, the box lets it through against the clean file; a file with t+1 flips in a step
// of sector 2 differs there beyond the code; the bit errors field is not used meanwhile.
// A file without ECC is refused in the error box before the chip is read.
TEST_F(DumpTools, VerifyWithinTheDumpsEcc)
{
    const ecc::Scheme scheme = ecc::test::BchScheme(13, 4, 512, ecc::Layout::Spare, 2);
    ecc::test::DumpPlan plan;
    plan.scheme = scheme;
    plan.sectors = 4;
    const ecc::test::Bytes clean = ecc::test::BuildDump(plan);
    ecc::test::Bytes worn = clean;
    ecc::test::BitFlipper flipper(3);
    flipper.FlipStep(worn, scheme, 64 + 5, 1, 4);
    ecc::test::Bytes beyond = clean;
    flipper.FlipStep(beyond, scheme, 128 + 7, 0, 5);
    ecc::test::DumpPlan plain;
    plain.randomSpare = true;
    plain.sectors = 4;
    const ecc::test::Bytes noEcc = ecc::test::BuildDump(plain);

    struct Case {
        const ecc::test::Bytes* file;
        const char* messageStart;  // of the information; none: an error box
    };
    const Case cases[] = {
        {&clean, "Chip and file match within the dump's ECC: 1 sector/s differ only by flips it corrects"},
        {&beyond, "Chip and file differ: 1 of 4 sectors compared differ in "},
        {&noEcc, nullptr},
    };
    Start("chip0.sectors = 4\nchip0.bad_blocks =");
    WriteChipImage(folder->Path(), 0, std::string(worn.begin(), worn.end()));
    LoadConnectSelect(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageStart == nullptr ? "no ECC" : c.messageStart);
        WriteFile(folder->Path() / "d.bin", std::string(c.file->begin(), c.file->end()));
        dialogs.informations.clear();
        dialogs.errors.clear();
        dialogs.openNames.push_back(Path("d.bin"));
        bool fieldDisabled = false;
        dialogs.dialogScripts.push_back([&](QDialog& dialog) {
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("cbxWithinEcc"));
            EXPECT_EQ(box->text(), QStringLiteral("Within the dump's ECC"));
            EXPECT_FALSE(box->isChecked());
            box->setChecked(true);
            auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("edtBitflipsPerPage"));
            fieldDisabled = !field->isEnabled();
            field->setText(QStringLiteral("x"));  // not used, so not in the way
            return VerifyAnswer("0", QString::number(4 * kSector))(dialog);
        });
        Invoke("actFlashVerify");
        EXPECT_TRUE(fieldDisabled);
        if (c.messageStart == nullptr) {
            EXPECT_TRUE(dialogs.informations.isEmpty());
            ASSERT_EQ(dialogs.errors.size(), 1);
            EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("No ECC found in ")))
                << dialogs.errors[0].toStdString();
        } else {
            ASSERT_EQ(dialogs.informations.size(), 1);
            EXPECT_TRUE(dialogs.informations[0].startsWith(QString::fromLatin1(c.messageStart)))
                << dialogs.informations[0].toStdString();
        }
    }
}

}  // namespace
}  // namespace kest::test
