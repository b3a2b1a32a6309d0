// "View Dump…" in the Tools group: offered without a programmer, shows the pages of a
// dump with blank runs folded and the bad mark named, goes to a sector, and searches on
// its own thread with Stop.
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>

#include "WindowFixture.h"
#include "app/DumpHexView.h"
#include "app/FormViewDump.h"
#include "dump/DumpManifest.h"

namespace kest::test {
namespace {

constexpr std::uint32_t kPage = 2112;

// Three sectors: sector 0 written in its first page only, sector 1 marked bad, sector 2
// blank but for "HELLO" across the data border of its pages 3 and 4.
std::string Dump()
{
    std::string raw(3 * std::size_t{kSector}, '\xFF');
    raw.replace(0, 4, "\x01\x02\x03\x04");
    raw[kSector + 2048] = '\0';
    raw.replace(2 * kSector + 3 * kPage + 2045, 3, "HEL");
    raw.replace(2 * kSector + 4 * kPage, 2, "LO");
    return raw;
}

class ViewDump : public WindowFixture {
protected:
    QString Path(const char* name) { return QString::fromStdString((folder->Path() / name).string()); }

    void Search(TfrmViewDump& form, const QString& text, const char* button)
    {
        form.findChild<QLineEdit*>(QStringLiteral("edtSearch"))->setText(text);
        EXPECT_TRUE(Press(form, button));
        QDeadlineTimer deadline(30000);
        while (form.Searching() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QString Status(TfrmViewDump& form)
    {
        return form.findChild<QLabel*>(QStringLiteral("lblSearchStatus"))->text();
    }
};

TEST_F(ViewDump, ShowsPagesFoldsBlankRunsAndNamesTheBadBlock)
{
    Start();
    WriteFile("d.bin", Dump());
    ASSERT_TRUE(IsEnabled("actViewDump"));
    QStringList top;
    QString geometry;
    QStringList sectorOne;
    dialogs.openNames.push_back(Path("d.bin"));
    dialogs.dialogScripts.push_back([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmViewDump&>(dialog);
        Press(form, "btnOpenDump");
        top = form.View()->TextOfLines(140);
        geometry = form.findChild<QLabel*>(QStringLiteral("lblGeometry"))->text();
        form.findChild<QComboBox*>(QStringLiteral("cbxGoToKind"))->setCurrentIndex(0);
        form.findChild<QLineEdit*>(QStringLiteral("edtGoTo"))->setText(QStringLiteral("1"));
        Press(form, "btnGoTo");
        sectorOne = form.View()->TextOfLines(1);
        Press(form, "btnClose");
        return form.result();
    });
    Invoke("actViewDump");
    ASSERT_GE(top.size(), 135);
    EXPECT_EQ(top[0], QStringLiteral("sector 0, page 0, offset 0x00000000"));
    EXPECT_TRUE(top[1].startsWith(QStringLiteral("      0000  01 02 03 04 FF"))) << top[1].toStdString();
    EXPECT_TRUE(top[129].startsWith(QStringLiteral("spare 0800  FF"))) << top[129].toStdString();
    EXPECT_EQ(top[133], QStringLiteral("pages 1 to 63 blank"));
    EXPECT_EQ(top[134], QStringLiteral("sector 1, page 0, offset 0x00021000  (bad block)"));
    EXPECT_TRUE(geometry.startsWith(QStringLiteral("No manifest: the program's geometry"))) << geometry.toStdString();
    ASSERT_FALSE(sectorOne.isEmpty());
    EXPECT_EQ(sectorOne[0], top[134]);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(folder->Journal().empty());
}

TEST_F(ViewDump, FindsTextAcrossAPageBoundaryInTheDataOnly)
{
    Start();
    WriteFile("d.bin", Dump());
    DumpManifest manifest;
    manifest.sectors = 3;
    manifest.badSectors = {2};
    WriteManifestOf("d.bin", manifest);
    QString found;
    QString raw;
    QString geometry;
    dialogs.dialogScripts.push_back([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmViewDump&>(dialog);
        EXPECT_TRUE(form.Open(Path("d.bin")));
        geometry = form.findChild<QLabel*>(QStringLiteral("lblGeometry"))->text();
        form.findChild<QComboBox*>(QStringLiteral("cbxSearchAs"))->setCurrentIndex(1);
        Search(form, QStringLiteral("HELLO"), "btnFindNext");
        found = Status(form);
        form.findChild<QComboBox*>(QStringLiteral("cbxSearchArea"))->setCurrentIndex(2);
        Search(form, QStringLiteral("HELLO!"), "btnFindNext");
        raw = Status(form);
        Press(form, "btnClose");
        return form.result();
    });
    Invoke("actViewDump");
    EXPECT_EQ(found, QStringLiteral("Found at offset 0x000440BD (sector 2, page 3)."));
    EXPECT_EQ(raw, QStringLiteral("Not found."));
    EXPECT_TRUE(geometry.contains(QStringLiteral("Geometry from the manifest"))) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains(QStringLiteral("Bad sectors in the manifest: 1."))) << geometry.toStdString();
}

}  // namespace
}  // namespace kest::test
