#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace wavelot {

/// The file a recording goes into.
enum class RecordingKind { Flac, Wav };

/// What a take is recorded with. The values are checked by Recorder::start().
struct RecordingSettings {
    /// The input by its stable id (CaptureDeviceInfo::id); empty for the desktop's default.
    QByteArray deviceId;
    /// The input by its name, looked at when deviceId is empty (the command line's --device).
    QString deviceName;
    /// 44100, 48000 or 96000.
    int sampleRate = 44100;
    /// 16 or 24.
    int bits = 16;
    /// 1 or 2.
    int channels = 2;
    /// The file; created new, never over an existing one (see freeRecordingPath).
    QString path;
    RecordingKind kind = RecordingKind::Flac;
    /// Stop after this many seconds of silence once the side has played; 0 never.
    int stopAfterSilenceSeconds = 15;
    /// The silence threshold on the listing's scale (a millisecond whose peak stays below it is
    /// silent, 0..32767), or AutomaticThreshold for a level chosen from the take itself.
    int silenceThreshold = AutomaticThreshold;
    /// Stop after this many seconds; 0 never.
    int maxLengthSeconds = 0;

    static constexpr int AutomaticThreshold = -1;
    /// A take stopped by its silence keeps this much of the silence after its last sound.
    static constexpr int KeptSilenceMs = 2000;
};

/// One input of the desktop's sound server.
struct CaptureDeviceInfo {
    QByteArray id;
    QString name;
    bool isDefault = false;
};

/// The level of one channel over the last meter period and since the start.
struct ChannelMeter {
    /// The largest |sample| of the period in dB against full scale (-inf as -200).
    double peakDb = -200.0;
    /// The largest peak of the last two seconds.
    double peakHoldDb = -200.0;
    /// The RMS level of the period in dB against full scale.
    double rmsDb = -200.0;
    /// Samples at or beyond full scale since the start (of the monitor or the take).
    int64_t clips = 0;
};

/// What the meters show: a copy, safe to keep and read on any thread.
struct MeterSnapshot {
    std::vector<ChannelMeter> channels;
    /// Grows by one with every meter period (about 50 per second), so a reader sees whether
    /// anything new arrived.
    uint64_t sequence = 0;
};

/// A stretch the device could not deliver: written as silence of its length so that the take
/// keeps its timeline.
struct Dropout {
    /// Where in the take it starts, in frames.
    int64_t atFrame = 0;
    int64_t frames = 0;
};

/// Why a take ended.
enum class StopReason {
    Stopped,          ///< stop() was called (a button, Ctrl-C)
    SilenceAfterSide, ///< the side played and then stayed silent for the time asked
    TimeLimit,        ///< maxLengthSeconds reached
    DiskFull,         ///< the file could not grow (disk full, size limit): what was recorded stays
    DeviceLost,       ///< the input went away or failed
    Failed,           ///< the file or the device could not be opened, or another write error
};

/// How a take ended: the file is complete and whole in every case where it was opened.
struct RecordingResult {
    StopReason reason = StopReason::Stopped;
    /// The user's text: "stopped", "silence after the side", "time limit", "disk full: ...",
    /// "device lost: ...".
    QString message;
    QString path;
    /// Frames in the finished file (after the trailing silence was trimmed).
    int64_t frames = 0;
    /// Frames the take recorded before that trimming.
    int64_t framesRecorded = 0;
    int sampleRate = 0;
    std::vector<Dropout> dropouts;
};

/// Where a take is now, for the window's status line.
struct RecordingStatus {
    enum class State { Idle, Monitoring, Recording, Paused, Finished };
    State state = State::Idle;
    /// Frames written to the file so far (silence put in for dropouts included).
    int64_t framesWritten = 0;
    /// framesWritten as milliseconds of the take (pauses do not count).
    int64_t elapsedMs = 0;
    std::vector<Dropout> dropouts;
    /// The silence threshold in use (the automatic one once the take has chosen it), or -1
    /// while none is known yet.
    int threshold = -1;
    /// Sound has been heard in this take (the silence stop waits for it).
    bool soundHeard = false;
    /// How long the take has been silent since its last sound, in ms.
    int64_t silentMs = 0;
    int sampleRate = 0;
};

/// "no dropouts", "1 dropout, at 04:12.300", "2 dropouts, at 04:12.300 and 11:03.050",
/// "3 dropouts, at 00:01.000, 00:02.000 and 00:03.000" (minutes grow past 59: 61:00.000).
QString dropoutText(const std::vector<Dropout>& dropouts, int sampleRate);

/// The reason as the user reads it, without the detail ("disk full", "time limit", ...).
QString stopReasonText(StopReason reason);

/// "name.flac" in `folder`, or "name-2.flac", "name-3.flac"... the first that does not exist
/// (the recording never replaces a file). `kind` gives the extension.
QString freeRecordingPath(const QString& folder, const QString& baseName, RecordingKind kind);

/// The sound server's inputs as they are now (empty without a sound server).
std::vector<CaptureDeviceInfo> captureDevices();

class CaptureSession;

/// Records one take from an input into a FLAC or WAV file.
///
/// The device delivers its blocks on a capture thread of the recorder's own into a lock-free
/// ring; a writer thread takes them from the ring, meters them, watches for the run-out and
/// writes them, making the file whole on disk about once a second. Nothing there waits for a
/// window: windows read meterSnapshot() and status(), which are safe from any thread.
///
/// The object itself (start, stop, the finished signal) belongs to the thread that made it,
/// which must run a Qt event loop.
class Recorder : public QObject {
    Q_OBJECT
public:
    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    static std::vector<CaptureDeviceInfo> listDevices() { return captureDevices(); }

    /// Opens the input and runs the meters without writing anything (to set the levels before
    /// a take). False, with lastError(), when the input cannot be opened. start() takes over.
    bool startMonitor(const RecordingSettings& settings);
    /// Starts a take: creates the file (never over an existing one) and records into it. False,
    /// with lastError(), when the settings, the file or the input fail; nothing is left behind
    /// then but what the user had.
    bool start(const RecordingSettings& settings);
    /// Pause writes nothing (the meters go on) and keeps the file open; resume goes on at the
    /// end of the file.
    void pause();
    void resume();
    /// Ends the monitor or the take. A take completes its file and emits finished() before
    /// stop() returns: reason Stopped, or the reason it had already ended for by itself (a full
    /// disk a moment before, say) when that report had not gone out yet.
    void stop();

    MeterSnapshot meterSnapshot() const;
    RecordingStatus status() const;
    QString lastError() const { return m_lastError; }
    bool recording() const;

signals:
    /// The take is over and its file complete, for any reason (once per take). A take that
    /// ends by itself (the run-out, the time limit, a full disk, a lost input) reports from the
    /// event loop of the recorder's thread.
    void finished(const wavelot::RecordingResult& result);
    /// The monitor (no take running) ended by itself: its input went away.
    void monitorEnded(const QString& why);

private:
    void sessionEnded();
    std::unique_ptr<CaptureSession> takeSession();
    void dropSession();

    mutable std::mutex m_sessionMutex; // the session pointer, for readers on other threads
    std::unique_ptr<CaptureSession> m_session;
    QString m_lastError;
};

} // namespace wavelot

Q_DECLARE_METATYPE(wavelot::RecordingResult)
