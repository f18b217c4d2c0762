#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace wavelot::testing {

/// A PulseAudio server of the test's own, with one null sink "testsink", in a private runtime
/// folder so it neither meets nor disturbs any other sound server on the machine. Started by
/// the test program (when pulseaudio is installed), stopped at its end.
class TestSoundServer {
public:
    /// Starts the server; false (with the reason in `why`) when it cannot.
    bool start(QString& why);
    void stop();
    bool running() const { return m_running; }

private:
    bool wakeNullSink();
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_keeper;
    bool m_running = false;
};

/// The test program's server; null in the set that runs without one.
TestSoundServer* soundServer();
void setSoundServer(TestSoundServer* server);

/// Records what the null sink plays, through its monitor, as 16-bit mono samples at 44.1 kHz.
class MonitorRecorder {
public:
    static constexpr int Rate = 44100;
    ~MonitorRecorder();
    /// Starts recording and waits until the recorder is connected; false when it cannot.
    bool start();
    /// Stops and answers every sample recorded.
    std::vector<int16_t> stop();

private:
    QProcess m_process;
    QByteArray m_data;
};

/// The stretch of a recording that carries sound: from the first to the last sample above
/// `level` (0..1), and how often the sound crosses zero in it.
struct HeardStretch {
    bool found = false;
    double startMs = 0;
    double lengthMs = 0;
    double frequencyHz = 0;
};
HeardStretch findHeardStretch(const std::vector<int16_t>& samples, int rate, double level);

} // namespace wavelot::testing
