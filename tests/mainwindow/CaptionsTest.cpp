// Every window and dialog shows its captions whole with the font of the platform it
// runs on (under Wine the tests run with Windows' fonts).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>

#include <functional>
#include <memory>

#include "CaptionCheck.h"
#include "WindowFixture.h"
#include "app/DumpRangeDialog.h"
#include "app/FormChipMap.h"
#include "app/FormCompareDumps.h"
#include "app/FormEcc.h"
#include "app/FormEraseSector.h"
#include "app/FormExportImage.h"
#include "app/FormFlashVerify.h"
#include "app/FormTimeout.h"
#include "app/FormViewDump.h"

namespace kest::test {
namespace {

class Captions : public WindowFixture {};

TEST_F(Captions, EveryWindowShowsItsCaptionsWhole)
{
    // With no font at all Qt measures each character as a box as wide as the font is
    // high, wider than any real font; the places that the main window and the Timeout
    // dialog are given cannot hold that. Wine's offscreen platform finds no font.
    if (QFontDatabase::families().isEmpty())
        GTEST_SKIP() << "no font on this platform: text is measured as boxes";
    Start();
    LoadConnectSelect(0);
    Invoke("actChipMap");
    // The ECC dialog looks into its dump at once: an erased one, in which it finds no code.
    const QString erased = QString::fromStdString((folder->Path() / "erased.bin").string());
    WriteBytes(folder->Path() / "erased.bin", std::vector<std::uint8_t>(SectorSize, 0xFF));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        {"Flash Read", [&] { return std::make_unique<TfrmFlashRead>(dialogs); }},
        {"Flash Write", [&] { return std::make_unique<TfrmFlashWrite>(dialogs); }},
        {"Flash Verify", [&] { return std::make_unique<TfrmFlashVerify>(dialogs); }},
        {"Erase Sector", [] { return std::make_unique<TfrmEraseSector>(); }},
        {"Timeout", [] { return std::make_unique<TfrmTimeout>(); }},
        {"Export Image", [&] { return std::make_unique<TfrmExportImage>(dialogs); }},
        {"View Dump", [&] { return std::make_unique<TfrmViewDump>(dialogs, QString()); }},
        {"Compare Dumps", [&] { return std::make_unique<TfrmCompareDumps>(dialogs, QString()); }},
        {"ECC",
         [&] {
             auto form = std::make_unique<TfrmEcc>(dialogs, erased);
             QDeadlineTimer deadline(30000);
             while (form->Running() && !deadline.hasExpired())
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
             return form;
         }},
    };
    for (const Case& each : cases) {
        const std::unique_ptr<QWidget> form = each.make();
        EXPECT_EQ(CutCaptions(*form), std::vector<std::string>{}) << each.name;
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(CutCaptions(*window), std::vector<std::string>{}) << "main window";
    ASSERT_NE(window->ChipMapWindow(), nullptr);
    EXPECT_EQ(CutCaptions(*window->ChipMapWindow()), std::vector<std::string>{}) << "chip map";
}

}  // namespace
}  // namespace kest::test
