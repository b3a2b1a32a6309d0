/*
 * Draws sectors as a grid of 12-pixel cells, kColumns to a row, to the right of a column of row
 * labels, all taken from the SectorCells callbacks. The ChipMap constructor builds those callbacks
 * over the map by reference, so the map must outlive the view. Paint serves two callers: paint
 * events, where it draws only the rows that meet the dirty area, and Render, which paints the
 * whole grid and a legend into an image. ShowSector, ShowSectors and Mark repaint only the
 * affected cells; when the widget's height no longer matches GridSize, the row count has changed
 * and a full Relayout runs instead.
 */
#include "app/ChipMapView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include "base/Geometry.h"

using kest::SectorState;

namespace {

// The lambdas keep a reference to the map, not a copy. The legend holds every sector state in enum
// order, each with the colour ColorOf gives it.
SectorCells CellsOf(const kest::ChipMap& map)
{
    SectorCells cells;
    cells.count = [&map] { return map.SectorCount(); };
    cells.color = [&map](std::uint32_t sector) { return ChipMapView::ColorOf(map.StateOf(sector)); };
    cells.describe = [&map](std::uint32_t sector) { return ChipMapView::Describe(sector, map.StateOf(sector)); };
    for (int index = 0; index < kest::kSectorStateCount; ++index) {
        const auto state = static_cast<SectorState>(index);
        cells.legend.emplace_back(ChipMapView::ColorOf(state), QString::fromLatin1(kest::SectorStateName(state)));
    }
    return cells;
}

}  // namespace

ChipMapView::ChipMapView(const kest::ChipMap& map, QWidget* parent) : ChipMapView(CellsOf(map), parent) {}

