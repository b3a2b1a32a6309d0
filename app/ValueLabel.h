#pragma once

#include <QLabel>

// A label that shows a value beside its caption ("Device Count:" "1"). A screen reader
// announces it by its caption, with the value that it shows as the value and description,
// so that "1" is never read without saying what it counts.
class ValueLabel : public QLabel {
    Q_OBJECT
public:
    // The caption's trailing colon is left out of the accessible name.
    ValueLabel(const QString& caption, const QString& initial, QWidget* parent);
};
