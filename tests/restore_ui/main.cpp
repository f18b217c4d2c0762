// The clean-up where the user meets it: the command line's options, the "Clean-up" group and
// its stored choices, the engine's cleaned export and playback, and the editor's click ticks.
// Windows on the offscreen platform; playback on the silent output (no sound server).
#include "WaveformWidget.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PULSE_SERVER", "unix:/nonexistent/wavelot-no-sound-server");
    QApplication app(argc, argv);
    wavelot::registerWaveformWidget();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
