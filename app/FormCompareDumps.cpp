/*
 * Runs a compare of two dumps, or a merge of several reads, on job_ and shows the result.
 * StartCompare and StartMerge record the work in running_, reset the outcome and start a job whose
 * lambda writes compareOutcome_ or mergeOutcome_ on the job's thread. The Finished signal brings
 * control back to EndJob on the GUI side. After a compare, ShowCompare passes the outcome to
 * ShowResult, which copies it into compared_. compared_ then drives the grid colours, the hover
 * and walk texts, and walk_, the sorted list of sectors that Previous and Next step through with
 * at_. UpdateButtons runs after each change of state and disables the inputs while a job runs.
 */
#include "app/FormCompareDumps.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/ChipMapView.h"
#include "app/NamedControls.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "base/Geometry.h"
#include "driver/DriverLibrary.h"
#include "dump/DumpToolReport.h"

namespace {

// What a sector of the grid shows. The differing ones darken with the number of bits
// that differ, by tens: one flipped bit is a worn cell, a thousand a sector read wrong.
enum Kind { kEqual, kOneBit, kFewBits, kTensOfBits, kHundredsOfBits, kThousandsOfBits, kBadInOne, kNotCompared };

// A grid colour and its legend text.
struct KindLook {
    QColor color;
    const char* name;
};

// Indexed by Kind, so the order of the entries must match the order of the enum.
const KindLook kKinds[] = {
    {QColor(0xC7, 0xE9, 0xC0), "equal"},
    {QColor(0xFE, 0xE0, 0x8B), "1 differing bit"},
    {QColor(0xFD, 0xAE, 0x61), "2 to 9 differing bits"},
    {QColor(0xF4, 0x6D, 0x43), "10 to 99 differing bits"},
    {QColor(0xD7, 0x30, 0x27), "100 to 999 differing bits"},
    {QColor(0x80, 0x00, 0x26), "1000 or more differing bits"},
    {QColor(0x75, 0x1B, 0x8F), "bad in one file only"},
    {QColor(0xDC, 0xDC, 0xDC), "not compared"},
};

// Buckets by powers of ten: 57 bits gives kTensOfBits, 999 gives kHundredsOfBits, and 1000 or more
// gives kThousandsOfBits.
Kind KindOfBits(std::uint64_t bits)
{
    if (bits == 0)
        return kEqual;
    if (bits == 1)
        return kOneBit;
    if (bits < 10)
        return kFewBits;
    if (bits < 100)
        return kTensOfBits;
    if (bits < 1000)
        return kHundredsOfBits;
    return kThousandsOfBits;
}

QLabel* MakeText(const char* name, const QString& accessibleName)
{
    auto* label = Named(new QLabel, name, accessibleName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The result texts can be selected with the mouse, so they can be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// "1, 0, 0, 87, 2, 0, 0, 0"
QString Counts(const kest::LineCounts& counts)
{
    QStringList texts;
    for (std::uint64_t count : counts)
        texts << QString::number(count);
    return texts.join(QStringLiteral(", "));
}

const kest::SectorDifference* FindDifference(const kest::CompareResult& result, std::uint32_t sector)
{
    // lower_bound needs result.differing sorted by sector. A sector with no entry gives nullptr.
    const auto found = std::lower_bound(result.differing.begin(), result.differing.end(), sector,
                                        [](const kest::SectorDifference& item, std::uint32_t value) {
                                            return item.sector < value;
                                        });
    return found != result.differing.end() && found->sector == sector ? &*found : nullptr;
}

bool BadInOneOnly(const kest::CompareResult& result, std::uint32_t sector)
{
    // binary_search needs badInOneOnly sorted.
    return std::binary_search(result.badInOneOnly.begin(), result.badInOneOnly.end(), sector);
}

Kind KindOfSector(const kest::CompareResult& result, std::uint32_t sector)
{
    // The order of the checks sets the colour. Sectors past the compared range are grey, bad in
    // one file only comes before any bit count, and a sector without a difference entry counts 0
    // bits, so it is equal. For example, with 100 sectors compared and a 120-sector file, sectors
    // 100 to 119 are not compared.
    if (sector >= result.sectors)
        return kNotCompared;
    if (BadInOneOnly(result, sector))
        return kBadInOne;
    const kest::SectorDifference* difference = FindDifference(result, sector);
    return KindOfBits(difference ? difference->Bits() : 0);
}

}  // namespace

TfrmCompareDumps::TfrmCompareDumps(UserDialogs& dialogs, const QString& first, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("frmCompareDumps"));
    setWindowTitle(QStringLiteral("Compare Dumps"));
    resize(820, 680);
    BuildControls();
    // BuildControls has already created every button, so the textChanged to UpdateButtons call
    // this fires finds them all.
    edtDumpA_->setText(first);
    // Both signals are handled on this object's thread. Advanced moves the bar and Finished ends
    // the job.
    connect(&job_, &BackgroundJob::Advanced, this, [this](int step) { BackgroundJob::ShowOn(*bar_, step); });
    connect(&job_, &BackgroundJob::Finished, this, &TfrmCompareDumps::EndJob);
    UpdateButtons();
}

void TfrmCompareDumps::BuildControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* files = new QFormLayout;
    // Builds a path field, a Select button that fills it and a label named after the field plus
    // "Label". Any edit updates the buttons.
    const auto fileRow = [&](const char* name, const char* buttonName, const QString& caption) {
        auto* field = Named(new QLineEdit, name, caption);
        auto* select = MakeNamedButton(buttonName, QStringLiteral("Select…"));
        select->setAccessibleName(QStringLiteral("Select ") + caption);
        connect(select, &QPushButton::clicked, this, [this, field] { Choose(field); });
        connect(field, &QLineEdit::textChanged, this, &TfrmCompareDumps::UpdateButtons);
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(select);
        auto* label = Named(new QLabel(caption), (std::string(name) + "Label").c_str(), caption);
        label->setBuddy(field);
        files->addRow(label, row);
        return field;
    };
    edtDumpA_ = fileRow("edtDumpA", "btnSelectDumpA", QStringLiteral("Dump A"));
    edtDumpB_ = fileRow("edtDumpB", "btnSelectDumpB", QStringLiteral("Dump B"));
    layout->addLayout(files);

