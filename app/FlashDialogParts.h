// Pieces the flash operation dialogs are built from.
#pragma once

#include <QRect>

class QLineEdit;
class QPushButton;
class QWidget;

// An edit field with its label above it; the label is named after the field.
QLineEdit* MakeLabelledField(QWidget* parent, const char* name, const char* caption, QRect place);
// A plain button that takes caption and state from the action it is bound to; none
// is a default button, so Enter does not press Ok behind the user's back.
QPushButton* MakeDialogButton(QWidget* parent, const char* name, QRect place);
