/*
 * Opens a NAND dump file through a DumpPageReader and shows it in a hex view, along with its
 * geometry, its manifest and its bad sectors. It also offers jumps to a sector, page or byte
 * offset, and searches for hex bytes or text in the data, spare or raw area. StartSearch freezes
 * the pattern, area and start offset and hands them to a BackgroundJob; the job opens a reader of
 * its own by file name and fills outcome_. The job's Finished signal runs EndSearch, which records
 * the hit, highlights it and emits SearchFinished. While the job runs, Open refuses, the search
 * and ECC buttons are disabled, and Close only stops the search.
 */
#include "app/FormViewDump.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DumpHexView.h"
#include "app/FormCompareDumps.h"
#include "app/FormEcc.h"
#include "app/NamedControls.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "base/Geometry.h"
#include "dump/DumpFamily.h"
#include "dump/DumpInput.h"

namespace {

QComboBox* MakeChoice(const char* name, const QString& accessibleName, const QStringList& items)
{
    // Named sets the object name and the accessible name before the items are added.
    auto* box = Named(new QComboBox, name, accessibleName);
    box->addItems(items);
    return box;
}

// A whole number in decimal or after 0x; nothing when the text is none.
std::optional<std::uint64_t> ParseNumber(const QString& text)
{
    bool ok = false;
    // Surrounding blanks are trimmed, so " 42 " gives 42. "0x1F" and "0X1F" both give 31, "0x"
    // alone leaves an empty string that fails to convert, and empty text yields nothing.
    const QString trimmed = text.trimmed();
    const qulonglong value = trimmed.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                                 ? trimmed.mid(2).toULongLong(&ok, 16)
                                 : trimmed.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace

TfrmViewDump::TfrmViewDump(UserDialogs& dialogs, const QString& fileName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("frmViewDump"));
    setWindowTitle(QStringLiteral("View Dump"));
    resize(860, 620);
    // Each step the job reports moves the bar; the end of the job goes to EndSearch on this
    // thread.
    connect(&job_, &BackgroundJob::Advanced, this, [this](int step) { BackgroundJob::ShowOn(*searchBar_, step); });
    connect(&job_, &BackgroundJob::Finished, this, &TfrmViewDump::EndSearch);
    BuildControls();
    // Open writes into the widgets, so it can only run after BuildControls has created them.
    if (!fileName.isEmpty())
        Open(fileName);
    // With no dump open, this leaves search and ECC disabled.
    UpdateButtons();
}

bool TfrmViewDump::Searching() const
{
    return job_.Running();
}

void TfrmViewDump::BuildControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    auto* fileLabel = Named(new QLabel(QStringLiteral("Dump")), "lblDumpFile", QStringLiteral("Dump"));
    edtFile_ = Named(new QLineEdit, "edtDumpFile", QStringLiteral("Dump file"));
    edtFile_->setReadOnly(true);
    fileLabel->setBuddy(edtFile_);
    auto* open = MakeNamedButton("btnOpenDump", QStringLiteral("Open Dump…"));
    connect(open, &QPushButton::clicked, this, &TfrmViewDump::ChooseFile);
    // Comparing is looking into two dumps: it starts from the one on screen.
    auto* compare = MakeNamedButton("btnCompareDumps", QStringLiteral("Compare Dumps…"));
    // The compare dialog gets fileName_ as it stands, which is empty while no dump is open; this
    // button is never disabled.
    connect(compare, &QPushButton::clicked, this, [this] {
        TfrmCompareDumps dialog(dialogs_, fileName_, this);
        dialogs_.RunModal(dialog);
    });
    // The code of the dump on screen: found, checked sector by sector, and corrected.
    ecc_ = MakeNamedButton("btnEcc", QStringLiteral("ECC…"));
    // UpdateButtons disables ECC while no dump is open or a search runs.
    connect(ecc_, &QPushButton::clicked, this, [this] {
        TfrmEcc dialog(dialogs_, fileName_, this);
        dialogs_.RunModal(dialog);
    });
    rowBytes_ = MakeChoice("cbxRowBytes", QStringLiteral("Bytes a row"),
                           {QStringLiteral("16 bytes a row"), QStringLiteral("32 bytes a row")});
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(edtFile_, 1);
    fileRow->addWidget(open);
    fileRow->addWidget(compare);
    fileRow->addWidget(ecc_);
    fileRow->addWidget(rowBytes_);
    layout->addLayout(fileRow);

