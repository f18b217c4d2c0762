// The threads of a take. The input (Qt Multimedia's QAudioSource on the sound server) runs on a
// capture thread of its own and pushes every block into a lock-free ring with its place on the
// timeline; the writer thread takes the blocks and writes them. The ring holds 20 seconds, so
// a disk that stalls for a moment costs nothing; if it ever fills, the blocks it had no room for
// become a dropout of their exact length.
#include "CaptureSession.h"

#include "PacketRing.h"
#include "TakeWriter.h"
#include "TimelineKeeper.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <thread>

namespace wavelot {

namespace {

constexpr int RingSeconds = 20;
/// The sound server hands the input over in blocks of this length: the meters move 50 times
/// a second.
constexpr int BlockMs = 20;
/// How far the clock may run ahead of the sound received before the difference may be lost
/// sound (the server's buffering moves it by a few blocks)...
constexpr int ClockToleranceMs = 100;
/// ...measured against its lowest of this many seconds, and staying there, steady, this long.
constexpr int ClockWindowSeconds = 2;
constexpr int ClockConfirmMs = 1000;

QString errorText(QAudio::Error e) {
    switch (e) {
    case QAudio::OpenError:
        return QStringLiteral("the input could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the input stopped delivering sound");
    case QAudio::FatalError:
        return QStringLiteral("the sound server went away");
    default:
        break;
    }
    return QStringLiteral("the input failed");
}

/// The input's end of the ring: Qt Multimedia writes each block it takes from the server here,
/// on the capture thread.
class RingInput final : public QIODevice {
public:
    RingInput(PacketRing& ring, std::counting_semaphore<>& arrived, int frameBytes, int sampleRate)
        : m_ring(ring), m_arrived(arrived), m_frameBytes(frameBytes), m_rate(sampleRate),
          m_keeper(int64_t(sampleRate) * ClockToleranceMs / 1000,
                   int64_t(sampleRate) * ClockWindowSeconds,
                   int64_t(sampleRate) * ClockConfirmMs / 1000) {}

    void setSource(QAudioSource* source) { m_source = source; }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 len) override {
        // Whole frames only; the rest waits for the next block.
        const char* from = data;
        qint64 bytes = len;
        if (!m_partial.isEmpty()) {
            m_partial.append(data, len);
            from = m_partial.constData();
            bytes = m_partial.size();
        }
        const qint64 frames = bytes / m_frameBytes;
        if (frames > 0) {
            m_ring.push(m_position, from, uint32_t(frames * m_frameBytes)); // no room: a hole
            m_position += frames;
            m_received += frames;
            m_arrived.release();
        }
        const QByteArray rest(from + frames * m_frameBytes, int(bytes - frames * m_frameBytes));
        m_partial = rest;
        if (!m_settlePending) {
            // Qt hands over everything the server holds in one go; the clock is read after it.
            m_settlePending = true;
            QMetaObject::invokeMethod(
                this, [this] { settle(); }, Qt::QueuedConnection);
        }
        return len;
    }

private:
    void settle() {
        m_settlePending = false;
        if (!m_source)
            return;
        // The computer's clock, not the stream's: PulseAudio's stream time (what
        // processedUSecs() answers) does not count the frames the server drops from a full
        // record queue, so it never shows the loss it should.
        if (!m_clock.isValid())
            m_clock.start();
        const int64_t clock = m_clock.nsecsElapsed() * m_rate / 1000000000;
        m_position += m_keeper.settle(m_received, clock);
    }

