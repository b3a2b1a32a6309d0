// The window's progress bar, which carries the run's progress line as its text. A busy
// bar (no range) shows no text of its own; this one keeps the line on it, so that a
// single long driver call shows both that the window is alive and how long it has been.
#pragma once

#include <QProgressBar>

class ProgressLineBar : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;

    QString text() const override;
};