    geometry_ = Named(new QLabel, "lblGeometry", QStringLiteral("Geometry"));
    geometry_->setTextFormat(Qt::PlainText);
    geometry_->setWordWrap(true);
    layout->addWidget(geometry_);

    auto* goRow = new QHBoxLayout;
    goToKind_ = MakeChoice("cbxGoToKind", QStringLiteral("Go to a"),
                           {QStringLiteral("Sector"), QStringLiteral("Page"), QStringLiteral("Offset")});
    edtGoTo_ = Named(new QLineEdit, "edtGoTo", QStringLiteral("Go to"));
    edtGoTo_->setPlaceholderText(QStringLiteral("number, or 0x hexadecimal"));
    auto* go = MakeNamedButton("btnGoTo", QStringLiteral("Go"));
    connect(go, &QPushButton::clicked, this, &TfrmViewDump::GoTo);
    connect(edtGoTo_, &QLineEdit::returnPressed, this, &TfrmViewDump::GoTo);
    auto* goLabel = Named(new QLabel(QStringLiteral("Go to")), "lblGoTo", QStringLiteral("Go to"));
    goLabel->setBuddy(edtGoTo_);
    goRow->addWidget(goLabel);
    goRow->addWidget(goToKind_);
    goRow->addWidget(edtGoTo_, 1);
    goRow->addWidget(go);
    layout->addLayout(goRow);

    auto* searchRow = new QHBoxLayout;
    edtSearch_ = Named(new QLineEdit, "edtSearch", QStringLiteral("Search for"));
    auto* searchLabel = Named(new QLabel(QStringLiteral("Search")), "lblSearch", QStringLiteral("Search"));
    searchLabel->setBuddy(edtSearch_);
    searchAs_ = MakeChoice("cbxSearchAs", QStringLiteral("Search for hex bytes or text"),
                           {QStringLiteral("Hex bytes"), QStringLiteral("Text")});
    searchArea_ = MakeChoice("cbxSearchArea", QStringLiteral("Search in"),
                             {QStringLiteral("Data only"), QStringLiteral("Spare only"), QStringLiteral("Raw")});
    previous_ = MakeNamedButton("btnFindPrevious", QStringLiteral("Previous"));
    next_ = MakeNamedButton("btnFindNext", QStringLiteral("Next"));
    stopSearch_ = MakeNamedButton("btnStopSearch", QStringLiteral("Stop"));
    connect(next_, &QPushButton::clicked, this, [this] { StartSearch(true); });
    connect(previous_, &QPushButton::clicked, this, [this] { StartSearch(false); });
    connect(stopSearch_, &QPushButton::clicked, this, [this] { job_.Stop(); });
    // Editing the pattern drops the last hit, so the next search starts afresh from the view's top
    // or from the end of the dump.
    connect(edtSearch_, &QLineEdit::textChanged, this, [this] {
        hasHit_ = false;
        UpdateButtons();
    });
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(edtSearch_, 1);
    searchRow->addWidget(searchAs_);
    searchRow->addWidget(searchArea_);
    searchRow->addWidget(previous_);
    searchRow->addWidget(next_);
    searchRow->addWidget(stopSearch_);
    layout->addLayout(searchRow);

    auto* statusRow = new QHBoxLayout;
    searchBar_ = Named(new QProgressBar, "pbSearch", QStringLiteral("Search progress"));
    // The bar starts at step 0 before any search.
    BackgroundJob::ShowOn(*searchBar_, 0);
    searchStatus_ = Named(new QLabel, "lblSearchStatus", QStringLiteral("Search result"));
    searchStatus_->setTextFormat(Qt::PlainText);
    statusRow->addWidget(searchBar_);
    statusRow->addWidget(searchStatus_, 1);
    layout->addLayout(statusRow);

    view_ = Named(new DumpHexView, "hexDump", QStringLiteral("Dump pages"));
    layout->addWidget(view_, 1);

    auto* close = MakeNamedButton("btnClose", QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &TfrmViewDump::reject);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(close);
    layout->addLayout(closeRow);

    // This connection is made last because the lambda uses view_, which exists only from here on;
    // index 1 gives 32 bytes a row and any other index gives 16.
    connect(rowBytes_, &QComboBox::currentIndexChanged, this,
            [this](int index) { view_->SetRowBytes(index == 1 ? 32 : 16); });
}

