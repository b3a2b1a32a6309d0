/*
 * Creates child widgets on a dialog at fixed positions; the Qt parent owns each one, so the caller
 * keeps only the returned pointer.
 */
#include "app/FlashDialogParts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kLabelHeight = 16;
constexpr int kLabelGap = 2;

}  // namespace

QLineEdit* MakeLabelledField(QWidget* parent, const char* name, const char* caption, QRect place)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(place);

    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    // The label sits 18 pixels above the field and is 50 pixels wider than it; e.g. a field at top
    // 34 gets a label spanning 16 to 32.
    label->setGeometry(place.left(), place.top() - kLabelHeight - kLabelGap, place.width() + 50, kLabelHeight);
    label->setBuddy(field);
    return field;
}

QPushButton* MakeDialogButton(QWidget* parent, const char* name, QRect place)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}
