/*
 * Keeps at most one CaptureSession, a monitor or a take, and reports how it ended. start() and
 * startMonitor() check the settings, finish any monitor and store the new session once it has
 * opened; stop(), sessionEnded() and the destructor finish it. The pointer is changed on the
 * recorder's own thread, which may therefore test it without the mutex. Changing it, and reading
 * it from other threads, needs m_sessionMutex.
 */
#include "Recorder.h"

#include "CaptureSession.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>

namespace wavelot {

namespace {

// The first failed check sets `error`; on success it is left as it was. The path is tested for a
// symbolic link as well because exists() follows links and answers false for one whose target is
// gone.
bool checkSettings(const RecordingSettings& s, bool needPath, QString& error) {
    if (s.sampleRate != 44100 && s.sampleRate != 48000 && s.sampleRate != 96000)
        error = QStringLiteral("the rate is 44100, 48000 or 96000 Hz, not %1").arg(s.sampleRate);
    else if (s.bits != 16 && s.bits != 24)
        error = QStringLiteral("a take has 16 or 24 bits, not %1").arg(s.bits);
    else if (s.channels != 1 && s.channels != 2)
        error = QStringLiteral("a take has 1 or 2 channels, not %1").arg(s.channels);
    else if (s.stopAfterSilenceSeconds < 0 || s.maxLengthSeconds < 0)
        error = QStringLiteral("the stop times are 0 (off) or more seconds");
    else if (s.silenceThreshold != RecordingSettings::AutomaticThreshold &&
             (s.silenceThreshold < 0 || s.silenceThreshold > 32767))
        error = QStringLiteral("the silence threshold is 0 to 32767");
    else if (needPath && s.path.isEmpty())
        error = QStringLiteral("no file for the take");
    else if (needPath && (QFileInfo::exists(s.path) || QFileInfo(s.path).isSymLink()))
        error = QStringLiteral("%1: the file is there already").arg(s.path);
    else
        return true;
    return false;
}

} // namespace

std::vector<CaptureDeviceInfo> captureDevices() {
    std::vector<CaptureDeviceInfo> list;
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        list.push_back({d.id(), d.description(), d.isDefault()});
    return list;
}

Recorder::Recorder(QObject* parent) : QObject(parent) {
    // Queued delivery of finished() to another thread needs the type registered.
    qRegisterMetaType<wavelot::RecordingResult>();
}

Recorder::~Recorder() {
    // A take still running is finished: its file is whole. No signal goes out any more.
    if (m_session)
        static_cast<void>(m_session->finish());
}

bool Recorder::startMonitor(const RecordingSettings& settings) {
    if (m_session && !m_session->monitorOnly()) {
        m_lastError = QStringLiteral("a take is running");
        return false;
    }
    // Checked before dropSession(), so refused settings leave a running monitor going; a failure
    // in open() further down leaves no session.
    if (!checkSettings(settings, false, m_lastError))
        return false;
    dropSession();
    // The callback comes on the writer thread. Queuing it moves the work to the recorder's thread,
    // so finish() is not called from the very thread it has to let complete.
    auto session = std::make_unique<CaptureSession>(settings, true, [this] {
        QMetaObject::invokeMethod(
            this, [this] { sessionEnded(); }, Qt::QueuedConnection);
    });
    if (!session->open(m_lastError))
        return false;
    // Locked only after open(), so meter and status readers do not wait while the input opens;
    // until then they get the idle defaults.
    std::lock_guard lock(m_sessionMutex);
    m_session = std::move(session);
    return true;
}

bool Recorder::start(const RecordingSettings& settings) {
    if (m_session && !m_session->monitorOnly()) {
        m_lastError = QStringLiteral("a take is running");
        return false;
    }
    if (!checkSettings(settings, true, m_lastError))
        return false;
    dropSession(); // the monitor hands the input over
    auto session = std::make_unique<CaptureSession>(settings, false, [this] {
        QMetaObject::invokeMethod(
            this, [this] { sessionEnded(); }, Qt::QueuedConnection);
    });
    if (!session->open(m_lastError))
        return false;
    std::lock_guard lock(m_sessionMutex);
    m_session = std::move(session);
    return true;
}

void Recorder::pause() {
    if (m_session)
        m_session->pause();
}

void Recorder::resume() {
    if (m_session)
        m_session->resume();
}

void Recorder::stop() {
    if (!m_session)
        return;
    // The session leaves m_session before the signal goes out, so a slot on finished() can already
    // start the next take.
    std::unique_ptr<CaptureSession> session = takeSession();
    const RecordingResult result = session->finish();
    if (!session->monitorOnly())
        emit finished(result);
}

void Recorder::sessionEnded() {
    // The queued call may also arrive when a newer session is in place; one that is still running
    // must not be finished here.
    if (!m_session || !m_session->endedByItself())
        return; // stopped by stop() meanwhile: already reported
    std::unique_ptr<CaptureSession> session = takeSession();
    const RecordingResult result = session->finish();
    if (session->monitorOnly())
        emit monitorEnded(result.message);
    else
        emit finished(result);
}

bool Recorder::recording() const {
    std::lock_guard lock(m_sessionMutex);
    return m_session && !m_session->monitorOnly();
}

// The move leaves m_session null. The lock covers just the move, so callers run the slower
// finish() without holding up readers.
std::unique_ptr<CaptureSession> Recorder::takeSession() {
    std::lock_guard lock(m_sessionMutex);
    return std::move(m_session);
}

void Recorder::dropSession() {
    std::unique_ptr<CaptureSession> session = takeSession();
    if (session)
        static_cast<void>(session->finish());
}

MeterSnapshot Recorder::meterSnapshot() const {
    // Held through meters(), so the session cannot be taken and destroyed during the call.
    std::lock_guard lock(m_sessionMutex);
    return m_session ? m_session->meters() : MeterSnapshot{};
}

RecordingStatus Recorder::status() const {
    std::lock_guard lock(m_sessionMutex);
    return m_session ? m_session->status() : RecordingStatus{};
}

} // namespace wavelot
