#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "flash/ChipMap.h"

// The chip's sectors as a grid of cells, 32 to a row, each in the colour of what the
// session knows about it. It draws the model it is given and keeps no state of its own.
class ChipMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 32;
    static constexpr int kCell = 12;          // pixels, gap included
    static constexpr int kRowLabelWidth = 48;  // the first sector of every fourth row

    explicit ChipMapView(const kest::ChipMap& map, QWidget* parent = nullptr);

    // The model has grown or been cleared: size and redraw everything.
    void Relayout();
    // One sector changed.
    void ShowSector(std::uint32_t sector);
    // The sectors from first to last (both included) may have changed: one repaint of
    // the rows that hold them.
    void ShowSectors(std::uint32_t first, std::uint32_t last);

    // The sector under this point, or -1 off the grid.
    std::int64_t SectorAt(QPoint point) const;
    QRect CellRect(std::uint32_t sector) const;
    // The whole grid with its row numbers and, below it, the legend: a picture that
    // explains itself, whatever part of the grid is on screen.
    QImage Render() const;

    static QColor ColorOf(kest::SectorState state);
    // "Sector 5, address 675840 (0x000A5000): marked bad"
    static QString Describe(std::uint32_t sector, kest::SectorState state);

    // Called with the text of the sector under the mouse, or an empty text when it leaves.
    std::function<void(const QString&)> onHover;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSize GridSize() const;
    void Paint(QPainter& painter, QRect area) const;
    void PaintLegend(QPainter& painter, int top) const;

    const kest::ChipMap& map_;
};
