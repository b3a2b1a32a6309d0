#include <QApplication>

#include <exception>

#include "app/TFormMain.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "driver/KestruneError.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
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