ChipMapView::ChipMapView(SectorCells cells, QWidget* parent) : QWidget(parent), cells_(std::move(cells))
{
    setObjectName(QStringLiteral("ChipMapView"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    Relayout();
}

QColor ChipMapView::ColorOf(SectorState state)
{
    switch (state) {
    case SectorState::NotSeen: return QColor(0xDC, 0xDC, 0xDC);
    case SectorState::ReadGood: return QColor(0x9E, 0xCA, 0xE1);
    case SectorState::MarkedBad: return QColor(0x25, 0x25, 0x25);
    case SectorState::Erased: return QColor(0xFF, 0xFF, 0xFF);
    case SectorState::Written: return QColor(0x31, 0x82, 0xBD);
    case SectorState::WriteFailed: return QColor(0xFF, 0x7F, 0x0E);
    case SectorState::VerifiedEqual: return QColor(0x31, 0xA3, 0x54);
    case SectorState::VerifyMismatch: return QColor(0xD6, 0x27, 0x28);
    case SectorState::BadMissingData: return QColor(0x75, 0x1B, 0x8F);
    }
    return Qt::magenta;
}

QString ChipMapView::Describe(std::uint32_t sector, SectorState state)
{
    const std::uint32_t address = kest::SectorAddress(sector);
    return QStringLiteral("Sector %1, address %2 (0x%3): %4")
        .arg(sector)
        .arg(address)
        .arg(QString::number(address, 16).toUpper().rightJustified(8, QLatin1Char('0')))
        .arg(QString::fromLatin1(kest::SectorStateName(state)));
}

namespace {

constexpr int kLegendRow = 16;
constexpr std::size_t kLegendColumns = 4;
constexpr int kLabelRows = 4;

}  // namespace

QSize ChipMapView::GridSize() const
{
    // Rows round up: 33 sectors need 2 rows. The size is then 48 + 32*12 + 1 = 433 pixels wide and
    // 2*12 + 1 = 25 pixels high.
    const int rows = static_cast<int>((cells_.count() + kColumns - 1) / kColumns);
    return {kRowLabelWidth + kColumns * kCell + 1, rows * kCell + 1};
}

void ChipMapView::Relayout()
{
    setFixedSize(GridSize());
    update();
}

QRect ChipMapView::CellRect(std::uint32_t sector) const
{
    // Sector 33 sits in column 1 of row 1, so its cell starts at x = 48 + 12 + 1 = 61 and y = 13
    // and is 11 by 11 pixels. The one-pixel gap lets the Mid background show as grid lines.
    return {kRowLabelWidth + static_cast<int>(sector % kColumns) * kCell + 1,
            static_cast<int>(sector / kColumns) * kCell + 1, kCell - 1, kCell - 1};
}

void ChipMapView::Mark(std::optional<std::uint32_t> sector)
{
    // The frame's 2-pixel pen reaches outside the cell, so the area is widened by 2. The old frame
    // is erased before the new one is drawn.
    if (marked_)
        update(CellRect(*marked_).adjusted(-2, -2, 2, 2));
    marked_ = sector;
    if (marked_)
        update(CellRect(*marked_).adjusted(-2, -2, 2, 2));
}

void ChipMapView::ShowSector(std::uint32_t sector)
{
    // Only the row count changes the height, since the width is fixed, so a height that differs
    // from GridSize means the sectors need a relayout.
    if (height() != GridSize().height())
        Relayout();
    else
        update(CellRect(sector));
}

void ChipMapView::ShowSectors(std::uint32_t first, std::uint32_t last)
{
    if (height() != GridSize().height()) {
        Relayout();
        return;
    }
    // Rounds first down to the start of its row and last up to the end of its row. For first 40
    // and last 70 this repaints sectors 32 to 95, the whole of rows 1 and 2.
    const QRect top = CellRect(first - first % kColumns);
    const QRect bottom = CellRect(last - last % kColumns + kColumns - 1);
    update(top.united(bottom));
}

std::int64_t ChipMapView::SectorAt(QPoint point) const
{
    const int x = point.x() - kRowLabelWidth;
    // Points left of the grid, above it or right of it miss. Points below it give a sector at or
    // past count, which the next check turns into -1.
    if (x < 0 || point.y() < 0 || x >= kColumns * kCell)
        return -1;
    // For the point (73, 30): x = 25, so row 2, column 2, which is sector 66.
    const std::int64_t sector = std::int64_t{point.y() / kCell} * kColumns + x / kCell;
    return sector < cells_.count() ? sector : -1;
}

void ChipMapView::Paint(QPainter& painter, QRect area) const
{
    // The widget is marked opaque, so Qt does not clear it first: the whole area must be filled
    // here.
    painter.fillRect(area, palette().color(QPalette::Window));
    if (cells_.count() == 0)
        return;
    // Fills the grid's area with the Mid colour, which stays visible in the gaps between cells.
    painter.fillRect(area.intersected(QRect(kRowLabelWidth, 0, kColumns * kCell + 1, GridSize().height())),
                     palette().color(QPalette::Mid));
    // Only the rows that meet the area: a large chip has thousands of cells.
    const std::uint32_t firstRow = static_cast<std::uint32_t>(std::max(area.top(), 0) / kCell);
    const std::uint32_t lastRow = static_cast<std::uint32_t>(std::max(area.bottom(), 0) / kCell);
    // The product is taken in 64 bits so it cannot wrap, and the end never passes the model's
    // count.
    const std::uint32_t end = std::min<std::uint64_t>(cells_.count(), std::uint64_t{lastRow + 1} * kColumns);
    for (std::uint32_t sector = firstRow * kColumns; sector < end; ++sector)
        painter.fillRect(CellRect(sector), cells_.color(sector));
    // A marked sector may lie past the count after the model shrank; its frame is then not drawn.
    if (marked_ && *marked_ < cells_.count()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(CellRect(*marked_).adjusted(-1, -1, 0, 0));
    }

    QFont small = font();
    small.setPixelSize(kCell - 2);
    painter.setFont(small);
    painter.setPen(palette().color(QPalette::WindowText));
    // A row's label may start in the row above the area; it is drawn whole.
    for (std::uint32_t row = firstRow - std::min(firstRow, std::uint32_t{kLabelRows}); row <= lastRow; ++row) {
        // Only every fourth row gets a label, and only if the row holds at least one sector.
        if (row % kLabelRows != 0 || std::uint64_t{row} * kColumns >= cells_.count())
            continue;
        const QRect label(0, static_cast<int>(row) * kCell, kRowLabelWidth - 4, kCell + 1);
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString::number(row * kColumns));
    }
}

void ChipMapView::PaintLegend(QPainter& painter, int top) const
{
    // With the 433-pixel grid, each of the four legend columns is (433 - 4) / 4 = 107 pixels wide.
    const int columnWidth = (GridSize().width() - 4) / kLegendColumns;
    for (std::size_t index = 0; index < cells_.legend.size(); ++index) {
        const auto& [color, name] = cells_.legend[index];
        const int left = 4 + static_cast<int>(index % kLegendColumns) * columnWidth;
        const int y = top + static_cast<int>(index / kLegendColumns) * kLegendRow;
        painter.fillRect(QRect(left, y + 2, kCell - 1, kCell - 1), color);
        painter.drawText(QRect(left + kCell + 4, y, columnWidth - kCell - 4, kLegendRow), Qt::AlignLeft | Qt::AlignVCenter,
                         name);
    }
}

QImage ChipMapView::Render() const
{
    const QSize grid = GridSize();
    const int legendTop = grid.height() + 8;
    // Legend rows round up: nine states in four columns take three rows.
    const auto legendRows = static_cast<int>((cells_.legend.size() + kLegendColumns - 1) / kLegendColumns);
    QImage image(grid.width(), legendTop + legendRows * kLegendRow + 4, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), palette().color(QPalette::Window));
    // Paints the whole grid rectangle, so the image holds every row whatever part of the widget is
    // on screen.
    Paint(painter, QRect(QPoint(0, 0), grid));
    PaintLegend(painter, legendTop);
    return image;
}

void ChipMapView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    Paint(painter, event->rect());
}

void ChipMapView::mouseMoveEvent(QMouseEvent* event)
{
    const std::int64_t sector = SectorAt(event->position().toPoint());
    // An empty text off the grid also clears the tooltip.
    const QString text = sector < 0 ? QString() : cells_.describe(static_cast<std::uint32_t>(sector));
    setToolTip(text);
    if (onHover)
        onHover(text);
}

void ChipMapView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onHover)
        onHover(QString());
}
