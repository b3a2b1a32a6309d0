// "ECC…" in View Dump: the scheme found in words with its confidence, every sector
// coloured by the bits it needs corrected, a walk through the uncorrectable ones, and
// Correct…, which writes the corrected dump on the background job.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QSemaphore>

#include <atomic>
#include <filesystem>

#include "EccDumpFixture.h"
#include "WindowFixture.h"
#include "app/ChipMapView.h"
#include "app/FormEcc.h"
#include "app/FormViewDump.h"

namespace kest::test {
namespace {

using ecc::test::Bytes;

// Fixture that writes a worn dump into the test folder and opens it in the ECC form through View
// Dump. clean keeps the dump as built and read keeps the worn bytes as written, so a test can
// build the expected corrected file from the two.
class EccWindow : public WindowFixture {
protected:
    QString Path(const std::string& name) { return QString::fromStdString((folder->Path() / name).string()); }

    // Sector 0 has a step with 3 flips and one with 1, sector 1 is bad, sector 2 has a
    // step beyond t=4, sector 3 (and any after it) is clean.
    void WriteWornDump(std::uint32_t sectors = 4)
    {
        ecc::test::DumpPlan plan;
        // The scheme the form should detect. The scheme label later reads it back as BCH t=4 over
        // 512-byte steps, with its ECC bytes in the spare from byte 2.
        plan.scheme = ecc::test::BchScheme(13, 4, 512, ecc::Layout::Spare, 2);
        plan.sectors = sectors;
        // Sector 1 is built bad, so the check skips it. Of 4 sectors of 64 pages, 192 pages are
        // checked; at 4 steps of 512 bytes a page, that gives the 768 steps the result counts (765
        // + 2 + 1).
        plan.badSectors = {1};
        clean = ecc::test::BuildDump(plan);
        Bytes worn = clean;
        // The result text shows that FlipStep takes a page, a step and a bit count. Pages 3 and 60
        // lie in sector 0 (3 + 1 = 4 corrected bits). Page 140 lies in sector 2 (140 / 64 = 2) and
        // gets 7 flips, more than t=4 can correct.
        ecc::test::BitFlipper flipper(9);
        flipper.FlipStep(worn, plan.scheme, 3, 0, 3);
        flipper.FlipStep(worn, plan.scheme, 60, 2, 1);
        flipper.FlipStep(worn, plan.scheme, 140, 1, 7);
        WriteBytes(folder->Path() / "worn.bin", worn);
        // Kept apart from clean so the Correct test can take page 140 exactly as read.
        read = worn;
    }

    // Scripts are queued in the order the dialogs open. First comes the dump viewer, which opens
    // worn.bin and presses ECC. Then comes the ECC form that button opens, which waits for its
    // scan, runs play and closes.
    void InEcc(std::function<void(TfrmEcc&)> play)
    {
        dialogs.dialogScripts.push_back([this](QDialog& dialog) {
            auto& viewer = dynamic_cast<TfrmViewDump&>(dialog);
            EXPECT_TRUE(viewer.Open(Path("worn.bin")));
            EXPECT_TRUE(Press(viewer, "btnEcc"));
            return QDialog::Rejected;
        });
        dialogs.dialogScripts.push_back([play](QDialog& dialog) {
            auto& form = dynamic_cast<TfrmEcc&>(dialog);
            // The form checks the dump on a background job, so without this wait play could see
            // labels and colours from before the scan ends.
            WaitForEnd(form);
            play(form);
            Press(form, "btnClose");
            return QDialog::Rejected;
        });
        Invoke("actViewDump");
        // A script left unused here means the ECC form never opened and none of play's checks ran.
        EXPECT_TRUE(dialogs.dialogScripts.empty());
    }