    PacketRing& m_ring;
    std::counting_semaphore<>& m_arrived;
    int m_frameBytes;
    int m_rate;
    TimelineKeeper m_keeper;
    QAudioSource* m_source = nullptr;
    QElapsedTimer m_clock; // from the first block on
    QByteArray m_partial;
    int64_t m_position = 0;
    int64_t m_received = 0;
    bool m_settlePending = false;
};

/// The input chosen by the settings: by id, else by name (exactly, else the one name that
/// holds the text), else the default input.
bool chooseInput(const RecordingSettings& s, QAudioDevice& out, QString& error) {
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty()) {
        error = QStringLiteral("no sound input (is a sound server running?)");
        return false;
    }
    if (!s.deviceId.isEmpty()) {
        for (const QAudioDevice& d : inputs)
            if (d.id() == s.deviceId) {
                out = d;
                return true;
            }
        error = QStringLiteral("the input %1 is not there").arg(QString::fromUtf8(s.deviceId));
        return false;
    }
    if (!s.deviceName.isEmpty()) {
        for (const QAudioDevice& d : inputs)
            if (d.description() == s.deviceName || QString::fromUtf8(d.id()) == s.deviceName) {
                out = d;
                return true;
            }
        int found = 0;
        for (const QAudioDevice& d : inputs)
            if (d.description().contains(s.deviceName, Qt::CaseInsensitive)) {
                out = d;
                ++found;
            }
        if (found == 1)
            return true;
        error = found == 0 ? QStringLiteral("no input is called \"%1\"").arg(s.deviceName)
                           : QStringLiteral("\"%1\" names more than one input").arg(s.deviceName);
        return false;
    }
    out = QMediaDevices::defaultAudioInput();
    if (out.isNull())
        out = inputs.front();
    return true;
}

} // namespace

struct CaptureSession::Impl {
    RecordingSettings settings;
    bool monitorOnly;
    std::function<void()> ended;

    PacketRing ring;
    /// Wakes the writer when a block has arrived (or the take is to end), so that it sleeps
    /// while there is nothing to write instead of looking again and again.
    std::counting_semaphore<> arrived{0};
    QThread captureThread;
    RingInput* input = nullptr;     // lives on the capture thread
    QAudioSource* source = nullptr; // lives on the capture thread
    std::unique_ptr<TakeWriter> writer;
    std::thread writerThread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> inputLost{false};
    std::atomic<bool> endedByItself{false};
    std::mutex lostMutex;
    QString lostWhy;

    Impl(const RecordingSettings& s, bool monitor, std::function<void()> e)
        : settings(s), monitorOnly(monitor), ended(std::move(e)),
          ring(size_t(s.sampleRate) * size_t(s.channels) * 4 * RingSeconds) {}

    void writerLoop() {
        std::vector<char> block;
        int64_t position = 0;
        while (!writer->ended()) {
            bool got = false;
            while (!writer->ended() && ring.pop(position, block)) {
                got = true;
                writer->handle(position, block.data(), block.size());
            }
            if (writer->ended())
                break;
            writer->tick(std::chrono::steady_clock::now());
            if (!got && inputLost.load()) {
                std::lock_guard lock(lostMutex);
                writer->end(StopReason::DeviceLost, QStringLiteral("device lost: ") + lostWhy);
                break;
            }
            // stopRequested is set once the input has stopped: an empty ring is then the end.
            if (!got && stopRequested.load() && ring.empty())
                break;
            if (!got) // at least every 100 ms: the second's sync, a lost input, the stop
                static_cast<void>(arrived.try_acquire_for(std::chrono::milliseconds(100)));
        }
        if (!stopRequested.load()) {
            endedByItself.store(true);
            if (ended)
                ended();
        }
    }

    void stopInput() {
        if (!input)
            return;
        QMetaObject::invokeMethod(
            input,
            [this] {
                if (source) {
                    source->stop();
                    delete source;
                    source = nullptr;
                }
                input->setSource(nullptr);
                delete input;
                input = nullptr;
            },
            Qt::BlockingQueuedConnection);
        captureThread.quit();
        captureThread.wait();
    }
};

CaptureSession::CaptureSession(const RecordingSettings& settings, bool monitorOnly,
                               std::function<void()> ended)
    : d(std::make_unique<Impl>(settings, monitorOnly, std::move(ended))) {}

CaptureSession::~CaptureSession() {
    if (d->writer && !d->stopRequested.load())
        finish();
    d->stopInput();
}

