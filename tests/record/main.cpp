// The recording's tests. The ones that record from a sound input start a PulseAudio server of
// their own with a null sink, and record what it plays from an input made over its monitor.
#include "LiveSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    wavelot::testing::stopLiveServer();
    return result;
}
