/*
 * Builds the chip map window, which shows a read-only map. A ChipMapView sits on the left in a
 * scroll area that only scrolls vertically. On the right is a column with the chip caption, a
 * colour swatch for each sector state, the scan range fields under the shared scan button, a Save
 * Image button and the text for the sector under the mouse. The owner calls ShowChip when the chip
 * or its size changes, and ShowSector or ShowSectors when sectors change; these only pass the work
 * to the view. The scan fields are read back through HasScanRange, which checks both fields, and
 * ScanRange, which converts them with no check of its own.
 */
#include "app/FormChipMap.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ActionList.h"
#include "app/ChipMapView.h"
#include "app/IntegerText.h"
#include "app/UserDialogs.h"

using kest::SectorState;

namespace {

// Gives the button an object name so it can be found with findChild. Turns auto-default off so the
// button never becomes a default button that Enter presses.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// The field is capped at 90 pixels wide, since it only holds a sector number.
QLineEdit* MakeField(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setMaximumWidth(90);
    return field;
}

}  // namespace

// The window keeps references to map, actions and dialogs, so all three must outlive it.
TFormChipMap::TFormChipMap(const kest::ChipMap& map, ActionList& actions, QAction* scan, QAction* stop,
                           UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), map_(map), actions_(actions), stop_(stop), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("frmChipMap"));
    setWindowTitle(QStringLiteral("Chip Map"));
    // Closing the main window ends the program even while the map is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The view is created first because the scroll area's minimum width is taken from its width.
    view_ = new ChipMapView(map_, this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrChipMap"));
    scroll->setWidget(view_);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The horizontal bar is off, so the area is made 24 pixels wider than the grid to fit the
    // vertical scroll bar and frame.
    scroll->setMinimumWidth(view_->width() + 24);

    lblChip_ = new QLabel(this);
    lblChip_->setObjectName(QStringLiteral("lblChip"));
    lblHover_ = new QLabel(this);
    lblHover_->setObjectName(QStringLiteral("lblHover"));
    // Plain text, so hover text from the view is never read as rich text.
    lblHover_->setTextFormat(Qt::PlainText);
    lblHover_->setWordWrap(true);
    lblHover_->setMinimumHeight(36);
    view_->onHover = [this](const QString& text) { lblHover_->setText(text); };

    auto* side = new QVBoxLayout;
    side->addWidget(lblChip_);
    side->addWidget(BuildLegend());
    // BuildScanControls creates edtScanFirst_ and edtScanCount_, which the scan range methods
    // dereference.
    side->addWidget(BuildScanControls(actions, scan));
    side->addWidget(lblHover_);
    side->addStretch();

    auto* columns = new QHBoxLayout(this);
    columns->addWidget(scroll, 1);
    columns->addLayout(side);
    resize(640, 480);
}

QWidget* TFormChipMap::BuildLegend()
{
    auto* legend = new QWidget(this);
    legend->setObjectName(QStringLiteral("Legend"));
    auto* rows = new QFormLayout(legend);
    rows->setContentsMargins(0, 8, 0, 8);
    // One row for each state value from 0 to kSectorStateCount - 1, coloured by the same ColorOf
    // the grid uses.
    for (int index = 0; index < kest::kSectorStateCount; ++index) {
        const auto state = static_cast<SectorState>(index);
        QPixmap swatch(ChipMapView::kCell - 1, ChipMapView::kCell - 1);
        swatch.fill(ChipMapView::ColorOf(state));
        auto* sample = new QLabel(legend);
        sample->setPixmap(swatch);
        auto* name = new QLabel(QString::fromLatin1(kest::SectorStateName(state)), legend);
        // The name labels are lblLegend0, lblLegend1 and so on, by state index.
        name->setObjectName(QStringLiteral("lblLegend%1").arg(index));
        rows->addRow(sample, name);
    }
    return legend;
}

QWidget* TFormChipMap::BuildScanControls(ActionList& actions, QAction* scan)
{
    auto* controls = new QWidget(this);
    auto* form = new QFormLayout(controls);
    form->setContentsMargins(0, 0, 0, 0);
    edtScanFirst_ = MakeField(controls, "edtScanFirst");
    edtScanCount_ = MakeField(controls, "edtScanCount");
    form->addRow(QStringLiteral("First sector:"), edtScanFirst_);
    form->addRow(QStringLiteral("Sectors:"), edtScanCount_);
    // The caption is left empty and the button is tied to the scan action through ActionList.
    auto* scanButton = MakeButton(controls, "btnScan", QString());
    actions.BindButton(scanButton, scan);
    form->addRow(scanButton);
    auto* save = MakeButton(controls, "btnSaveImage", QStringLiteral("Save Image…"));
    connect(save, &QPushButton::clicked, this, [this] { actSaveImageExecute(); });
    form->addRow(save);
    return controls;
}

void TFormChipMap::keyPressEvent(QKeyEvent* event)
{
    // Esc only stops when the stop command is enabled; otherwise the key goes to the normal
    // QWidget handling.
    if (event->key() == Qt::Key_Escape && stop_->isEnabled()) {
        actions_.Invoke(stop_);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormChipMap::ShowChip(const QString& caption)
{
    // The hover text is cleared because it may describe a sector of the previous chip, and the
    // view is laid out again for the new size.
    lblChip_->setText(caption);
    lblHover_->clear();
    view_->Relayout();
}

void TFormChipMap::ShowSector(std::uint32_t sector)
{
    view_->ShowSector(sector);
}

void TFormChipMap::ShowSectors(std::uint32_t first, std::uint32_t last)
{
    view_->ShowSectors(first, last);
}

bool TFormChipMap::HasScanRange() const
{
    return Int32OrMinusOne(edtScanFirst_->text()) >= 0 && Int32OrMinusOne(edtScanCount_->text()) >= 0;
}

kest::ScanRequest TFormChipMap::ScanRange() const
{
    // Negative values would wrap when cast to unsigned, so HasScanRange is the check to make
    // first.
    return {static_cast<std::uint32_t>(ReadInt32(edtScanFirst_->text())),
            static_cast<std::uint32_t>(ReadInt32(edtScanCount_->text()))};
}

void TFormChipMap::SetScanRange(std::uint32_t firstSector, std::uint32_t sectorCount)
{
    edtScanFirst_->setText(QString::number(firstSector));
    edtScanCount_->setText(QString::number(sectorCount));
}

bool TFormChipMap::SaveImage(const QString& fileName) const
{
    // Always writes PNG data, whatever extension the file name has.
    return view_->Render().save(fileName, "PNG");
}

void TFormChipMap::actSaveImageExecute()
{
    const QString fileName = dialogs_.SaveFileName(this);
    // An empty name means the save dialog was cancelled.
    if (fileName.isEmpty())
        return;
    if (!SaveImage(fileName))
        dialogs_.Error(this, QStringLiteral("Cannot write file %1.").arg(fileName));
}