bool TfrmViewDump::Open(const QString& fileName)
{
    // Returns false without a message while a search runs.
    if (Searching())
        return false;
    const std::string name = FromQt(fileName);
    std::unique_ptr<kest::DumpPageReader> reader;
    try {
        // The reader is built first; if it throws, the error is shown with a full stop and nothing
        // has changed yet.
        reader = std::make_unique<kest::DumpPageReader>(name);
    } catch (const std::exception& error) {
        dialogs_.Error(this, ToQt(kest::WithFullStop(error.what())));
        return false;
    }
    QString geometry;
    // The previous dump's manifest is dropped first, so a manifest that fails to read leaves none
    // rather than the old one.
    manifest_.reset();
    try {
        manifest_ = kest::ReadManifestOf(name);
        geometry = manifest_ ? QStringLiteral("Geometry from the manifest %1: ")
                                   .arg(ToQt(kest::DumpFamily(name).ManifestName()))
                             : QStringLiteral("No manifest: the program's geometry, ");
    } catch (const std::exception& error) {
        geometry = QStringLiteral("The manifest cannot be used (%1): the program's geometry, ")
                       .arg(ToQt(error.what()));
    }
    // The page and sector sizes come from the program's constants and the page count from the
    // reader, whether or not a manifest was read.
    geometry += QStringLiteral("%1 data and %2 spare bytes a page, %3 pages a sector; %4 pages.")
                    .arg(kest::PageDataBytes)
                    .arg(kest::PageSpareBytes)
                    .arg(kest::PagesPerSector)
                    .arg(reader->Pages());
    if (manifest_)
        geometry += QStringLiteral(" Bad sectors in the manifest: %1.").arg(manifest_->badSectors.size());
    geometry_->setText(geometry);
    fileName_ = fileName;
    edtFile_->setText(fileName);
    // The new reader replaces the old one only after everything above has succeeded.
    reader_ = std::move(reader);
    // Sectors of the file: as the manifest lists them when there is one, else as the
    // bad-block byte of the sector's first page says.
    view_->SetDump(reader_.get(), [this](std::uint32_t sector) {
        // The manifest numbers sectors from firstSector and the view numbers them from 0, so with
        // firstSector 100, view sector 3 is checked as manifest sector 103.
        if (manifest_)
            return manifest_->IsBad(manifest_->firstSector + sector);
        // The byte starts out good, and only a full one-byte read can mark the sector bad, so a
        // sector whose byte lies past the end of the file counts as good.
        std::uint8_t byte = kest::GoodBlockByte;
        return reader_->ReadAt(std::uint64_t{sector} * kest::SectorSize + kest::BadBlockByteOffset, &byte, 1) == 1 &&
               kest::IsBadBlockByte(byte);
    });
    // A hit in the previous dump would point into the wrong file.
    hasHit_ = false;
    searchStatus_->clear();
    UpdateButtons();
    return true;
}

void TfrmViewDump::ChooseFile()
{
    const QString name = dialogs_.OpenFileName(this);
    // An empty name means the user cancelled.
    if (!name.isEmpty())
        Open(name);
}

void TfrmViewDump::GoTo()
{
    if (reader_ == nullptr)
        return;
    const std::optional<std::uint64_t> number = ParseNumber(edtGoTo_->text());
    if (!number) {
        dialogs_.Error(this, QStringLiteral("'%1' is not a whole number, in decimal or as 0x hexadecimal.")
                                 .arg(edtGoTo_->text()));
        return;
    }
    // Index 0 jumps by sectors, 1 by pages and 2 by single bytes.
    const std::uint64_t unit = goToKind_->currentIndex() == 0   ? kest::SectorSize
                               : goToKind_->currentIndex() == 1 ? kest::PageSize
                                                                : 1;
    // Compared before multiplying: a number that large would wrap around into the dump.
    const std::uint64_t size = reader_->Size();
    // (size - 1) / unit is the last unit that starts inside the dump. With unit 1 and size 0x1000,
    // 0xFFF is accepted and 0x1000 is refused. A size of 0 refuses every number, and the message
    // gives the size, one past the last byte.
    if (size == 0 || *number > (size - 1) / unit) {
        dialogs_.Error(this, QStringLiteral("The dump ends at offset 0x%1.").arg(size, 0, 16));
        return;
    }
    view_->GoToOffset(*number * unit);
}

