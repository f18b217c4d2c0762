// The player's tests run twice: with a PulseAudio server of their own (a null sink whose
// monitor is recorded) and with no sound server at all, on the silent output.
#include "SoundServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <iostream>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    const bool withServer =
        !listing && qEnvironmentVariable("WAVELOT_TEST_OUTPUT") == QLatin1String("pulse");
    wavelot::testing::TestSoundServer server;
    QString why;
    if (withServer) {
        if (server.start(why))
            wavelot::testing::setSoundServer(&server);
        else
            std::cerr << "No test sound server: " << why.toStdString() << "\n";
    } else {
        // Nothing to connect to: the engine must fall back to its silent output.
        qputenv("PULSE_SERVER", "unix:/nonexistent/wavelot-no-sound-server");
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    server.stop();
    return result;
}
