// "Compare Dumps…" in View Dump: two dumps on a grid coloured by how they differ, a walk
// through the differences, the data-line verdict, Stop, and a merge of more reads; and
// what it refuses, with the command line's reasons.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSemaphore>

#include <filesystem>
#include <map>
#include <set>

#include "WindowFixture.h"
#include "app/ChipMapView.h"
#include "app/FormCompareDumps.h"
#include "app/FormViewDump.h"

namespace kest::test {
namespace {

// Offset inside sector 4 of B whose byte is cleared; the test expects this to mark that sector bad
// in B only.
constexpr std::size_t kBadBlockByte = 2048;

// Eight erased sectors, and B's copy with known flips: sector 1 one bit 1->0 on IO0,
// sector 2 three bits 0->1 on IO0 to IO2 (A holds 0x00 there), sectors 3, 6 and 7 150, 40
// and 1000 bits 1->0 on IO3, sector 4 marked bad in B only; 0, 5 equal.
struct Pair {
    std::string a;
    std::string b;
};

// Worked flips, reading A as the base: sector 1 byte 100 goes 0xFF to 0xFE (IO0 1->0); sector 2
// byte 5 goes 0x00 to 0x07 (IO0 to IO2 0->1); every 0xF7 byte clears bit 3 once, giving 150 + 40 +
// 1000 flips on IO3. That makes 3 bits 0->1 and 1 + 1190 = 1191 bits 1->0.
Pair FlippedPair()
{
    Pair pair{std::string(8 * std::size_t{kSector}, '\xFF'), {}};
    pair.a[2 * kSector + 5] = '\0';
    // B is copied after A's zero byte is set, so the only differences are the writes that follow.
    pair.b = pair.a;
    pair.b[1 * kSector + 100] = '\xFE';
    pair.b[2 * kSector + 5] = '\x07';
    for (const auto& [sector, bits] : {std::pair{3u, 150u}, {6u, 40u}, {7u, 1000u}})
        for (std::uint32_t at = 0; at < bits; ++at)
            pair.b[sector * std::size_t{kSector} + 10 + at] = '\xF7';
    // The zeroed byte would clear eight bits, yet none of them appear in the expected totals,
    // because the sector counts as bad in one file instead.
    pair.b[4 * std::size_t{kSector} + kBadBlockByte] = '\0';
    return pair;
}

class CompareDumps : public WindowFixture {
protected:
    QString Path(const std::string& name) { return QString::fromStdString((folder->Path() / name).string()); }
    void Write(const std::string& name, const std::string& content) { WriteFile(folder->Path() / name, content); }

    // Opens View Dump on `first`, presses its Compare Dumps…, and plays the user there.
    void InCompare(const QString& first, std::function<void(TfrmCompareDumps&)> play)
    {
        dialogs.dialogScripts.push_back([this, first](QDialog& dialog) {
            auto& viewer = dynamic_cast<TfrmViewDump&>(dialog);
            EXPECT_TRUE(viewer.Open(first));
            EXPECT_TRUE(Press(viewer, "btnCompareDumps"));
            return QDialog::Rejected;
        });
        dialogs.dialogScripts.push_back([this, first, play](QDialog& dialog) {
            auto& form = dynamic_cast<TfrmCompareDumps&>(dialog);
            // Dump A starts filled with the file open in View Dump.
            EXPECT_EQ(Field(form, "edtDumpA"), first);
            play(form);
            Press(form, "btnClose");
            return QDialog::Rejected;
        });
        Invoke("actViewDump");
        // An empty queue shows that both dialogs really appeared.
        EXPECT_TRUE(dialogs.dialogScripts.empty());
    }

