#include "WaveformWidget.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No sound server: playback runs on the engine's silent output, whatever the machine has.
    qputenv("PULSE_SERVER", "unix:/nonexistent/wavelot-no-sound-server");
    QApplication app(argc, argv);
    wavelot::registerWaveformWidget();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
