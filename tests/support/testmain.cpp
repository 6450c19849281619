// One QApplication for the whole test binary, headless unless told otherwise.
#include <QApplication>
#include <gtest/gtest.h>

#include "support/testsupport.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                  : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    testsupport::InstallTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
