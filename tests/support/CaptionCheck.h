// Whether a window shows its captions whole with the font it has: Windows' fonts are not
// Linux's, and a control sized for one cuts its caption in the other.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <string>
#include <vector>

namespace kest::test {

// The width a control needs to show its caption. A push button's size hint holds the
// least width some styles give every button (75 or 80 pixels), which is no caption's
// need: its caption needs the text with the button's margin and frame.
inline int CaptionWidth(const QWidget& control)
{
    const auto* push = qobject_cast<const QPushButton*>(&control);
    if (push == nullptr)
        return control.sizeHint().width();
    const QStyle& style = *push->style();
    int width = push->fontMetrics().size(Qt::TextShowMnemonic, push->text()).width() +
                style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, push) +
                2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
    if (!push->icon().isNull())
        width += push->iconSize().width() + 4;
    return width;
}

// What the window cuts, one line a control: a button or a one-line label narrower than
// its caption, a group box narrower than its title, a button or group box that reaches
// out of the control holding it. A label that wraps its text is left to wrap. The window
// is shown first, so that its layouts have placed everything.
inline std::vector<std::string> CutCaptions(QWidget& window)
{
    window.show();
    QCoreApplication::sendPostedEvents();
    std::vector<std::string> cut;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        // A window of its own among the children (a dialog the window owns) is checked apart.
        if (child->window() != &window || !child->isVisibleTo(&window))
            continue;
        const std::string name = child->objectName().toStdString();
        const auto* label = qobject_cast<QLabel*>(child);
        const auto* box = qobject_cast<QGroupBox*>(child);
        const bool button = qobject_cast<QAbstractButton*>(child) != nullptr;
        int needed = 0;
        if (button || (label != nullptr && !label->wordWrap()))
            needed = CaptionWidth(*child);
        else if (box != nullptr)
            needed = box->minimumSizeHint().width();
        if (needed > child->width())
            cut.push_back(name + " is " + std::to_string(child->width()) + " wide for " + std::to_string(needed));
        const QWidget* holder = child->parentWidget();
        if ((button || box != nullptr) && !holder->rect().contains(child->geometry()))
            cut.push_back(name + " reaches out of " + holder->objectName().toStdString());
    }
    return cut;
}

}  // namespace kest::test
