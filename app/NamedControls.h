// Controls of the dump dialogs as tests and screen readers find them: each carries an
// object name and an accessible name.
#pragma once

#include <QPushButton>
#include <QString>

template <typename Widget>
Widget* Named(Widget* widget, const char* name, const QString& accessibleName)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(accessibleName);
    return widget;
}

// A button named by its caption that Enter in a field of the dialog does not press.
inline QPushButton* MakeNamedButton(const char* name, const QString& caption)
{
    auto* button = Named(new QPushButton(caption), name, caption);
    button->setAutoDefault(false);
    return button;
}
