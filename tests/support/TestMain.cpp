#include "TempHome.h"

#include <gtest/gtest.h>

#ifdef CORVENMOOR_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    // Tests never need a real display, and test discovery runs without ctest's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A process-wide temporary home as a safety net; tests that care make their own.
    TempHome processHome;
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
