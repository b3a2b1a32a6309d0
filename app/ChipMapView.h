#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "flash/ChipMap.h"

// What a grid of sectors shows: how many there are, each one's colour and words, and the
// legend of the colours.
struct SectorCells {
    std::function<std::uint32_t()> count;
    std::function<QColor(std::uint32_t sector)> color;
    std::function<QString(std::uint32_t sector)> describe;
    std::vector<std::pair<QColor, QString>> legend;
};

// Sectors as a grid of cells, 32 to a row: the chip's, each in the colour of what the
// session knows about it, or those of any other model. It draws the model it is given and
// keeps no state of its own but the one sector it may mark.
class ChipMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 32;
    static constexpr int kCell = 12;          // pixels, gap included
    static constexpr int kRowLabelWidth = 48;  // the first sector of every fourth row

    explicit ChipMapView(const kest::ChipMap& map, QWidget* parent = nullptr);
    explicit ChipMapView(SectorCells cells, QWidget* parent = nullptr);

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
    // Frames one sector (the one a walk through the grid stands on), or none.
    void Mark(std::optional<std::uint32_t> sector);
    std::optional<std::uint32_t> Marked() const { return marked_; }
    QColor CellColor(std::uint32_t sector) const { return cells_.color(sector); }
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

    SectorCells cells_;
    std::optional<std::uint32_t> marked_;
};