    static QString Text(TfrmEcc& form, const char* name)
    {
        return form.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    static void WaitForEnd(TfrmEcc& form)
    {
        // Events are pumped in 50 ms slices so the job's results reach the form. After 30 s the
        // ASSERT fails, which only returns from this helper.
        QDeadlineTimer deadline(30000);
        while (form.Running() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_FALSE(form.Running());
    }

    Bytes clean;
    Bytes read;
};

TEST_F(EccWindow, ShowsTheSchemeColoursTheSectorsAndWalksTheUncorrectable)
{
    Start();
    WriteWornDump();
    InEcc([&](TfrmEcc& form) {
        // Only the scheme part is compared, since the label goes on after the semicolon.
        EXPECT_TRUE(Text(form, "lblEccScheme")
                        .startsWith("ECC of " + Path("worn.bin") +
                                    ": BCH t=4 over 512-byte steps, 7 ECC bytes per step in the spare from byte 2, "
                                    "polynomial 0x201B; "))
            << Text(form, "lblEccScheme").toStdString();
        EXPECT_EQ(Text(form, "lblEccResult").toStdString(),
                  Path("worn.bin").toStdString() +
                      " checked: 192 pages (0 erased): 765 steps clean, 2 corrected (4 bits), 1 uncorrectable "
                      "(page 140 step 1); 1 bad sector/s left as read.");
        const struct {
            std::uint32_t sector;
            const char* kind;
        } cases[] = {{0, "2 to 9 corrected bits"}, {1, "marked bad"}, {2, "uncorrectable steps"}, {3, "clean"}};
        for (const auto& [sector, kind] : cases)
            EXPECT_EQ(form.KindOf(sector), kind) << sector;
        EXPECT_EQ(form.Describe(0), "Sector 0: 2 step/s corrected (4 bit/s), 0 uncorrectable");
        // Only sector 2 is listed, because the bad sector 1 is left as read.
        EXPECT_EQ(form.Uncorrectable(), std::vector<std::uint32_t>{2});
        // Before the walk starts there is nothing to go back to. The first Next lands on sector 2,
        // the only entry, so a second Next has nowhere to go.
        EXPECT_FALSE(Press(form, "btnPreviousUncorrectable"));
        EXPECT_TRUE(Press(form, "btnNextUncorrectable"));
        EXPECT_EQ(form.Map()->Marked(), 2U);
        EXPECT_EQ(Text(form, "lblUncorrectable"),
                  "Uncorrectable 1 of 1: Sector 2: 0 step/s corrected (0 bit/s), 1 uncorrectable.");
        EXPECT_FALSE(Press(form, "btnNextUncorrectable"));
    });
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(EccWindow, CorrectWritesTheCleanDumpButTheStepBeyondT)
{
    Start();
    WriteWornDump();
    InEcc([&](TfrmEcc& form) {
        dialogs.saveNames.push_back(Path("fixed.bin"));
        EXPECT_TRUE(Press(form, "btnCorrect"));
        // Correct runs on the same background job, so the result label is final only once the job
        // stops.
        WaitForEnd(form);
        EXPECT_TRUE(Text(form, "lblEccResult").startsWith("Corrected dump " + Path("fixed.bin")));
    });
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // The corrected dump equals the clean one except page 140, whose 7-bit step is written as
    // read. page140 is its byte offset: 140 pages of PageSize bytes. Sector 1 needs no copy
    // because no bits were flipped there.
    Bytes expected = clean;
    const std::size_t page140 = 140 * std::size_t{PageSize};
    std::copy(read.begin() + static_cast<std::ptrdiff_t>(page140),
              read.begin() + static_cast<std::ptrdiff_t>(page140 + PageSize),
              expected.begin() + static_cast<std::ptrdiff_t>(page140));
    const std::string fixed = ReadFile(folder->Path() / "fixed.bin");
    EXPECT_TRUE(fixed == std::string(expected.begin(), expected.end()));
    EXPECT_TRUE(std::filesystem::exists(folder->Path() / "fixed.bin.json"));
}


// Stop during Correct…: the job ends at its next chunk, and neither OUT nor its manifest
// is made; an OUT of an earlier run stays as it was.
TEST_F(EccWindow, StopDuringCorrectLeavesNoOutAndKeepsAnEarlierOne)
{
    Start();
    // Two chunks of the correction at least, so that it can stop between them.
    WriteWornDump(12);
    const struct {
        const char* name;
        bool earlier;
    } cases[] = {{"no OUT yet", false}, {"an earlier OUT", true}};
    for (const auto& [name, earlier] : cases) {
        SCOPED_TRACE(name);
        const std::filesystem::path out = folder->Path() / "fixed.bin";
        // Each case starts with no OUT and no manifest, so the first case's leftovers cannot
        // satisfy the second case.
        std::filesystem::remove(out);
        std::filesystem::remove(folder->Path() / "fixed.bin.json");
        if (earlier) {
            // The contents are distinctive, so any overwrite, even a partial one, shows in the
            // byte comparison after the run.
            WriteBytes(out, Bytes(100, 0x5A));
            WriteBytes(folder->Path() / "fixed.bin.json", Bytes(10, '{'));
        }
        InEcc([&](TfrmEcc& form) {
            QSemaphore reached;
            QSemaphore proceed;
            // The hook runs on the job's worker, hence the atomic, and exchange lets only the
            // first step hold. The done < read.size() test holds only while bytes remain, so Stop
            // can take effect at a later chunk. The 30 s timeout stops the worker from waiting for
            // ever if the test fails before releasing it.
            std::atomic<bool> held{false};
            // The job waits after its first chunk until Stop has been pressed.
            form.Job().onWorkerStep = [&](std::uint64_t done) {
                if (done < read.size() && !held.exchange(true)) {
                    reached.release();
                    proceed.tryAcquire(1, 30000);
                }
            };
            dialogs.saveNames.push_back(Path("fixed.bin"));
            ASSERT_TRUE(Press(form, "btnCorrect"));
            // Blocks until the worker is held after its first chunk, so the .part check and Stop
            // happen mid-run.
            ASSERT_TRUE(reached.tryAcquire(1, 30000));
            EXPECT_TRUE(std::filesystem::exists(folder->Path() / "fixed.bin.part")) << "written while it runs";
            EXPECT_TRUE(Press(form, "btnStop"));
            // Lets the worker go on; it sees the stop at its next chunk.
            proceed.release();
            WaitForEnd(form);
            EXPECT_EQ(Text(form, "lblEccResult"), "Correction stopped; " + Path("fixed.bin") + " has not been made.");
            EXPECT_TRUE(form.findChild<QAbstractButton*>("btnCorrect")->isEnabled());
        });
        EXPECT_TRUE(dialogs.errors.isEmpty());
        // The partial output is gone in both cases.
        EXPECT_FALSE(std::filesystem::exists(folder->Path() / "fixed.bin.part"));
        if (earlier) {
            EXPECT_TRUE(ReadFile(out) == std::string(100, '\x5A'));
            EXPECT_TRUE(ReadFile(folder->Path() / "fixed.bin.json") == std::string(10, '{'));
        } else {
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(std::filesystem::exists(folder->Path() / "fixed.bin.json"));
        }
    }
}

}  // namespace
}  // namespace kest::test
