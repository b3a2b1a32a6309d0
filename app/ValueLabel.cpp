/*
 * Gives ValueLabel an accessibility interface that reports its caption as the name and its shown
 * text as both value and description. A factory that is installed once hands this interface out
 * for ValueLabel widgets only, and answers null for any other class, so that Qt's other factories
 * and defaults serve those.
 */
#include "app/ValueLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class ValueLabelAccessible : public QAccessibleWidget {
public:
    explicit ValueLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        auto* label = static_cast<QLabel*>(widget());
        switch (kind) {
        case QAccessible::Name:
            return label->accessibleName();
        case QAccessible::Value:
        case QAccessible::Description:
            return label->text();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
};

QAccessibleInterface* MakeValueLabelAccessible(const QString& className, QObject* object)
{
    // The class name must match exactly, so a subclass with its own Q_OBJECT does not get this
    // interface.
    if (className == QLatin1String(ValueLabel::staticMetaObject.className()) && object->isWidgetType())
        return new ValueLabelAccessible(static_cast<QLabel*>(object));
    return nullptr;
}

}  // namespace

ValueLabel::ValueLabel(const QString& caption, const QString& initial, QWidget* parent) : QLabel(initial, parent)
{
    // A function-local static is initialised only once, so the first ValueLabel built installs the
    // factory and later ones skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(MakeValueLabelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    setAccessibleName(name);
    setTextFormat(Qt::PlainText);
}
