#include "platform/platform_init.h"

#include <QApplication>

#include <gtest/gtest.h>

// The main of every test binary with windows: an application object first.
int main(int argc, char** argv) {
    // Widget tests need no display: run on the off-screen platform unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    melvaro::platform::Initialize();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
