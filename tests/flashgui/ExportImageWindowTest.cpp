// "Export Image…" in the Tools group: offered without a programmer, converts on its own
// thread while the dialog shows progress, and reports what it made.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>

#include "CaptionCheck.h"
#include "DialogScripts.h"
#include "WindowFixture.h"
#include "app/FormExportImage.h"

namespace kest::test {
namespace {

std::string Sectors(std::uint32_t count, std::uint32_t badSector)
{
    std::string raw(std::size_t{count} * kSector, '\x5A');
    for (std::uint32_t sector = 0; sector < count; ++sector)
        for (std::uint32_t page = 0; page < 64; ++page)
            raw[std::size_t{sector} * kSector + page * 2112 + 2048] = sector == badSector && page == 0 ? '\0' : '\x11';
    return raw;
}

class ExportImage : public WindowFixture {
protected:
    QString Path(const char* name) { return QString::fromStdString((folder->Path() / name).string()); }

    // Picks the files and choices, presses Export, waits for the end, notes what the
    // dialog said, and closes it.
    void Export(std::vector<QString> choices, const char* output = "out.img")
    {
        dialogs.openNames.push_back(Path("d.bin"));
        dialogs.saveNames.push_back(Path(output));
        dialogs.dialogScripts.push_back([this, choices](QDialog& dialog) {
            auto& form = dynamic_cast<TfrmExportImage&>(dialog);
            Press(form, "btnSelectInput");
            Press(form, "btnSelectOutput");
            for (const QString& choice : choices)
                Press(form, choice);
            EXPECT_TRUE(Press(form, "btnExport"));
            QDeadlineTimer deadline(30000);
            while (form.Running() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            status = form.findChild<QLabel*>(QStringLiteral("lblExportStatus"))->text();
            bar = form.findChild<QProgressBar*>(QStringLiteral("pbExport"))->value();
            Press(form, "btnClose");
            return form.result();
        });
        Invoke("actExportImage");
    }

    QString status;
    int bar = -1;
};

TEST_F(ExportImage, MakesTheImageWithoutAProgrammer)
{
    Start();
    WriteFile("d.bin", Sectors(3, 1));
    ASSERT_TRUE(IsEnabled("actExportImage"));
    Export({"rbSpareOnly", "rbPad"});
    std::string expected;
    for (std::uint32_t page = 0; page < 3 * 64; ++page)
        expected += page / 64 == 1 ? std::string(64, '\xFF') : "\x11" + std::string(63, '\x5A');
    EXPECT_EQ(ReadFile("out.img"), expected);
    EXPECT_EQ(status, QStringLiteral("Image written: 12288 bytes from 192 pages.\n1 bad block/s (pad), found by "
                                     "their bad-block byte."));
    EXPECT_EQ(bar, 1000);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(folder->Journal().empty());
}

TEST_F(ExportImage, ShowsWhyItCannot)
{
    Start();
    WriteFile("d.bin", std::string(100, 'x'));
    Export({});
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors[0].toStdString(), "The file " + Path("d.bin").toStdString() +
                                                   " holds 100 bytes, which is no whole number of pages of 2112 "
                                                   "bytes (2048 data and 64 spare bytes)");
    EXPECT_FALSE(std::filesystem::exists("out.img"));
}

// The library the window would load (or has loaded) and the log are never replaced by an
// image, whether the library is loaded or not.
TEST_F(ExportImage, NeverSavesAnImageOverTheLibraryOrTheLog)
{
    Start();
    WriteFile("d.bin", Sectors(1, 9));
    WriteFile("KestruneLog.txt", "earlier runs\r\n");
    const std::string library = ReadFile("Kestrune.dll");
    Export({}, "Kestrune.dll");
    Export({}, "KestruneLog.txt");
    ASSERT_EQ(dialogs.errors.size(), 2);
    EXPECT_EQ(dialogs.errors[0].toStdString(), "The output " + Path("Kestrune.dll").toStdString() +
                                                   " is the driver library in use; an image cannot be saved over it.");
    EXPECT_EQ(dialogs.errors[1].toStdString(), "The output " + Path("KestruneLog.txt").toStdString() +
                                                   " is the operation log; an image cannot be saved over it.");
    EXPECT_TRUE(ReadFile("Kestrune.dll") == library);
    EXPECT_EQ(ReadFile("KestruneLog.txt"), "earlier runs\r\n");
}

// Every caption fits its control and every control its box, with the platform's font and
// with a larger one: a radio button narrower than its caption shows it cut ("Data only
// (2048 bytes a page" without its ")").
TEST_F(ExportImage, ShowsEveryCaptionWhole)
{
    Start();
    const QFont usual = QApplication::font();
    for (const double scale : {1.0, 1.5, 2.0}) {
        QFont font = usual;
        if (usual.pointSizeF() > 0)
            font.setPointSizeF(usual.pointSizeF() * scale);
        else
            font.setPixelSize(static_cast<int>(usual.pixelSize() * scale));
        QApplication::setFont(font);
        TfrmExportImage form(dialogs);
        EXPECT_EQ(CutCaptions(form), std::vector<std::string>{}) << "font size times " << scale;
    }
    QApplication::setFont(usual);
}

}  // namespace
}  // namespace kest::test
