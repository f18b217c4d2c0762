#pragma once

#include "EncoderSettings.h"
#include "TagEditor.h"
#include "WaveformView.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace wavelot {

class SoundJobs;
struct LoadedSound;

/// The display settings record of the engine: 100 bytes, read with GetDisplaySettings and
/// written back with SetDisplaySettings. The engine reads three fields of it: the waveform
/// colour (32-bit, offset 16), the centre line (16-bit boolean, offset 50) and the channel
/// mode (32-bit, offset 68).
struct DisplaySettings {
    static constexpr int Size = 100;
    static constexpr int WaveColourOffset = 16;
    static constexpr int CentreLineOffset = 50;
    static constexpr int ChannelModeOffset = 68;
    QByteArray bytes = QByteArray(Size, '\0');

    qint32 int32At(int offset) const;
    void setInt32At(int offset, qint32 value);
    qint16 int16At(int offset) const;
    void setInt16At(int offset, qint16 value);
};

/// The audio engine. Calls return at once; long work (load, detection, export, merge,
/// playback) runs on the engine's worker and reports through the signals below, which arrive
/// on the thread that owns the engine (the user-interface thread). Positions are milliseconds
/// from the start of the loaded sound. Operations answer 0 for success or an engine error code
/// (ErrorCodes.h), which LastErrorCode() repeats.
class ActiveSoundEditor : public QObject {
    Q_OBJECT
public:
    explicit ActiveSoundEditor(QObject* parent = nullptr);
    ~ActiveSoundEditor() override;

    // --- set-up ---
    void AttachWindow(QObject* window);
    void SetStartupOptionA(int value);
    void SetStartupOptionB(int value);
    void SetEngineOption(int value);
    void SetViewOptionA(int value);
    void SetViewOptionB(int value);
    void GetDisplaySettings(DisplaySettings& settings) const;
    void SetDisplaySettings(const DisplaySettings& settings);

    // --- sound ---
    void SetLoadMode(int mode);
    /// A tagging instance: LoadFromFile only probes the file and hands its path to the tag
    /// editor; nothing is decoded, so reopening a written track is quick.
    void SetTagOnlyMode(bool on);
    /// Opens and probes the file; 0 when it is decodable audio, then decoding runs in the
    /// background (LoadingStarted, LoadingPercent, LoadingDone).
    int LoadFromFile(const QString& path);
    void ClearSound();
    /// Length of the loaded sound in ms; 0 when empty.
    int DurationMs() const;
    int LastErrorCode() const { return m_lastError; }
    int GetStorageMode() const;
    /// 0: samples in memory, 1: samples in an unlinked temporary file.
    void SetStorageMode(int mode);

    // --- playback devices ---
    int GetPlaybackDeviceCount() const;
    QString GetPlaybackDeviceName(int index) const;
    int GetPlaybackDevice() const;
    int SetPlaybackDevice(int index);

    // --- analysis ---
    /// Queues a silence detection (threshold 0..32767 on a linear 16-bit scale, minimum length
    /// in ms) after any running load; SilenceDetectionDone follows.
    int DetectSilence(int threshold, int minimumLengthMs, int mode);
    int GetSilencePortionCount() const;
    /// Start and end of portion `index`; false (and nothing changed) for an index with none.
    bool GetSilencePortion(int index, int& startMs, int& endMs) const;

    // --- playback ---
    int StartPlayback();
    int PlayRange(int startMs, int endMs);
    int StopPlayback();
    int PausePlayback();
    int ResumePlayback();
    int PlaybackPositionMs() const;
    QString PositionText(int ms, int flagA, int flagB) const;

    // --- export ---
    /// Writes [startMs, endMs) of the loaded sound to `path` at `sampleRate` Hz with
    /// `channels` channels (0 and 0 for the rate and channels the format itself decides, as
    /// the "ACM codec" format does) in the current OutputFormat of encoderSettings(). The file
    /// is written under a temporary name beside `path` and renamed when complete, so a failed
    /// or cancelled export leaves nothing and replaces nothing. ExportStarted, ExportPercent
    /// and ExportDone(0 or the error code) arrive while it works; it returns when the file is
    /// complete (0) or has failed (the code), keeping timers, painting and engine events
    /// running meanwhile but holding back user input.
    int ExportRange(int sampleRate, int channels, int flags, int startMs, int endMs,
                    const QString& path);
    /// Stops a running ExportRange as soon as it can (ErrCancelled, nothing written); for the
    /// end of the program.
    void CancelExport();

    // --- merge ---
    int AddMergeFile(const QString& path, int offsetMs, int lengthMs, double volumePercent);
    int StartMerge();

    // --- sub-objects ---
    WaveformView& waveformView() { return *m_view; }
    const WaveformView& waveformView() const { return *m_view; }
    EncoderSettings& encoderSettings() { return *m_encoder; }
    TagEditor& tagEditor() { return *m_tags; }
    /// The loaded sound's samples, summary and levels for playback and export; null while
    /// empty or loading. Immutable, and kept alive by the pointer after ClearSound.
    std::shared_ptr<const LoadedSound> loadedSound() const;

signals:
    void LoadingStarted();
    void LoadingPercent(int percent);
    void LoadingDone(int success);
    void WaveAnalysisStarted();
    void WaveAnalysisPercent(int percent);
    void WaveAnalysisDone();
    void SilenceDetectionDone();
    void ExportStarted();
    void ExportPercent(int percent);
    void ExportDone(int error);
    void PlaybackStarted();
    void PlaybackPaused();
    void PlaybackDone();
    void PlaybackStopped();
    void MergeDone();
    void WaveformViewEvent(int kind, int a, int b, int c, int d, int e);

private:
    friend class SoundJobs;
    int fail(int code) {
        m_lastError = code;
        return code;
    }
    int succeed() {
        m_lastError = 0;
        return 0;
    }

    /// LoadFromFile of a tagging instance: probes the file and hands it to the tag editor.
    int loadForTags(const QString& path);

    WaveformView* m_view;
    EncoderSettings* m_encoder;
    TagEditor* m_tags;
    std::unique_ptr<SoundJobs> m_jobs;
    QPointer<QObject> m_window;
    DisplaySettings m_display;
    int m_lastError = 0;
    int m_playbackDevice = 0;
    bool m_tagOnly = false;
    // Export: the worker of the running ExportRange and its cancel flag.
    std::atomic<bool> m_exportCancel{false};
    bool m_exporting = false;
    std::thread m_exportThread;
};

} // namespace wavelot
