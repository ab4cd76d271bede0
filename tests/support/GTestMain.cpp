#include <QCoreApplication>

#include <gtest/gtest.h>

// The database drivers are plugins; they load through the application object.
int main(int argc, char **argv)
{
    // The tests run from the build tree, not beside the program: the .xls reader helper is where CMake built it.
    if (qEnvironmentVariableIsEmpty("VERDALO_XLS_HELPER"))
        qputenv("VERDALO_XLS_HELPER", VERDALO_XLS_HELPER);
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
