#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The engine reports through queued calls, which need an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
