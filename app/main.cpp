#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <exception>

#include "app/CommandLine.h"
#include "app/TFormMain.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "driver/KestruneError.h"

namespace {

// A hook for the package check, which starts the installed program as the menu does and
// has no hands: MARROWFEN_TEST_CLICKS names buttons (by object name, separated by
// commas) that the window clicks in order once it is up, as a user would.
void ClickWhatTheTestNames(TFormMain& window, QStringList names)
{
    if (names.isEmpty())
        return;
    // A pause before each click lets the window go idle, which is when it enables the
    // buttons that the last click made possible.
    QTimer::singleShot(200, &window, [&window, names]() mutable {
        const QString name = names.takeFirst();
        auto* button = window.findChild<QAbstractButton*>(name);
        if (button == nullptr || !button->isEnabled()) {
            qWarning("MARROWFEN_TEST_CLICKS: no enabled button %s", qPrintable(name));
            return;
        }
        button->click();
        ClickWhatTheTestNames(window, names);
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
        ClickWhatTheTestNames(window, qEnvironmentVariable("MARROWFEN_TEST_CLICKS").split(u',', Qt::SkipEmptyParts));
        application.exec();
    } catch (const std::exception& error) {
        dialogs.Error(nullptr, ToQt(kest::WithFullStop(error.what())));
    }
    return 0;
}
