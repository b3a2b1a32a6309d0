#include <QApplication>
#include <QCoreApplication>

#include <exception>

#include "app/CommandLine.h"
#include "app/TFormMain.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "driver/KestruneError.h"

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
        application.exec();
    } catch (const std::exception& error) {
        dialogs.Error(nullptr, ToQt(kest::WithFullStop(error.what())));
    }
    return 0;
}