bool CaptureSession::monitorOnly() const {
    return d->monitorOnly;
}

bool CaptureSession::endedByItself() const {
    return d->endedByItself.load();
}

bool CaptureSession::open(QString& error) {
    const RecordingSettings& s = d->settings;
    QAudioDevice device;
    if (!chooseInput(s, device, error))
        return false;
    QAudioFormat format;
    format.setSampleRate(s.sampleRate);
    format.setChannelCount(s.channels);
    format.setSampleFormat(s.bits == 16 ? QAudioFormat::Int16 : QAudioFormat::Int32);
    if (!device.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) {
            error = QStringLiteral("the input %1 does not record %2 Hz, %3 channel(s)")
                        .arg(device.description())
                        .arg(s.sampleRate)
                        .arg(s.channels);
            return false;
        }
    }
    const InputSampleFormat sampleFormat =
        format.sampleFormat() == QAudioFormat::Int16   ? InputSampleFormat::Int16
        : format.sampleFormat() == QAudioFormat::Int32 ? InputSampleFormat::Int32
                                                       : InputSampleFormat::Float;

    d->captureThread.setObjectName(QStringLiteral("capture"));
    d->captureThread.start();
    d->input = new RingInput(d->ring, d->arrived, format.bytesPerFrame(), s.sampleRate);
    d->input->moveToThread(&d->captureThread);
    bool started = false;
    QString why;
    Impl* impl = d.get();
    QMetaObject::invokeMethod(
        d->input,
        [impl, device, format, &started, &why] {
            impl->source = new QAudioSource(device, format);
            impl->source->setBufferSize(format.bytesForDuration(qint64(BlockMs) * 1000));
            impl->input->setSource(impl->source);
            QObject::connect(impl->source, &QAudioSource::stateChanged, impl->source,
                             [impl](QAudio::State state) {
                                 if (state != QAudio::StoppedState || !impl->source ||
                                     impl->source->error() == QAudio::NoError)
                                     return;
                                 std::lock_guard lock(impl->lostMutex);
                                 impl->lostWhy = errorText(impl->source->error());
                                 impl->inputLost.store(true);
                                 impl->arrived.release();
                             });
            impl->input->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            impl->source->start(impl->input);
            started = impl->source->error() == QAudio::NoError &&
                      impl->source->state() != QAudio::StoppedState;
            if (!started)
                why = errorText(impl->source->error());
        },
        Qt::BlockingQueuedConnection);
    if (!started) {
        error = QStringLiteral("%1: %2").arg(device.description(), why);
        d->stopInput();
        return false;
    }
    // The input runs (its first blocks wait in the ring): now the file, which is not made for
    // an input that cannot record.
    std::unique_ptr<RecordingFile> file;
    if (!d->monitorOnly) {
        FileOutcome outcome;
        file = RecordingFile::create(s.kind, s.path, s.sampleRate, s.bits, s.channels, outcome);
        if (!file) {
            error = QStringLiteral("%1: %2").arg(s.path, outcome.message);
            d->stopInput();
            return false;
        }
    }
    d->writer = std::make_unique<TakeWriter>(s, sampleFormat, std::move(file));

    d->writerThread = std::thread([impl] { impl->writerLoop(); });
    return true;
}

void CaptureSession::pause() {
    if (d->writer)
        d->writer->setPaused(true);
}

void CaptureSession::resume() {
    if (d->writer)
        d->writer->setPaused(false);
}

RecordingResult CaptureSession::finish() {
    d->stopInput();
    d->stopRequested.store(true);
    d->arrived.release();
    if (d->writerThread.joinable())
        d->writerThread.join();
    if (!d->writer)
        return {};
    return d->writer->complete();
}

MeterSnapshot CaptureSession::meters() const {
    return d->writer ? d->writer->meters() : MeterSnapshot{};
}

RecordingStatus CaptureSession::status() const {
    return d->writer ? d->writer->status() : RecordingStatus{};
}

} // namespace wavelot
