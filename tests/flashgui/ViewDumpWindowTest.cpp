// "View Dump…" in the Tools group: offered without a programmer, shows the pages of a
// dump with blank runs folded and the bad mark named, goes to a sector, page or offset
// within the dump only, searches on its own thread with Stop, and opens nothing that is
// no regular file.
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    // The error boxes shown so far, one a line, and none from now on.
    std::string TakeErrors()
    {
        const std::string shown = dialogs.errors.join(QLatin1Char('\n')).toStdString();
        dialogs.errors.clear();
        return shown;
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

// Go to a sector, a page or an offset lands on its page; a number past the end is refused
// with the dump's end and the view stays, also where multiplying it by a sector's or a
// page's size would wrap around to a place inside the dump.
TEST_F(ViewDump, GoesToAPlaceInsideTheDumpOnlyAndNeverWrapsAround)
{
    Start();
    WriteFile("d.bin", std::string(8 * std::size_t{kSector}, '\x11'));  // ends at 0x108000
    enum Kind { Sector, Page, Offset };
    struct Case {
        Kind kind;
        const char* number;
        std::int64_t page;  // where the view lands; -1: refused
    };
    const std::vector<Case> cases = {
        {Sector, "7", 448},
        {Page, "511", 511},
        {Offset, "0x107FFF", 511},
        {Offset, "0", 0},
        {Sector, "8", -1},
        {Page, "512", -1},
        {Offset, "0x108000", -1},
        {Sector, "136472715980925", -1},   // times a sector's size wraps to page 56
        {Page, "8734253822779144", -1},    // times a page's size wraps to page 0
        {Sector, "0xFFFFFFFFFFFFFFFF", -1},
        {Offset, "18446744073709551615", -1},
    };
    TfrmViewDump form(dialogs, Path("d.bin"));
    auto goTo = [&](Kind kind, const char* number) {
        form.findChild<QComboBox*>(QStringLiteral("cbxGoToKind"))->setCurrentIndex(kind);
        form.findChild<QLineEdit*>(QStringLiteral("edtGoTo"))->setText(QString::fromLatin1(number));
        Press(form, "btnGoTo");
    };
    for (const Case& c : cases) {
        goTo(Page, "100");
        TakeErrors();
        goTo(c.kind, c.number);
        if (c.page < 0) {
            EXPECT_EQ(TakeErrors(), "The dump ends at offset 0x108000.") << c.number;
            EXPECT_EQ(form.View()->Top().page, 100U) << c.number;
        } else {
            EXPECT_EQ(TakeErrors(), "") << c.number;
            EXPECT_EQ(form.View()->Top().page, std::uint64_t(c.page)) << c.number;
        }
    }
}

#ifndef _WIN32
// Should the viewer open a named pipe after all, it would wait for a writer for ever:
// after a while this brings one, which comes and goes, so that the test fails instead.
class PipeWriterLater {
public:
    explicit PipeWriterLater(std::vector<std::filesystem::path> pipes)
        : thread_([this, pipes = std::move(pipes)] {
              std::unique_lock lock(mutex_);
              if (finished_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; }))
                  return;
              while (!finished_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }))
                  for (const auto& pipe : pipes)
                      if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                          ::close(fd);
          })
    {
    }
    ~PipeWriterLater()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};
#endif

// A folder or a named pipe is refused before it is opened, with an error box, and the dump
// on screen stays; a named pipe in the manifest's place is an unusable manifest.
TEST_F(ViewDump, OpensNothingThatIsNoRegularFile)
{
    Start();
    WriteFile("d.bin", Dump());
    std::filesystem::create_directory(folder->Path() / "folder.bin");
    TfrmViewDump form(dialogs, Path("d.bin"));
    ASSERT_EQ(TakeErrors(), "");
    EXPECT_FALSE(form.Open(Path("folder.bin")));
    EXPECT_EQ(TakeErrors(), "Cannot open file " + Path("folder.bin").toStdString() + ". " +
                                std::make_error_code(std::errc::is_a_directory).message() + ".");
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("edtDumpFile"))->text(), Path("d.bin"));
#ifndef _WIN32
    ASSERT_EQ(mkfifo((folder->Path() / "pipe.bin").c_str(), 0600), 0);
    WriteFile("e.bin", Dump());
    ASSERT_EQ(mkfifo((folder->Path() / "e.bin.json").c_str(), 0600), 0);
    PipeWriterLater rescue({folder->Path() / "pipe.bin", folder->Path() / "e.bin.json"});
    EXPECT_FALSE(form.Open(Path("pipe.bin")));
    EXPECT_EQ(TakeErrors(), "Cannot open file " + Path("pipe.bin").toStdString() + ". Not a regular file.");
    EXPECT_TRUE(form.Open(Path("e.bin")));
    const QString geometry = form.findChild<QLabel*>(QStringLiteral("lblGeometry"))->text();
    EXPECT_TRUE(geometry.startsWith(QStringLiteral("The manifest cannot be used (%1.json: Cannot read file %1.json. "
                                                   "Not a regular file): the program's geometry")
                                        .arg(Path("e.bin"))))
        << geometry.toStdString();
    EXPECT_EQ(TakeErrors(), "");
#endif
}

}  // namespace
}  // namespace kest::test
