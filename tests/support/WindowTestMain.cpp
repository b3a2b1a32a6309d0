// Every test program runs with a QApplication on the offscreen platform, so that the
// window tests can build the real window without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/RuntimeFolder.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    PrivateRuntimeFolder runtimeFolder;
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