    static QString Field(TfrmCompareDumps& form, const char* name)
    {
        return form.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    }
    static QString Text(TfrmCompareDumps& form, const char* name)
    {
        return form.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // The compare runs while the form reports Running(), so events are pumped in 50 ms slices,
    // giving up after 30 s.
    static void WaitForEnd(TfrmCompareDumps& form)
    {
        QDeadlineTimer deadline(30000);
        while (form.Running() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_FALSE(form.Running());
    }
    // The queued name answers the file dialog opened by Select Dump B.
    void Compare(TfrmCompareDumps& form, const QString& b)
    {
        dialogs.openNames.push_back(b);
        EXPECT_TRUE(Press(form, "btnSelectDumpB"));
        EXPECT_TRUE(Press(form, "btnCompare"));
        WaitForEnd(form);
    }
    // Adds the further reads, answers the Save dialog with `output` and merges.
    void Merge(TfrmCompareDumps& form, const std::vector<QString>& more, const QString& output)
    {
        for (const QString& read : more) {
            dialogs.openNames.push_back(read);
            EXPECT_TRUE(Press(form, "btnAddRead"));
        }
        dialogs.saveNames.push_back(output);
        EXPECT_TRUE(Press(form, "btnMerge"));
        WaitForEnd(form);
    }
};

TEST_F(CompareDumps, ColoursEverySectorByHowItDiffersAndGivesTheLineVerdict)
{
    Start();
    const Pair pair = FlippedPair();
    Write("a.bin", pair.a);
    Write("b.bin", pair.b);
    const struct {
        std::uint32_t sector;
        const char* kind;
        const char* words;
    } cases[] = {
        {0, "equal", "Sector 0: equal"},
        {1, "1 differing bit", "Sector 1: 0 bit/s 0->1, 1 bit/s 1->0"},
        {2, "2 to 9 differing bits", "Sector 2: 3 bit/s 0->1, 0 bit/s 1->0"},
        {3, "100 to 999 differing bits", "Sector 3: 0 bit/s 0->1, 150 bit/s 1->0"},
        {4, "bad in one file only", "Sector 4: bad in one file only"},
        {5, "equal", "Sector 5: equal"},
        {6, "10 to 99 differing bits", "Sector 6: 0 bit/s 0->1, 40 bit/s 1->0"},
        {7, "1000 or more differing bits", "Sector 7: 0 bit/s 0->1, 1000 bit/s 1->0"},
    };
    InCompare(Path("a.bin"), [&](TfrmCompareDumps& form) {
        Compare(form, Path("b.bin"));
        // Differing bits: 2 + 1 + 1 + 1190 = 1194, of which 1190 are on IO3, about 99.7 %, shown
        // as "99 %". The bad sector 4 is listed on its own and is not part of the five.
        EXPECT_EQ(Text(form, "lblCompareResult").toStdString(),
                  Path("a.bin").toStdString() + " and " + Path("b.bin").toStdString() +
                      " differ in 5 of 8 sector/s (1, 2, 3, 6, 7): 3 bit/s 0->1, 1191 bit/s 1->0; 1 sector/s bad in "
                      "one file only (4). 99 % of the differing bits are on data line 3 (IO3): check that line's "
                      "contact.");
        EXPECT_EQ(Text(form, "lblLineFlips"), "Flipped bits by data line, IO0 to IO7: data 2, 1, 1, 1190, 0, 0, 0, 0; "
                                              "spare 0, 0, 0, 0, 0, 0, 0, 0.");
        // A finished compare leaves the bar at 1000; the Stop test expects less.
        EXPECT_EQ(form.findChild<QProgressBar*>("pbCompare")->value(), 1000);
        ChipMapView& map = *form.Map();
        // A grid one cell row high for eight sectors.
        ASSERT_EQ(map.height(), map.CellRect(7).bottom() + 2);  // one row of 8 sectors
        std::map<QString, QColor> colourOfKind;
        for (const auto& [sector, kind, words] : cases) {
            EXPECT_EQ(form.KindOf(sector), kind) << sector;
            EXPECT_EQ(form.Describe(sector), words) << sector;
            // emplace keeps the first colour seen for each kind, so the next check proves that
            // repeated kinds, such as the equal sectors 0 and 5, share one colour.
            colourOfKind.emplace(kind, map.CellColor(sector));
            EXPECT_EQ(map.CellColor(sector), colourOfKind.at(kind)) << sector;
        }
        // Seven kinds, seven colours, each one named in the legend.
        std::set<QRgb> colours;
        for (const auto& [kind, colour] : colourOfKind) {
            colours.insert(colour.rgb());
            bool inLegend = false;
            for (QLabel* label : form.findChildren<QLabel*>())
                inLegend = inLegend || (label->objectName().startsWith("lblLegend") && label->text() == kind);
            EXPECT_TRUE(inLegend) << kind.toStdString();
        }
        // Seven distinct kinds must give seven distinct colours.
        EXPECT_EQ(colours.size(), 7u);
    });
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // A compare of two files on disk journals no driver call.
    EXPECT_TRUE(folder->Journal().empty());
}

TEST_F(CompareDumps, NextAndPreviousWalkTheDifferencesAndStopAtTheEnds)
{
    Start();
    const Pair pair = FlippedPair();
    Write("a.bin", pair.a);
    Write("b.bin", pair.b);
    InCompare(Path("a.bin"), [&](TfrmCompareDumps& form) {
        Compare(form, Path("b.bin"));
        // The bad sector 4 counts as a difference; the equal sectors 0 and 5 do not.
        EXPECT_EQ(form.Differences(), (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 7}));
        EXPECT_EQ(Text(form, "lblDifference"), "6 difference/s: Next Difference goes to the first.");
        // Press returns whether the walk moved, and nothing is marked yet.
        EXPECT_FALSE(Press(form, "btnPreviousDifference"));  // before the first
        const struct {
            const char* button;
            bool moves;
            std::uint32_t sector;
            const char* text;
        } steps[] = {
            {"btnNextDifference", true, 1, "Difference 1 of 6: sector 1, 0 bit/s 0->1, 1 bit/s 1->0."},
            {"btnPreviousDifference", false, 1, "Difference 1 of 6: sector 1, 0 bit/s 0->1, 1 bit/s 1->0."},
            {"btnNextDifference", true, 2, "Difference 2 of 6: sector 2, 3 bit/s 0->1, 0 bit/s 1->0."},
            {"btnNextDifference", true, 3, "Difference 3 of 6: sector 3, 0 bit/s 0->1, 150 bit/s 1->0."},
            {"btnNextDifference", true, 4, "Difference 4 of 6: sector 4, bad in one file only."},
            {"btnNextDifference", true, 6, "Difference 5 of 6: sector 6, 0 bit/s 0->1, 40 bit/s 1->0."},
            {"btnNextDifference", true, 7, "Difference 6 of 6: sector 7, 0 bit/s 0->1, 1000 bit/s 1->0."},
            {"btnNextDifference", false, 7, "Difference 6 of 6: sector 7, 0 bit/s 0->1, 1000 bit/s 1->0."},
            {"btnPreviousDifference", true, 6, "Difference 5 of 6: sector 6, 0 bit/s 0->1, 40 bit/s 1->0."},
            {"btnPreviousDifference", true, 4, "Difference 4 of 6: sector 4, bad in one file only."},
        };
        // At each end a press reports no move and leaves both the text and the marked cell as they
        // were.
        for (const auto& [button, moves, sector, text] : steps) {
            EXPECT_EQ(Press(form, button), moves) << button << " to " << sector;
            EXPECT_EQ(Text(form, "lblDifference"), text) << button << " to " << sector;
            EXPECT_EQ(form.Map()->Marked(), sector);
        }
        // A new compare starts the walk again.
        Compare(form, Path("a.bin"));
        EXPECT_TRUE(form.Differences().empty());
        EXPECT_EQ(form.Map()->Marked(), std::nullopt);
        EXPECT_FALSE(Press(form, "btnNextDifference"));
        EXPECT_EQ(Text(form, "lblCompareResult").toStdString(),
                  Path("a.bin").toStdString() + " and " + Path("a.bin").toStdString() + " are equal: 8 sector/s.");
    });
}

// Both files are four sectors of equal bytes, so any sector not reached must show as "not
// compared" rather than equal.
TEST_F(CompareDumps, StopEndsTheCompareAtTheNextChunkAndLeavesTheRestUncompared)
{
    Start();
    Write("a.bin", std::string(4 * std::size_t{kSector}, '\x11'));
    Write("b.bin", std::string(4 * std::size_t{kSector}, '\x11'));
    InCompare(Path("a.bin"), [&](TfrmCompareDumps& form) {
        QSemaphore reached;
        QSemaphore proceed;
        // The job waits after its first sector until Stop has been pressed.
        form.Job().onWorkerStep = [&](std::uint64_t done) {
            if (done == kSector) {
                reached.release();
                proceed.tryAcquire(1, 30000);
            }
        };
        dialogs.openNames.push_back(Path("b.bin"));
        Press(form, "btnSelectDumpB");
        ASSERT_TRUE(Press(form, "btnCompare"));
        // Only once the worker has finished sector 0 does the test check the buttons and press
        // Stop.
        ASSERT_TRUE(reached.tryAcquire(1, 30000));
        EXPECT_FALSE(form.findChild<QAbstractButton*>("btnCompare")->isEnabled());
        EXPECT_TRUE(Press(form, "btnStop"));
        // Releasing after Stop means the worker's next chunk already sees the stop request.
        proceed.release();
        WaitForEnd(form);
        EXPECT_EQ(Text(form, "lblCompareResult"), "Compare stopped after 1 sector/s.");
        EXPECT_LT(form.findChild<QProgressBar*>("pbCompare")->value(), 1000);
        EXPECT_EQ(form.KindOf(0), "equal");
        for (std::uint32_t sector : {1u, 2u, 3u})
            EXPECT_EQ(form.KindOf(sector), "not compared") << sector;
        // After the stop, Stop is disabled again and Compare is enabled again.
        EXPECT_FALSE(form.findChild<QAbstractButton*>("btnStop")->isEnabled());
        EXPECT_TRUE(form.findChild<QAbstractButton*>("btnCompare")->isEnabled());
    });
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// Three reads give every bit a majority; four can split one evenly, which keeps dump
// A's value and is named.
TEST_F(CompareDumps, MergesMoreReadsIntoTheirMajorityAndNamesTheTies)
{
    // flipped clears bit 0 of byte 10 and other clears bit 7 of byte 20, both in sector 0.
    Start();
    const std::string erased(kSector, '\xFF');
    std::string flipped = erased;
    flipped[10] = '\xFE';
    std::string other = erased;
    other[20] = '\x7F';
    Write("a.bin", erased);
    Write("b.bin", flipped);
    Write("c.bin", flipped);
    Write("d.bin", other);
    const struct {
        std::vector<const char*> more;
        std::string expected;
        std::string tail;
    } cases[] = {
        {{"c.bin"}, flipped, "3 reads over 1 sector/s; 1 sector/s where the reads disagreed (0)."},
        {{"c.bin", "d.bin"},
         erased,
         "4 reads over 1 sector/s; 1 sector/s where the reads disagreed (0); 1 bit/s without majority took the "
         "value of " +
             Path("a.bin").toStdString() + " (sector 0 offset 10 bit 0)."},
    };
    // Each case writes its own numbered output, so the second case cannot read the first case's
    // file.
    int run = 0;
    // Case 1 reads a, b, c: byte 10 bit 0 is 1, 0, 0, so the majority gives flipped. Case 2 adds
    // d: that bit is 1, 0, 0, 1, a tie kept from A; byte 20 bit 7 is 1, 1, 1, 0, so 1; the result
    // equals erased.
    for (const auto& [more, expected, tail] : cases) {
        const std::string output = "merged" + std::to_string(++run) + ".bin";
        InCompare(Path("a.bin"), [&](TfrmCompareDumps& form) {
            dialogs.openNames.push_back(Path("b.bin"));
            Press(form, "btnSelectDumpB");
            std::vector<QString> reads;
            for (const char* read : more)
                reads.push_back(Path(read));
            Merge(form, reads, Path(output));
            EXPECT_EQ(Text(form, "lblMergeResult").toStdString(),
                      "Dump " + Path(output).toStdString() + " written: the majority of " + tail);
            EXPECT_EQ(form.findChild<QListWidget*>("lstMoreReads")->count(), static_cast<int>(more.size()));
        });
        // The merged dump is written with a .json beside it and no .part left over.
        EXPECT_TRUE(ReadFile(folder->Path() / output) == expected) << output;
        EXPECT_TRUE(std::filesystem::exists(folder->Path() / (output + ".json"))) << output;
        EXPECT_FALSE(std::filesystem::exists(folder->Path() / (output + ".part"))) << output;
    }
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(CompareDumps, RefusesWhatTheCommandLineRefusesWithItsReasons)
{
    Start();
    Write("a.bin", std::string(kSector, '\xFF'));
    Write("b.bin", std::string(kSector, '\xFF'));
    Write("long.bin", std::string(2 * std::size_t{kSector}, '\xFF'));
    const std::string a = Path("a.bin").toStdString();
    const std::string b = Path("b.bin").toStdString();
    const std::string longer = Path("long.bin").toStdString();
    InCompare(Path("a.bin"), [&](TfrmCompareDumps& form) {
        // Reads of different sizes are refused before any sector appears, so the grid stays one
        // pixel high and no result is shown.
        Compare(form, Path("long.bin"));
        EXPECT_EQ(form.Map()->height(), 1);  // no sector on the grid
        EXPECT_EQ(Text(form, "lblCompareResult"), "");
        Compare(form, Path("missing.bin"));
        // Dump B is typed in directly, bypassing the file dialog, for the merge refusals that
        // follow.
        form.findChild<QLineEdit*>("edtDumpB")->setText(Path("b.bin"));
        // With no further reads only A and B remain, two reads, and the merge is refused.
        Merge(form, {}, Path("out.bin"));
        Merge(form, {Path("long.bin")}, Path("out.bin"));
        Merge(form, {}, Path("b.bin"));  // one more read, but the output is read B
        // Remove Read does nothing while no row is chosen.
        EXPECT_TRUE(Press(form, "btnRemoveRead") == false);  // none chosen
        form.findChild<QListWidget*>("lstMoreReads")->setCurrentRow(0);
        EXPECT_TRUE(Press(form, "btnRemoveRead"));
        EXPECT_EQ(form.findChild<QListWidget*>("lstMoreReads")->count(), 0);
        EXPECT_EQ(Text(form, "lblMergeResult"), "");
    });
    // The five errors come in the order of the refusals above: size, missing file, too few reads,
    // read size, output equal to a read.
    ASSERT_EQ(dialogs.errors.size(), 5);
    EXPECT_EQ(dialogs.errors[0].toStdString(),
              "The files " + a + " (135168 bytes) and " + longer + " (270336 bytes) differ in size.");
    EXPECT_TRUE(dialogs.errors[1].contains("missing.bin")) << dialogs.errors[1].toStdString();
    EXPECT_EQ(dialogs.errors[2].toStdString(),
              "A merge needs at least 3 reads, not 2: two reads that differ have no majority.");
    EXPECT_EQ(dialogs.errors[3].toStdString(),
              "The reads " + a + " (135168 bytes) and " + longer + " (270336 bytes) differ in size.");
    EXPECT_EQ(dialogs.errors[4].toStdString(), "The output " + b + " is the read " + b + " itself.");
    // No refused merge leaves an output or a .part file, and read B keeps its bytes.
    EXPECT_FALSE(std::filesystem::exists(folder->Path() / "out.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder->Path() / "out.bin.part"));
    EXPECT_EQ(ReadFile(folder->Path() / "b.bin"), std::string(kSector, '\xFF'));
}

// A screen reader names every control, and a test finds it by its name.
TEST_F(CompareDumps, EveryControlHasANameAndAnAccessibleName)
{
    Start();
    // The form is built directly with an empty Dump A, outside any dialog script.
    TfrmCompareDumps form(dialogs, QString());
    int controls = 0;
    for (QWidget* child : form.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
                             qobject_cast<QProgressBar*>(child) || qobject_cast<QListWidget*>(child) ||
                             (qobject_cast<QLabel*>(child) && !child->objectName().isEmpty());
        if (!control)
            continue;
        ++controls;
        EXPECT_FALSE(child->objectName().isEmpty()) << child->metaObject()->className();
        EXPECT_FALSE(child->accessibleName().isEmpty()) << child->objectName().toStdString();
    }
    // The lower bound keeps the loop from passing when it finds hardly any controls.
    EXPECT_GE(controls, 15);
}

}  // namespace
}  // namespace kest::test
