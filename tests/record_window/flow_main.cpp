// The recording window's flow with a PulseAudio server of the test's own: a null sink whose
// monitor is the input recorded from.
#include "SoundServer.h"
#include "WaveformWidget.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <iostream>

namespace {
bool makeTestInput() {
    QProcess p;
    p.start(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
             QStringLiteral("master=testsink.monitor"), QStringLiteral("source_name=testinput"),
             QStringLiteral("source_properties=device.description=Test_input")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    wavelot::testing::TestSoundServer server;
    QString why;
    if (!listing) {
        // The desktop lists no monitor among its inputs: the null sink's monitor becomes an
        // input of its own, as a line-in would be.
        if (!server.start(why))
            std::cerr << "No test sound server: " << why.toStdString() << "\n";
        else if (!makeTestInput())
            std::cerr << "No test input over the null sink's monitor\n";
        else
            wavelot::testing::setSoundServer(&server);
    }
    QApplication app(argc, argv);
    wavelot::registerWaveformWidget();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    server.stop();
    return result;
}
