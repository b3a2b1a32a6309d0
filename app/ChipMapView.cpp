#include "app/ChipMapView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include "flash/Geometry.h"

using kest::SectorState;

ChipMapView::ChipMapView(const kest::ChipMap& map, QWidget* parent) : QWidget(parent), map_(map)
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

QSize ChipMapView::GridSize() const
{
    const int rows = static_cast<int>((map_.SectorCount() + kColumns - 1) / kColumns);
    return {kColumns * kCell + 1, rows * kCell + 1};
}

void ChipMapView::Relayout()
{
    setFixedSize(GridSize());
    update();
}

QRect ChipMapView::CellRect(std::uint32_t sector) const
{
    return {static_cast<int>(sector % kColumns) * kCell + 1, static_cast<int>(sector / kColumns) * kCell + 1,
            kCell - 1, kCell - 1};
}

void ChipMapView::ShowSector(std::uint32_t sector)
{
    if (height() != GridSize().height())
        Relayout();
    else
        update(CellRect(sector));
}

std::int64_t ChipMapView::SectorAt(QPoint point) const
{
    if (point.x() < 0 || point.y() < 0 || point.x() >= kColumns * kCell)
        return -1;
    const std::int64_t sector = std::int64_t{point.y() / kCell} * kColumns + point.x() / kCell;
    return sector < map_.SectorCount() ? sector : -1;
}

void ChipMapView::Paint(QPainter& painter, QRect area) const
{
    painter.fillRect(area, palette().color(QPalette::Mid));
    if (map_.SectorCount() == 0)
        return;
    // Only the rows that meet the area: a large chip has thousands of cells.
    const std::uint32_t firstRow = static_cast<std::uint32_t>(std::max(area.top(), 0) / kCell);
    const std::uint32_t lastRow = static_cast<std::uint32_t>(std::max(area.bottom(), 0) / kCell);
    const std::uint32_t end = std::min<std::uint64_t>(map_.SectorCount(), std::uint64_t{lastRow + 1} * kColumns);
    for (std::uint32_t sector = firstRow * kColumns; sector < end; ++sector)
        painter.fillRect(CellRect(sector), ColorOf(map_.StateOf(sector)));
}

QImage ChipMapView::Render() const
{
    QImage image(GridSize(), QImage::Format_RGB32);
    QPainter painter(&image);
    Paint(painter, image.rect());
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
    const QString text =
        sector < 0 ? QString() : Describe(static_cast<std::uint32_t>(sector), map_.StateOf(static_cast<std::uint32_t>(sector)));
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
