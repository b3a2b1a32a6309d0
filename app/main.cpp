#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>

#include <exception>

#include "app/CommandLine.h"
#include "app/TFormMain.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "driver/KestruneError.h"

namespace {

// A hook for the package checks, which start the installed program as the menu does and
// have no hands: MARROWFEN_TEST_CLICKS names buttons (by object name, separated by
// commas) that are clicked in order once the window is up, as a user would, in the
// window or in a dialog it opened; "name=text" types the text into a field instead.
constexpr int kTestStepPauseMs = 200;
constexpr int kTestStepTries = 100;

template <typename Widget>
Widget* FindInAnyWindow(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (auto* widget = window->findChild<Widget*>(name); widget != nullptr && widget->isEnabled())
            return widget;
    }
    return nullptr;
}

void DoTestStep(const QString& step)
{
    const qsizetype equals = step.indexOf(u'=');
    if (equals >= 0) {
        if (auto* field = FindInAnyWindow<QLineEdit>(step.left(equals)))
            field->setText(step.mid(equals + 1));
    } else if (auto* button = FindInAnyWindow<QAbstractButton>(step)) {
        button->click();
    }
}

void ClickWhatTheTestNames(QStringList steps, int triesLeft = kTestStepTries)
{
    if (steps.isEmpty())
        return;
    // A pause before each step lets the window go idle, which is when it enables the
    // buttons that the last step made possible. The next step is due before this one
    // runs: a click that opens a dialog returns only when the dialog closes.
    QTimer::singleShot(kTestStepPauseMs, qApp, [steps, triesLeft]() mutable {
        const QString step = steps.constFirst();
        if (FindInAnyWindow<QWidget>(step.section(u'=', 0, 0)) == nullptr) {
            if (triesLeft > 1)
                ClickWhatTheTestNames(steps, triesLeft - 1);
            else
                qWarning("MARROWFEN_TEST_CLICKS: no enabled button or field %s", qPrintable(step));
            return;
        }
        steps.removeFirst();
        ClickWhatTheTestNames(steps);
        DoTestStep(step);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    SetProgramIdentity(MARROWFEN_VERSION);
    if (!OnlyWindowSystemArguments(argc, argv)) {
        // Help, version and mistakes are answered without a display, as in a terminal over SSH.
        QCoreApplication application(argc, argv);
        HandleCommandLine(application);
        return 0;
    }
    QApplication application(argc, argv);
    HandleCommandLine(application);
    QtUserDialogs dialogs;
    try {
        TFormMain window(dialogs);
        window.show();
        ClickWhatTheTestNames(qEnvironmentVariable("MARROWFEN_TEST_CLICKS").split(u',', Qt::SkipEmptyParts));
        application.exec();
    } catch (const std::exception& error) {
        dialogs.Error(nullptr, ToQt(kest::WithFullStop(error.what())));
    }
    return 0;
}