void TfrmViewDump::StartSearch(bool forward)
{
    if (reader_ == nullptr || Searching())
        return;
    std::vector<std::uint8_t> pattern;
    if (searchAs_->currentIndex() == 0) {
        // Index 0 reads the text as hexadecimal bytes; any other index searches for the bytes of
        // the text itself.
        const auto bytes = kest::ParseHexBytes(FromQt(edtSearch_->text()));
        if (!bytes) {
            dialogs_.Error(this, QStringLiteral("'%1' is no list of hexadecimal bytes, such as DE AD BE EF.")
                                     .arg(edtSearch_->text()));
            return;
        }
        pattern = *bytes;
    } else {
        const std::string text = FromQt(edtSearch_->text());
        pattern.assign(text.begin(), text.end());
    }
    // An empty pattern, from empty text or a hex list with no bytes, is ignored without a message.
    if (pattern.empty())
        return;
    // Index 0 or any unexpected index searches data, 1 the spare area and 2 the raw pages.
    const kest::SearchArea area = searchArea_->currentIndex() == 1   ? kest::SearchArea::Spare
                                  : searchArea_->currentIndex() == 2 ? kest::SearchArea::Raw
                                                                     : kest::SearchArea::Data;
    // Next goes on after the last match, Previous before it; a new search starts at the
    // top of the view.
    const std::uint64_t top = view_->Top().page * kest::PageSize;
    // After a hit at 0x800, Next starts from 0x801 and Previous from 0x800. Without a hit, a
    // forward search starts at the first byte of the view's top page and a backward one at the
    // dump's size.
    const std::uint64_t from = hasHit_ ? (forward ? lastHit_ + 1 : lastHit_) : (forward ? top : reader_->Size());
    // The length and area are kept here so that EndSearch highlights what was actually searched,
    // even if the boxes change while the job runs.
    patternLength_ = pattern.size();
    searchedArea_ = area;
    // Cleared so that a hit from an earlier search cannot show if this one ends without one.
    outcome_ = {};
    BackgroundJob::ShowOn(*searchBar_, 0);
    searchStatus_->setText(QStringLiteral("Searching…"));
    const std::string name = FromQt(fileName_);
    // The lambda captures the name, pattern and offsets by value, and reads through its own
    // reader, so reader_ is never touched off this thread; only outcome_ is written through this.
    job_.Start([this, name, pattern, area, from, forward](const BackgroundJob::Progress& progress) {
        kest::DumpPageReader reader(name);
        outcome_ = kest::SearchDump(reader, pattern, area, from, forward, progress);
    });
    // Called after Start so that Searching() is already true: Next, Previous and ECC go off and
    // Stop comes on.
    UpdateButtons();
}

void TfrmViewDump::EndSearch()
{
    // On an error the previous hit, if any, is kept for the next Next or Previous.
    if (!job_.Error().isEmpty()) {
        searchStatus_->clear();
        dialogs_.Error(this, job_.Error());
    } else if (outcome_.hit) {
        hasHit_ = true;
        lastHit_ = outcome_.hit->offset;
        // The offset is split into pages, and the page number into a sector and a page within it.
        // The offset is shown as eight upper-case hex digits, so 0x1f40 reads as 00001F40.
        const std::uint64_t page = lastHit_ / kest::PageSize;
        searchStatus_->setText(QStringLiteral("Found at offset 0x%1 (sector %2, page %3).")
                                   .arg(QString::number(lastHit_, 16).toUpper().rightJustified(8, QLatin1Char('0')))
                                   .arg(page / kest::PagesPerSector)
                                   .arg(page % kest::PagesPerSector));
        BackgroundJob::ShowOn(*searchBar_, BackgroundJob::kBarSteps);
        view_->Highlight(searchedArea_, lastHit_, patternLength_);
    } else {
        // A stopped search leaves the bar where it stopped; "Not found" fills it.
        searchStatus_->setText(outcome_.stopped ? QStringLiteral("Search stopped.") : QStringLiteral("Not found."));
        if (!outcome_.stopped)
            BackgroundJob::ShowOn(*searchBar_, BackgroundJob::kBarSteps);
    }
    UpdateButtons();
    // Emitted after the buttons are updated, so listeners see the dialog ready for the next
    // search.
    emit SearchFinished();
}

void TfrmViewDump::UpdateButtons()
{
    const bool open = reader_ != nullptr;
    const bool searching = Searching();
    // Next and Previous need an open dump, no running search and some pattern text.
    next_->setEnabled(open && !searching && !edtSearch_->text().isEmpty());
    previous_->setEnabled(open && !searching && !edtSearch_->text().isEmpty());
    stopSearch_->setEnabled(searching);
    ecc_->setEnabled(open && !searching);
}

// Close (or Esc) stops a running search first; the dialog stays until it has ended.
void TfrmViewDump::reject()
{
    // EndSearch does not close the dialog, so after a stopped search the user has to close it
    // again.
    if (Searching()) {
        job_.Stop();
        return;
    }
    QDialog::reject();
}