    auto* runRow = new QHBoxLayout;
    compare_ = MakeNamedButton("btnCompare", QStringLiteral("Compare"));
    connect(compare_, &QPushButton::clicked, this, &TfrmCompareDumps::StartCompare);
    bar_ = Named(new QProgressBar, "pbCompare", QStringLiteral("Progress"));
    BackgroundJob::ShowOn(*bar_, 0);
    stop_ = MakeNamedButton("btnStop", QStringLiteral("Stop"));
    connect(stop_, &QPushButton::clicked, this, [this] { job_.Stop(); });
    runRow->addWidget(compare_);
    runRow->addWidget(bar_, 1);
    runRow->addWidget(stop_);
    layout->addLayout(runRow);

    result_ = MakeText("lblCompareResult", QStringLiteral("Compare result"));
    lineFlips_ = MakeText("lblLineFlips", QStringLiteral("Flipped bits by data line"));
    layout->addWidget(result_);
    layout->addWidget(lineFlips_);

    SectorCells cells;
    // The grid covers fileSectors_, so sectors of dump A past the compared range still show, as
    // not compared.
    cells.count = [this] { return fileSectors_; };
    cells.color = [this](std::uint32_t sector) { return kKinds[KindOfSector(compared_, sector)].color; };
    cells.describe = [this](std::uint32_t sector) { return Describe(sector); };
    // Legend entries follow kKinds order, the same order BuildLegend uses.
    for (const KindLook& look : kKinds)
        cells.legend.emplace_back(look.color, QString::fromLatin1(look.name));
    map_ = Named(new ChipMapView(std::move(cells)), "mapCompare", QStringLiteral("Sectors by how they differ"));
    scroll_ = Named(new QScrollArea, "scrCompare", QStringLiteral("Sectors"));
    scroll_->setWidget(map_);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumWidth(map_->width() + 24);
    hover_ = MakeText("lblHover", QStringLiteral("Sector under the mouse"));
    hover_->setMinimumHeight(36);
    map_->onHover = [this](const QString& text) { hover_->setText(text); };
    auto* side = new QVBoxLayout;
    side->addWidget(BuildLegend());
    side->addWidget(hover_);
    side->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(scroll_, 1);
    middle->addLayout(side);
    layout->addLayout(middle, 1);

