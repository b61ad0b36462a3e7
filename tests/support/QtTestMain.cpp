// main() of the test binaries that need a Qt application: it runs offscreen, so no
// display is needed, and message boxes go to standard error instead of waiting.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("DIALER_MESSAGES", "stderr", 0);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
