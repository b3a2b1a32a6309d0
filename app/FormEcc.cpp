/*
 * Shows a dump's ECC check as a sector map and can write a corrected copy of the dump. The
 * constructor starts a check at once on `job_`. That job detects the scheme, then runs
 * `CorrectDump` with a per-sector callback that fills `found_`. `EndJob` runs when the job
 * finishes and hands the results to `ShowCheck`. `ShowCheck` moves them into `sectors_`, the only
 * vector the map, legend colours and hover text read, and builds `walk_`, the list of
 * uncorrectable sectors that Previous and Next step through. Correct… reuses the detected scheme
 * and the same job, so `UpdateButtons` keeps the buttons off while either run is in progress.
 */
#include "app/FormEcc.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "app/ChipMapView.h"
#include "app/NamedControls.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "driver/DriverLibrary.h"
#include "dump/ecc/EccReport.h"

namespace {

// One legend entry: its swatch colour and the caption used for the legend, the hover text and
// `KindOf`.
struct KindLook {
    QColor color;
    const char* name;
};

// A sector darkens with the bits it needed corrected; one with a step beyond the code
// stands out whatever else it holds.
const KindLook kKinds[] = {
    {QColor(0xC7, 0xE9, 0xC0), "clean"},
    {QColor(0xFE, 0xE0, 0x8B), "1 corrected bit"},
    {QColor(0xFD, 0xAE, 0x61), "2 to 9 corrected bits"},
    {QColor(0xF4, 0x6D, 0x43), "10 or more corrected bits"},
    {QColor(0x80, 0x00, 0x26), "uncorrectable steps"},
    {QColor(0x40, 0x40, 0x40), "marked bad"},
    {QColor(0xDC, 0xDC, 0xDC), "not checked"},
};
// Indices into `kKinds`, in the same order, so `KindIndex` can pick both colour and name with one
// number.
enum Kind { kClean, kOneBit, kFewBits, kManyBits, kUncorrectable, kBad, kNotChecked };

// A wrapping, mouse-selectable label in plain text, so a dump name or report is never read as rich
// text.
QLabel* MakeText(const char* name, const QString& accessibleName)
{
    auto* label = Named(new QLabel, name, accessibleName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

TfrmEcc::TfrmEcc(UserDialogs& dialogs, const QString& dump, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      dump_(dump)
{
    setObjectName(QStringLiteral("frmEcc"));
    setWindowTitle(QStringLiteral("ECC"));
    resize(820, 640);
    BuildControls();
    // Connected before `StartCheck` so the first progress step and the end of the check reach the
    // dialog.
    connect(&job_, &BackgroundJob::Advanced, this, [this](int step) { BackgroundJob::ShowOn(*bar_, step); });
    connect(&job_, &BackgroundJob::Finished, this, &TfrmEcc::EndJob);
    StartCheck();
}

void TfrmEcc::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    scheme_ = MakeText("lblEccScheme", QStringLiteral("ECC scheme"));
    layout->addWidget(scheme_);

    auto* runRow = new QHBoxLayout;
    bar_ = Named(new QProgressBar, "pbEcc", QStringLiteral("Progress"));
    BackgroundJob::ShowOn(*bar_, 0);
    stop_ = MakeNamedButton("btnStop", QStringLiteral("Stop"));
    connect(stop_, &QPushButton::clicked, this, [this] { job_.Stop(); });
    runRow->addWidget(bar_, 1);
    runRow->addWidget(stop_);
    layout->addLayout(runRow);
    result_ = MakeText("lblEccResult", QStringLiteral("ECC result"));
    layout->addWidget(result_);

    // The map asks these callbacks for the count, colours and descriptions each time it draws.
    // They read `sectors_`, which holds nothing until `ShowCheck`, so the map stays empty while
    // the check runs.
    SectorCells cells;
    cells.count = [this] { return static_cast<std::uint32_t>(sectors_.size()); };
    cells.color = [this](std::uint32_t sector) { return kKinds[KindIndex(sector)].color; };
    cells.describe = [this](std::uint32_t sector) { return Describe(sector); };
    // The map's legend is built from the same table as `BuildLegend`, so both list the kinds in
    // one order.
    for (const KindLook& look : kKinds)
        cells.legend.emplace_back(look.color, QString::fromLatin1(look.name));
    map_ = Named(new ChipMapView(std::move(cells)), "mapEcc", QStringLiteral("Sectors by the bits they need corrected"));
    scroll_ = Named(new QScrollArea, "scrEcc", QStringLiteral("Sectors"));
    scroll_->setWidget(map_);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumWidth(map_->width() + 24);
    hover_ = MakeText("lblHover", QStringLiteral("Sector under the mouse"));
    hover_->setMinimumHeight(36);
    // Hover text from the map goes to the side label, which has room for about two lines so the
    // layout does not jump.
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
    previous_ = MakeNamedButton("btnPreviousUncorrectable", QStringLiteral("Previous Uncorrectable"));
    next_ = MakeNamedButton("btnNextUncorrectable", QStringLiteral("Next Uncorrectable"));
    // Each button moves one place along `walk_`; `Step` ignores a move past either end.
    connect(previous_, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
    walkText_ = MakeText("lblUncorrectable", QStringLiteral("Uncorrectable"));
    walkRow->addWidget(previous_);
    walkRow->addWidget(next_);
    walkRow->addWidget(walkText_, 1);
    layout->addLayout(walkRow);

    auto* bottom = new QHBoxLayout;
    dataOnly_ = Named(new QCheckBox(QStringLiteral("Data bytes only")), "chkDataOnly",
                      QStringLiteral("Data bytes only"));
    correct_ = MakeNamedButton("btnCorrect", QStringLiteral("Correct…"));
    connect(correct_, &QPushButton::clicked, this, &TfrmEcc::StartCorrect);
    auto* close = MakeNamedButton("btnClose", QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &TfrmEcc::reject);
    bottom->addWidget(dataOnly_);
    bottom->addWidget(correct_);
    bottom->addStretch(1);
    bottom->addWidget(close);
    layout->addLayout(bottom);
}

QWidget* TfrmEcc::BuildLegend()
{
    auto* legend = Named(new QWidget, "Legend", QStringLiteral("Legend"));
    auto* rows = new QFormLayout(legend);
    rows->setContentsMargins(0, 0, 0, 8);
    int index = 0;
    for (const KindLook& look : kKinds) {
        // The swatch is one pixel smaller than a map cell.
        QPixmap swatch(ChipMapView::kCell - 1, ChipMapView::kCell - 1);
        swatch.fill(look.color);
        auto* sample = new QLabel(legend);
        sample->setPixmap(swatch);
        const QString name = QString::fromLatin1(look.name);
        sample->setAccessibleName(name);
        auto* text =
            Named(new QLabel(name, legend), QStringLiteral("lblLegend%1").arg(index++).toLatin1().constData(), name);
        rows->addRow(sample, text);
    }
    return legend;
}

// The first matching test wins. A sector out of range or not checked is "not checked". Next, bad
// beats uncorrectable, and uncorrectable beats any count of corrected bits. Then bits decide: 0
// gives clean, 1 gives one bit, 2 to 9 give few, and 10 or more give many. For example,
// `bitsCorrected` 9 gives `kFewBits` and 10 gives `kManyBits`.
int TfrmEcc::KindIndex(std::uint32_t sector) const
{
    if (sector >= sectors_.size() || !sectors_[sector].checked)
        return kNotChecked;
    const SectorFinding& finding = sectors_[sector];
    if (finding.bad)
        return kBad;
    if (finding.uncorrectable != 0)
        return kUncorrectable;
    if (finding.bitsCorrected == 0)
        return kClean;
    if (finding.bitsCorrected == 1)
        return kOneBit;
    return finding.bitsCorrected < 10 ? kFewBits : kManyBits;
}

QString TfrmEcc::KindOf(std::uint32_t sector) const
{
    return QString::fromLatin1(kKinds[KindIndex(sector)].name);
}

QString TfrmEcc::Describe(std::uint32_t sector) const
{
    const int kind = KindIndex(sector);
    // These two kinds have no counts worth showing, so only the kind's name follows the sector
    // number.
    if (kind == kNotChecked || kind == kBad)
        return QStringLiteral("Sector %1: %2").arg(sector).arg(QString::fromLatin1(kKinds[kind].name));
    const SectorFinding& finding = sectors_[sector];
    return QStringLiteral("Sector %1: %2 step/s corrected (%3 bit/s), %4 uncorrectable")
        .arg(sector)
        .arg(finding.stepsCorrected)
        .arg(finding.bitsCorrected)
        .arg(finding.uncorrectable);
}

void TfrmEcc::StartCheck()
{
    running_ = Work::Check;
    scheme_->setText(QStringLiteral("Looking for the ECC of %1…").arg(dump_));
    // The thread is given its own `std::string` copy of the name, so it never touches `dump_`.
    const std::string dump = FromQt(dump_);
    job_.Start([this, dump](const BackgroundJob::Progress& progress) {
        // The job's results go into `detection_`, `outcome_` and `found_` on the job's thread; the
        // dialog reads them only in `EndJob`.
        detection_ = kest::ecc::DetectScheme(dump);
        if (!detection_.Found())
            return;
        // The check uses the correction routine with a request that has no output name. Its
        // callback records each sector it reports, growing `found_` so the sector's index exists.
        // Sectors it never reports keep `checked` false and show as not checked.
        kest::ecc::CorrectRequest check{dump, {}, detection_.scheme};
        outcome_ = kest::ecc::CorrectDump(check, progress,
                                          [this](std::uint32_t sector, const kest::ecc::EccTally& tally, bool bad) {
                                              if (found_.size() <= sector)
                                                  found_.resize(sector + 1);
                                              found_[sector] = {static_cast<std::uint32_t>(tally.stepsCorrected),
                                                                static_cast<std::uint32_t>(tally.bitsCorrected),
                                                                static_cast<std::uint32_t>(tally.stepsUncorrectable),
                                                                bad, true};
                                          });
    });
    UpdateButtons();
}

void TfrmEcc::StartCorrect()
{
    // Correct… needs a finished check that found a scheme. A cancelled save dialog, which returns
    // an empty name, starts nothing.
    if (Running() || !detection_.Found())
        return;
    const QString output = dialogs_.SaveFileName(this);
    if (output.isEmpty())
        return;
    running_ = Work::Correct;
    // Kept in `request_` so `EndJob` can word the report; the job receives its own copy.
    request_ = {FromQt(dump_), FromQt(output), detection_.scheme, dataOnly_->isChecked(),
                FromQt(QCoreApplication::applicationName() + QLatin1Char(' ') +
                       QCoreApplication::applicationVersion()),
                kest::DriverPath()};
    outcome_ = {};
    BackgroundJob::ShowOn(*bar_, 0);
    result_->setText(QStringLiteral("Correcting…"));
    job_.Start([this, request = request_](const BackgroundJob::Progress& progress) {
        outcome_ = kest::ecc::CorrectDump(request, progress);
    });
    UpdateButtons();
}

void TfrmEcc::EndJob()
{
    // Reads which run ended and marks the dialog idle in one step, so the checks below and
    // `UpdateButtons` see no work in progress.
    const Work ended = std::exchange(running_, Work::None);
    if (!job_.Error().isEmpty()) {
        result_->clear();
        // A failed check leaves no scheme to show; a failed correction keeps the scheme line from
        // the earlier check.
        if (ended == Work::Check)
            scheme_->clear();
        BackgroundJob::ShowOn(*bar_, 0);
        dialogs_.Error(this, job_.Error());
    } else if (ended == Work::Check) {
        ShowCheck();
    } else {
        result_->setText(ToQt(kest::ecc::CorrectReport(request_, outcome_)));
        // A stopped run leaves the bar where it stopped; a complete one fills it.
        if (!outcome_.stopped)
            BackgroundJob::ShowOn(*bar_, BackgroundJob::kBarSteps);
    }
    UpdateButtons();
    emit Finished();
}

void TfrmEcc::ShowCheck()
{
    scheme_->setText(ToQt(kest::ecc::DetectionReport(FromQt(dump_), detection_)));
    // `found_` is cleared after the move so the next check starts from an empty vector.
    sectors_ = std::move(found_);
    found_.clear();
    walk_.clear();
    // `walk_` lists the uncorrectable sectors in ascending order.
    for (std::uint32_t sector = 0; sector < sectors_.size(); ++sector)
        if (sectors_[sector].uncorrectable != 0)
            walk_.push_back(sector);
    // -1 stands before the first entry, so Next (`at_ + 1` = 0) goes to `walk_[0]` and Previous
    // stays off.
    at_ = -1;
    if (detection_.Found()) {
        result_->setText(ToQt(kest::ecc::CorrectReport({FromQt(dump_), {}, detection_.scheme}, outcome_)));
        if (!outcome_.stopped)
            BackgroundJob::ShowOn(*bar_, BackgroundJob::kBarSteps);
    }
    walkText_->setText(walk_.empty() ? QString()
                                     : QStringLiteral("%1 sector/s with uncorrectable steps: Next Uncorrectable goes to "
                                                      "the first.")
                                           .arg(walk_.size()));
    // Clears the old mark, and lays the map out again because the sector count may have changed.
    map_->Mark(std::nullopt);
    map_->Relayout();
}

void TfrmEcc::Step(int by)
{
    const int to = at_ + by;
    // For example, with three entries and `at_` = 2, Next gives 3 and is ignored; with `at_` = -1,
    // Previous gives -2 and is ignored.
    if (to < 0 || to >= static_cast<int>(walk_.size()))
        return;
    at_ = to;
    const std::uint32_t sector = walk_[static_cast<std::size_t>(at_)];
    walkText_->setText(QStringLiteral("Uncorrectable %1 of %2: %3.").arg(at_ + 1).arg(walk_.size()).arg(Describe(sector)));
    map_->Mark(sector);
    const QRect cell = map_->CellRect(sector);
    // Scrolls just enough to bring the marked cell into view, with two cells of room above and
    // below it.
    scroll_->ensureVisible(cell.center().x(), cell.center().y(), 0, ChipMapView::kCell * 2);
    UpdateButtons();
}

void TfrmEcc::UpdateButtons()
{
    const bool running = Running();
    stop_->setEnabled(running);
    // Previous needs an entry before `at_`, and Next one after it, so both are off while `walk_`
    // is empty.
    previous_->setEnabled(!running && at_ > 0);
    next_->setEnabled(!running && at_ + 1 < static_cast<int>(walk_.size()));
    correct_->setEnabled(!running && detection_.Found());
    dataOnly_->setEnabled(!running);
}

// Close (or Esc) stops a running job first; the dialog stays until it has ended.
void TfrmEcc::reject()
{
    if (Running()) {
        job_.Stop();
        return;
    }
    QDialog::reject();
}