    auto* walkRow = new QHBoxLayout;
    previous_ = MakeNamedButton("btnPreviousDifference", QStringLiteral("Previous Difference"));
    next_ = MakeNamedButton("btnNextDifference", QStringLiteral("Next Difference"));
    connect(previous_, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
    difference_ = MakeText("lblDifference", QStringLiteral("Difference"));
    walkRow->addWidget(previous_);
    walkRow->addWidget(next_);
    walkRow->addWidget(difference_, 1);
    layout->addLayout(walkRow);

    layout->addWidget(BuildMerge());

    auto* close = MakeNamedButton("btnClose", QStringLiteral("Close"));
    // Close goes through reject, so a running job is stopped rather than left behind the closed
    // dialog.
    connect(close, &QPushButton::clicked, this, &TfrmCompareDumps::reject);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(close);
    layout->addLayout(closeRow);
}

QWidget* TfrmCompareDumps::BuildLegend()
{
    auto* legend = Named(new QWidget, "Legend", QStringLiteral("Legend"));
    auto* rows = new QFormLayout(legend);
    rows->setContentsMargins(0, 0, 0, 8);
    int index = 0;
    for (const KindLook& look : kKinds) {
        QPixmap swatch(ChipMapView::kCell - 1, ChipMapView::kCell - 1);
        swatch.fill(look.color);
        auto* sample = new QLabel(legend);
        sample->setPixmap(swatch);
        const QString name = QString::fromLatin1(look.name);
        sample->setAccessibleName(name);
        // The text labels are lblLegend0, lblLegend1 and so on, in kKinds order.
        auto* text = Named(new QLabel(name, legend), QStringLiteral("lblLegend%1").arg(index++).toLatin1().constData(), name);
        rows->addRow(sample, text);
    }
    return legend;
}

QWidget* TfrmCompareDumps::BuildMerge()
{
    auto* box = Named(new QGroupBox(QStringLiteral("Merge reads")), "gbxMerge", QStringLiteral("Merge reads"));
    auto* layout = new QVBoxLayout(box);
    auto* intro = Named(new QLabel(QStringLiteral("Every bit takes the value most reads hold: dumps A and B and "
                                                  "these further reads of the same chip. A bit without majority "
                                                  "keeps the value of dump A.")),
                        "lblMergeIntro", QStringLiteral("Merge"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* row = new QHBoxLayout;
    moreReads_ = Named(new QListWidget, "lstMoreReads", QStringLiteral("Further reads"));
    moreReads_->setMaximumHeight(72);
    // Following the selection keeps Remove Read enabled only while a row is selected.
    connect(moreReads_, &QListWidget::currentRowChanged, this, &TfrmCompareDumps::UpdateButtons);
    auto* buttons = new QVBoxLayout;
    addRead_ = MakeNamedButton("btnAddRead", QStringLiteral("Add Read…"));
    removeRead_ = MakeNamedButton("btnRemoveRead", QStringLiteral("Remove Read"));
    merge_ = MakeNamedButton("btnMerge", QStringLiteral("Merge…"));
    connect(addRead_, &QPushButton::clicked, this, [this] {
        const QString name = dialogs_.OpenFileName(this);
        // A cancelled dialog adds nothing.
        if (!name.isEmpty())
            moreReads_->addItem(name);
        UpdateButtons();
    });
    connect(removeRead_, &QPushButton::clicked, this, [this] {
        // takeItem gives nullptr for a row that is out of range, and deleting nullptr does
        // nothing.
        delete moreReads_->takeItem(moreReads_->currentRow());
        UpdateButtons();
    });
    connect(merge_, &QPushButton::clicked, this, &TfrmCompareDumps::StartMerge);
    buttons->addWidget(addRead_);
    buttons->addWidget(removeRead_);
    buttons->addWidget(merge_);
    buttons->addStretch(1);
    row->addWidget(moreReads_, 1);
    row->addLayout(buttons);
    layout->addLayout(row);
    mergeResult_ = MakeText("lblMergeResult", QStringLiteral("Merge result"));
    layout->addWidget(mergeResult_);
    return box;
}

void TfrmCompareDumps::Choose(QLineEdit* field)
{
    const QString name = dialogs_.OpenFileName(this);
    if (!name.isEmpty())
        field->setText(name);
}

QString TfrmCompareDumps::KindOf(std::uint32_t sector) const
{
    return QString::fromLatin1(kKinds[KindOfSector(compared_, sector)].name);
}

QString TfrmCompareDumps::SectorWords(std::uint32_t sector) const
{
    // Uses the same order of checks as KindOfSector, but gives the two flip directions instead of
    // a bucket.
    if (sector >= compared_.sectors)
        return QStringLiteral("not compared");
    if (BadInOneOnly(compared_, sector))
        return QStringLiteral("bad in one file only");
    const kest::SectorDifference* difference = FindDifference(compared_, sector);
    if (difference == nullptr)
        return QStringLiteral("equal");
    return QStringLiteral("%1 bit/s 0->1, %2 bit/s 1->0").arg(difference->bits0To1).arg(difference->bits1To0);
}

QString TfrmCompareDumps::Describe(std::uint32_t sector) const
{
    return QStringLiteral("Sector %1: %2").arg(sector).arg(SectorWords(sector));
}

void TfrmCompareDumps::StartCompare()
{
    if (Running())
        return;
    // The paths are copied to std::string here, so the job thread never touches the widgets.
    const std::string a = FromQt(edtDumpA_->text());
    const std::string b = FromQt(edtDumpB_->text());
    running_ = Work::Compare;
    // The compared paths are stored so ShowCompare sizes and reports the files that were compared,
    // whatever the fields hold later.
    comparedA_ = edtDumpA_->text();
    comparedB_ = edtDumpB_->text();
    compareOutcome_ = {};
    // Empties the grid, walk and labels while the compare runs. It also clears result_, so the
    // Comparing text is set after it.
    ShowResult({}, 0);
    BackgroundJob::ShowOn(*bar_, 0);
    result_->setText(QStringLiteral("Comparing…"));
    // compareOutcome_ is written on the job thread and only read in EndJob once Finished has
    // arrived.
    job_.Start([this, a, b](const BackgroundJob::Progress& progress) {
        compareOutcome_ = kest::CompareDumps(a, b, progress);
    });
    UpdateButtons();
}

void TfrmCompareDumps::StartMerge()
{
    if (Running())
        return;
    // The output is asked for before any state changes, so a cancel leaves the dialog as it was.
    const QString output = dialogs_.SaveFileName(this);
    if (output.isEmpty())
        return;
    running_ = Work::Merge;
    // Dump A comes first, followed by dump B and then the further reads in list order.
    std::vector<std::string> inputs = Reads();
    mergeRequest_ = {inputs, FromQt(output),
                     FromQt(QCoreApplication::applicationName() + QLatin1Char(' ') +
                            QCoreApplication::applicationVersion()),
                     kest::DriverPath()};
    mergeOutcome_ = {};
    BackgroundJob::ShowOn(*bar_, 0);
    mergeResult_->setText(QStringLiteral("Merging…"));
    // The request is captured by copy, so the job uses its own copy while mergeRequest_ stays for
    // MergeReport.
    job_.Start([this, request = mergeRequest_](const BackgroundJob::Progress& progress) {
        mergeOutcome_ = kest::MergeDumps(request, progress);
    });
    UpdateButtons();
}

std::vector<std::string> TfrmCompareDumps::Reads() const
{
    std::vector<std::string> reads{FromQt(edtDumpA_->text()), FromQt(edtDumpB_->text())};
    for (int row = 0; row < moreReads_->count(); ++row)
        reads.push_back(FromQt(moreReads_->item(row)->text()));
    return reads;
}

void TfrmCompareDumps::EndJob()
{
    // Reads which work ended and resets running_ in one step. That work picks the label to fill.
    const Work ended = std::exchange(running_, Work::None);
    QLabel* text = ended == Work::Merge ? mergeResult_ : result_;
    // On error the label and bar are emptied and the message is shown instead of a report.
    if (!job_.Error().isEmpty()) {
        text->clear();
        BackgroundJob::ShowOn(*bar_, 0);
        dialogs_.Error(this, job_.Error());
    } else if (ended == Work::Compare) {
        ShowCompare();
    } else {
        text->setText(ToQt(kest::MergeReport(mergeRequest_, mergeOutcome_)));
        // The bar is filled only for a run that was not stopped, so a stopped run leaves the bar
        // where it stopped.
        if (!mergeOutcome_.stopped)
            BackgroundJob::ShowOn(*bar_, BackgroundJob::kBarSteps);
    }
    UpdateButtons();
    // Emitted after the buttons are updated, so a receiver sees the final state.
    emit Finished();
}

void TfrmCompareDumps::ShowCompare()
{
    // The sector count is rounded up, so a file of 2.5 sectors shows 3 cells. A file that cannot
    // be read has size 0, and then the compared count alone sets the grid.
    const auto size = static_cast<std::uint64_t>(QFileInfo(comparedA_).size());
    ShowResult(compareOutcome_, static_cast<std::uint32_t>((size + kest::SectorSize - 1) / kest::SectorSize));
    // ShowResult has just set compared_ and cleared result_, so the report goes in after it.
    result_->setText(ToQt(kest::CompareReport(FromQt(comparedA_), FromQt(comparedB_), compared_)));
    if (!compared_.stopped)
        BackgroundJob::ShowOn(*bar_, BackgroundJob::kBarSteps);
}

void TfrmCompareDumps::ShowResult(const kest::CompareResult& result, std::uint32_t fileSectors)
{
    compared_ = result;
    // The grid spans whichever is larger, the compared sectors or dump A's size.
    fileSectors_ = std::max(compared_.sectors, fileSectors);
    // Both kinds of difference, in the order of the sectors.
    walk_ = compared_.DifferingSectors();
    // The differing sectors and those bad in one file only are joined, then sorted into sector
    // order.
    walk_.insert(walk_.end(), compared_.badInOneOnly.begin(), compared_.badInOneOnly.end());
    std::sort(walk_.begin(), walk_.end());
    // With at_ at -1, the first Next goes to index 0.
    at_ = -1;
    result_->clear();
    // The data line tally is shown only when at least one bit flipped.
    lineFlips_->setText(compared_.tally.Bits() == 0
                            ? QString()
                            : QStringLiteral("Flipped bits by data line, IO0 to IO7: data %1; spare %2.")
                                  .arg(Counts(compared_.tally.dataLines), Counts(compared_.tally.spareLines)));
    difference_->setText(walk_.empty() ? QString()
                                       : QStringLiteral("%1 difference/s: Next Difference goes to the first.")
                                             .arg(walk_.size()));
    // Clears the marked cell and lays the grid out again for the new fileSectors_.
    map_->Mark(std::nullopt);
    map_->Relayout();
}

void TfrmCompareDumps::Step(int by)
{
    const int to = at_ + by;
    // Steps past either end are ignored. With 3 differences and at_ at 2, Next would give 3 and
    // does nothing; from -1, Previous would give -2.
    if (to < 0 || to >= static_cast<int>(walk_.size()))
        return;
    at_ = to;
    const std::uint32_t sector = walk_[static_cast<std::size_t>(at_)];
    difference_->setText(QStringLiteral("Difference %1 of %2: sector %3, %4.")
                             .arg(at_ + 1)
                             .arg(walk_.size())
                             .arg(sector)
                             .arg(SectorWords(sector)));
    map_->Mark(sector);
    const QRect cell = map_->CellRect(sector);
    // The vertical margin of two cells keeps the marked cell away from the edge of the view.
    scroll_->ensureVisible(cell.center().x(), cell.center().y(), 0, ChipMapView::kCell * 2);
    UpdateButtons();
}

void TfrmCompareDumps::UpdateButtons()
{
    const bool running = Running();
    // Only checks that both fields are non-empty; whether the files exist is left to the job.
    const bool twoFiles = !edtDumpA_->text().isEmpty() && !edtDumpB_->text().isEmpty();
    compare_->setEnabled(!running && twoFiles);
    stop_->setEnabled(running);
    previous_->setEnabled(!running && at_ > 0);
    // Before the first step (at_ -1), Next is enabled as soon as the walk has an entry.
    next_->setEnabled(!running && at_ + 1 < static_cast<int>(walk_.size()));
    merge_->setEnabled(!running && twoFiles);
    addRead_->setEnabled(!running);
    removeRead_->setEnabled(!running && moreReads_->currentRow() >= 0);
    // The path fields are locked while a job runs, so the paths stored for the compare and merge
    // stay the ones on screen.
    for (QWidget* field : {static_cast<QWidget*>(edtDumpA_), static_cast<QWidget*>(edtDumpB_)})
        field->setEnabled(!running);
}

// Close (or Esc) stops a running compare or merge first; the dialog stays until it has ended.
void TfrmCompareDumps::reject()
{
    if (Running()) {
        job_.Stop();
        return;
    }
    QDialog::reject();
}
