#include "SoundServer.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace wavelot::testing {

namespace {
TestSoundServer* g_server = nullptr;

bool runQuietly(const QString& program, const QStringList& arguments, int timeoutMs = 5000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

TestSoundServer* soundServer() {
    return g_server;
}
void setSoundServer(TestSoundServer* server) {
    g_server = server;
}

bool TestSoundServer::start(QString& why) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("parecord")).isEmpty()) {
        why = QStringLiteral("pulseaudio, pactl or parecord is not installed");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        why = QStringLiteral("no temporary folder");
        return false;
    }
    // The null sink without rewinds: a sink that rewinds to mix a new stream in at once
    // replaces audio its monitor has already handed to the recorder, so the recording would
    // lose the first milliseconds of every start that were in fact played.
    // Everything of this server (socket, pid file, state) lives in the private folder, and the
    // program's clients - Qt Multimedia, parecord, pactl - find it there.
    qputenv("PULSE_RUNTIME_PATH", m_dir->filePath(QStringLiteral("run")).toUtf8());
    qputenv("PULSE_STATE_PATH", m_dir->filePath(QStringLiteral("state")).toUtf8());
    qunsetenv("PULSE_SERVER");
    if (!runQuietly(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-D"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("-n"),
                     QStringLiteral("--load=module-null-sink sink_name=testsink norewinds=1"),
                     QStringLiteral("--load=module-native-protocol-unix")})) {
        why = QStringLiteral("pulseaudio did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (runQuietly(QStringLiteral("pactl"), {QStringLiteral("info")})) {
            m_running = wakeNullSink();
            if (!m_running)
                why = QStringLiteral("the null sink does not follow a low-latency client");
            return m_running;
        }
        QThread::msleep(20);
    }
    why = QStringLiteral("pulseaudio does not answer");
    stop();
    return false;
}

bool TestSoundServer::wakeNullSink() {
    // The null sink works in blocks of its longest latency (2 s) until it is resumed with a
    // low-latency client attached: a stream that starts then is heard up to 2 s late. A
    // recorder at 20 ms stays attached for the whole run, and one suspend and resume of the
    // sink makes it follow that at once, as a sound card follows its clients.
    m_keeper = std::make_unique<QProcess>();
    m_keeper->setStandardOutputFile(QProcess::nullDevice());
    m_keeper->start(QStringLiteral("parecord"),
                    {QStringLiteral("--raw"), QStringLiteral("--latency-msec=20"),
                     QStringLiteral("-d"), QStringLiteral("testsink.monitor")});
    if (!m_keeper->waitForStarted(5000))
        return false;
    QThread::msleep(150);
    return runQuietly(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"),
                                                QStringLiteral("testsink"), QStringLiteral("1")}) &&
           runQuietly(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"),
                                                QStringLiteral("testsink"), QStringLiteral("0")});
}

void TestSoundServer::stop() {
    if (m_keeper) {
        m_keeper->kill();
        m_keeper->waitForFinished();
        m_keeper.reset();
    }
    // Ends the daemon of this runtime folder only (by the pid file it keeps there).
    if (m_dir)
        runQuietly(QStringLiteral("pulseaudio"), {QStringLiteral("--kill")});
    m_running = false;
}

MonitorRecorder::~MonitorRecorder() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool MonitorRecorder::start() {
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_data += m_process.readAllStandardOutput(); });
    // A short latency makes parecord hand over what it has when it is stopped.
    m_process.start(QStringLiteral("parecord"),
                    {QStringLiteral("--raw"), QStringLiteral("--latency-msec=20"),
                     QStringLiteral("-d"), QStringLiteral("testsink.monitor"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                     QStringLiteral("--channels=1")});
    if (!m_process.waitForStarted(5000))
        return false;
    QThread::msleep(150); // connected and recording
    return m_process.state() == QProcess::Running;
}

std::vector<int16_t> MonitorRecorder::stop() {
    QThread::msleep(100); // what was played last has reached the recorder
    m_process.terminate();
    m_process.waitForFinished(5000);
    m_data += m_process.readAllStandardOutput();
    std::vector<int16_t> samples(std::size_t(m_data.size()) / 2);
    std::memcpy(samples.data(), m_data.constData(), samples.size() * 2);
    return samples;
}

HeardStretch findHeardStretch(const std::vector<int16_t>& samples, int rate, double level) {
    HeardStretch h;
    const double threshold = level * 32767;
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(double(samples[i])) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= samples.size())
        return h;
    h.found = true;
    h.startMs = first * 1000.0 / rate;
    h.lengthMs = (last - first + 1) * 1000.0 / rate;
    int crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    h.frequencyHz = crossings / 2.0 / ((last - first + 1) / double(rate));
    return h;
}

} // namespace wavelot::testing
