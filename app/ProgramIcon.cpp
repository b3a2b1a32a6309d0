/*
 * Builds the window icon by painting one mark into pixmaps of seven sizes, from 16 to 256. Each
 * painter is scaled from the 128-unit grid to its pixmap, so PaintMark always draws in the same
 * coordinates whatever the size.
 */
#include "app/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The mark of packaging/marrowfen.svg, drawn on its 128-unit grid: a NAND chip over
// still water, with its pins and a few memory cells.
void PaintMark(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The background is a rounded square from 4 to 124 on both axes, shaded top to bottom.
    QLinearGradient sky(0, 4, 0, 124);
    sky.setColorAt(0, QColor(0x2f, 0x6f, 0x73));
    sky.setColorAt(1, QColor(0x17, 0x3c, 0x40));
    painter.setBrush(sky);
    painter.drawRoundedRect(QRectF(4, 4, 120, 120), 22, 22);

    QPainterPath water;
    water.moveTo(4, 92);
    water.lineTo(124, 92);
    water.lineTo(124, 102);
    // Each arc's box is 44 units, twice the background's corner radius of 22, so the band's bottom
    // corners follow the rounded square exactly.
    water.arcTo(QRectF(80, 80, 44, 44), 0, -90);
    water.lineTo(26, 124);
    water.arcTo(QRectF(4, 80, 44, 44), -90, -90);
    water.closeSubpath();
    painter.setBrush(QColor(0x0f, 0x2a, 0x2e));
    painter.drawPath(water);

    painter.setBrush(QColor(0xd9, 0xc2, 0x7a));
    for (int pin = 0; pin < 4; ++pin) {
        // Four pins on each side, 11 units apart, at y 34, 45, 56 and 67.
        painter.drawRoundedRect(QRectF(28, 34 + 11 * pin, 10, 5), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(90, 34 + 11 * pin, 10, 5), 1.5, 1.5);
    }

    QLinearGradient body(0, 26, 0, 80);
    body.setColorAt(0, QColor(0x3a, 0x3f, 0x47));
    body.setColorAt(1, QColor(0x1d, 0x20, 0x26));
    const QColor cell(0x8f, 0xd1, 0xc9);
    painter.setBrush(body);
    // The outline pen is active only for the chip body and is dropped before the cells are drawn.
    painter.setPen(QPen(cell, 2));
    painter.drawRoundedRect(QRectF(36, 26, 56, 54), 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cell);
    painter.drawEllipse(QPointF(45, 35), 3, 3);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            // Cells where row plus column is even are drawn fully opaque and the others at 0.45,
            // giving a checkerboard.
            painter.setOpacity((row + column) % 2 == 0 ? 1.0 : 0.45);
            painter.drawRoundedRect(QRectF(50 + 10 * column, 44 + 12 * row, 8, 8), 1, 1);
        }
    // Restored so that nothing painted later with this painter comes out faded.
    painter.setOpacity(1.0);
}

}  // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        // A new QPixmap's contents are undefined, so it is cleared to transparent first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // At size 16 the scale is 0.125, so the 128-unit grid fills exactly 16 pixels.
        painter.scale(size / 128.0, size / 128.0);
        PaintMark(painter);
        // Painting is ended before the pixmap is added to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
