#include "app/TabOrder.h"

#include <QWidget>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// The child of the window that holds the widget: its group, or the widget itself.
QWidget* TopLevelPart(QWidget* window, QWidget* widget)
{
    while (widget->parentWidget() != window)
        widget = widget->parentWidget();
    return widget;
}

// Parts stand in one column while each starts left of the column's right edge.
std::vector<int> NumberColumns(const std::vector<QWidget*>& parts)
{
    std::vector<std::size_t> byLeft(parts.size());
    for (std::size_t index = 0; index < parts.size(); ++index)
        byLeft[index] = index;
    std::stable_sort(byLeft.begin(), byLeft.end(),
                     [&](std::size_t a, std::size_t b) { return parts[a]->x() < parts[b]->x(); });
    std::vector<int> column(parts.size());
    int current = -1;
    int rightEdge = 0;
    for (std::size_t index : byLeft) {
        const QRect place = parts[index]->geometry();
        if (current < 0 || place.left() >= rightEdge) {
            ++current;
            rightEdge = place.right();
        }
        rightEdge = std::max(rightEdge, place.right());
        column[index] = current;
    }
    return column;
}

struct TabStop {
    QWidget* widget;
    int column;
    QPoint part;  // the top-left corner of its group
    int centre;   // of the widget, in the window
    int left;
    int row = 0;
};

// Numbers the rows through the whole window, group by group in reading order. Widgets of
// one row differ in height: a row holds those whose centre lies a few pixels below its first.
void NumberRows(std::vector<TabStop>& stops)
{
    std::stable_sort(stops.begin(), stops.end(), [](const TabStop& a, const TabStop& b) {
        return std::tuple(a.column, a.part.y(), a.part.x(), a.centre) <
               std::tuple(b.column, b.part.y(), b.part.x(), b.centre);
    });
    constexpr int kRowTolerance = 8;
    int rowStart = stops.empty() ? 0 : stops.front().centre;
    for (std::size_t index = 1; index < stops.size(); ++index) {
        TabStop& stop = stops[index];
        const TabStop& previous = stops[index - 1];
        const bool samePart = stop.part == previous.part && stop.column == previous.column;
        if (samePart && stop.centre - rowStart <= kRowTolerance) {
            stop.row = previous.row;
        } else {
            stop.row = previous.row + 1;
            rowStart = stop.centre;
        }
    }
}

}  // namespace

void OrderTabsByLayout(QWidget* window)
{
    std::vector<QWidget*> parts;
    std::vector<std::pair<QWidget*, QWidget*>> widgetAndPart;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || widget->window() != window)
            continue;
        QWidget* part = TopLevelPart(window, widget);
        if (std::find(parts.begin(), parts.end(), part) == parts.end())
            parts.push_back(part);
        widgetAndPart.emplace_back(widget, part);
    }
    const std::vector<int> columns = NumberColumns(parts);

    std::vector<TabStop> stops;
    for (auto [widget, part] : widgetAndPart) {
        const auto partIndex = std::size_t(std::find(parts.begin(), parts.end(), part) - parts.begin());
        const QPoint topLeft = widget->mapTo(window, QPoint(0, 0));
        stops.push_back({widget, columns[partIndex], part->pos(), topLeft.y() + widget->height() / 2, topLeft.x()});
    }
    NumberRows(stops);
    std::stable_sort(stops.begin(), stops.end(), [](const TabStop& a, const TabStop& b) {
        return std::tuple(a.row, a.left) < std::tuple(b.row, b.left);
    });
    for (std::size_t index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops[index - 1].widget, stops[index].widget);
}
