#pragma once

#include "EncoderSettings.h"
#include "MergeJob.h"
#include "TagEditor.h"
#include "TrackTags.h"
#include "WaveformView.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace wavelot {

class SoundJobs;
class Player;
class SampleStore;
struct LoadedSound;
// The clean-up's types (Cleanup.h): the engine's users that call its clean-up include that.
struct CleanupSettings;
struct ClickMark;
enum class CleanupStrength;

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
    /// Accepts the file (0; ErrFileNotFound for an empty path) and returns at once: opening,
    /// probing and decoding run in the background (LoadingStarted, LoadingPercent,
    /// LoadingDone). A file that cannot be read ends with LoadingDone(0) and LastErrorCode;
    /// isFileRefusal() tells a refused file from one that failed while decoding.
    int LoadFromFile(const QString& path);
    /// Frees the sound and stops a running load or detection (none of its events arrive
    /// afterwards); returns at once.
    void ClearSound();
    /// True from an accepted LoadFromFile or DetectSilence until its done event has arrived.
    bool IsBusy() const;
    /// Length of the loaded sound in ms; 0 when empty.
    int DurationMs() const;
    int LastErrorCode() const { return m_lastError; }
    /// What the engine knows beyond the code about the last failure, in plain words (the
    /// folder and the space needed when the disk of the temporary file was full); empty when
    /// it knows nothing more.
    QString LastErrorDetail() const { return m_lastErrorDetail; }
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
    // Events follow the call that caused them (queued): PlaybackStarted after a start and
    // after ResumePlayback, PlaybackPaused, PlaybackDone when the device has played the end
    // of the range, PlaybackStopped after StopPlayback or a new start while something plays.
    /// Plays from the start of the selection, else from the position cursor, else from the
    /// start, to the end of the sound.
    int StartPlayback();
    /// Plays [startMs, endMs) of the loaded sound; a range with nothing in it (0, 0 among
    /// them) plays nothing and reports PlaybackDone.
    int PlayRange(int startMs, int endMs);
    int StopPlayback();
    int PausePlayback();
    int ResumePlayback();
    /// The position heard now, in ms; 0 while nothing plays or is paused.
    int PlaybackPositionMs() const;
    /// 0 idle, 1 playing, 2 paused.
    int PlaybackState() const;
    /// A position as mm:ss.cc (minutes at least two digits, hundredths cut, not rounded, so
    /// the text never runs ahead of the sound).
    QString PositionText(int ms, int flagA, int flagB) const;

    // --- export ---
    /// Writes [startMs, endMs) of the loaded sound to `path` at `sampleRate` Hz with
    /// `channels` channels (0 and 0 for the rate and channels the format itself decides, as
    /// the "ACM codec" format does) in the current OutputFormat of encoderSettings(). The file
    /// has no name (or a hidden temporary one) until it is complete, so a failed or cancelled
    /// export leaves nothing and replaces nothing. A file of the same name is kept
    /// (ErrFileExists) unless `flags` holds ExportReplaceExisting; a replaced file's
    /// permissions carry over. The tag given by SetExportTag goes into the file before it
    /// takes its name. ExportStarted, ExportPercent and ExportDone(0 or the error code) arrive
    /// while it works; it returns when the file is complete (0) or has failed (the code, with
    /// LastErrorDetail saying why in plain words), keeping timers, painting and engine events
    /// running meanwhile and holding back user input unless SetUserInputDuringExport(true).
    int ExportRange(int sampleRate, int channels, int flags, int startMs, int endMs,
                    const QString& path);
    /// ExportRange's flag: replace a file of the same name.
    static constexpr int ExportReplaceExisting = 1;
    /// The rendered ID3v2 tag (TagEditor::RenderTags) that opens the next MP3 file
    /// ExportRange writes; an empty one writes none. Taken by that one ExportRange.
    void SetExportTag(const QByteArray& id3Tag) { m_exportTag = id3Tag; }
    /// The tags of the next file ExportRange writes in a format other than MP3 that holds
    /// tags (formatHoldsTags): written into the finished file before it takes its name. A
    /// format that holds none ignores them. Taken by that one ExportRange.
    void SetExportTags(const TrackTags& tags) { m_exportTags = tags; }
    /// Whether user input is handled while ExportRange waits: a window that greys its
    /// commands during a run lets its pop-up's Cancel and Escape through this way.
    void SetUserInputDuringExport(bool live) { m_exportInputLive = live; }
    /// True while an ExportRange is writing.
    bool IsExporting() const { return m_exporting; }
    /// Stops a running ExportRange as soon as it can (ErrCancelled, nothing written); for the
    /// end of the program.
    void CancelExport();

    // --- merge ---
    /// Queues a file for the next merge: the stretch from `offsetMs` of `lengthMs` (-1: to its
    /// end) at `volumePercent` of its level.
    int AddMergeFile(const QString& path, int offsetMs, int lengthMs, double volumePercent);
    /// Joins the queued files, in the order queued, into the loaded sound (which it replaces) in
    /// the background: LoadingStarted, LoadingPercent, then with the joined sound loaded the
    /// analysis events and MergeDone. When a file cannot be read, MergeDone comes alone, with
    /// nothing loaded, LastErrorCode set and MergeFailedFile() naming the file. The queue is
    /// emptied either way.
    int StartMerge();
    /// The file that made the last merge fail; empty after a merge that succeeded.
    QString MergeFailedFile() const { return m_mergeFailedFile; }

    // --- clean-up: clicks, rumble and hiss (engine/restore) ---
    /// The clean-up the exports write and "Hear clean-up" plays. While it asks for anything,
    /// ExportRange takes every range from the cleaned whole recording (a click across a track's
    /// edge is taken out once), and a playing cleaned sound goes on with the new settings at
    /// once. The noise stretch in it (if any) is in frames of the loaded sound.
    void SetCleanup(const CleanupSettings& settings);
    CleanupSettings Cleanup() const;
    /// The stretch [beginMs, endMs) of the loaded sound that the hiss is learned from (a gap or
    /// the lead-in where only hiss is heard), in place of the quietest stretch. It belongs to
    /// this sound: SetCleanup keeps it whatever its settings say, and a new sound (or none)
    /// goes back to the quietest stretch. ErrNoSound; ErrInvalidRange when the stretch is not
    /// inside the sound or is shorter than 0.1 s.
    int SetNoiseSample(int beginMs, int endMs);
    /// Back to learning the hiss from the quietest stretch.
    void ClearNoiseSample();
    /// Whether a stretch is set, and where (in milliseconds).
    bool NoiseSample(int& beginMs, int& endMs) const;
    /// Whether playback plays the cleaned sound (while the clean-up asks for anything). Changed
    /// while sound plays or is paused, the other sound goes on at the same position: no restart,
    /// nothing heard twice, at most the device's buffer still of the sound before.
    void SetHearCleanup(bool on);
    bool HearCleanup() const;
    /// The sound the exports read: the cleaned one while the clean-up asks for anything, the
    /// loaded one otherwise; null while nothing is loaded. The cleaned sound is made once per
    /// sound and settings and computed as it is read, from any thread.
    std::shared_ptr<const LoadedSound> soundForExport() const;
    /// Starts finding the clicks of the loaded sound at `strength` on a thread of its own (the
    /// window never waits); ClicksFound(count) follows. A new request stops the one running;
    /// a result for a sound that is no longer loaded is dropped. ErrNoSound when none is loaded.
    int FindClicks(CleanupStrength strength);
    /// True from an accepted FindClicks until its ClicksFound.
    bool IsFindingClicks() const;
    /// The clicks last found on the loaded sound, in order; empty when none were looked for on
    /// it (or none were found).
    std::vector<ClickMark> Clicks() const;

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
    /// FindClicks is done: `count` clicks were found on the loaded sound (Clicks() lists them).
    void ClicksFound(int count);

private:
    friend class SoundJobs;
    int fail(int code, const QString& detail = {}) {
        m_lastError = code;
        m_lastErrorDetail = detail;
        return code;
    }
    int succeed() {
        m_lastError = 0;
        m_lastErrorDetail.clear();
        return 0;
    }

    /// LoadFromFile of a tagging instance: probes the file and hands it to the tag editor.
    int loadForTags(const QString& path);

    WaveformView* m_view;
    EncoderSettings* m_encoder;
    TagEditor* m_tags;
    std::unique_ptr<SoundJobs> m_jobs;
    Player* m_player;
    QTimer* m_playbackCursorTimer; ///< moves the view's playback cursor while sound plays
    QPointer<QObject> m_window;
    DisplaySettings m_display;
    int m_lastError = 0;
    QString m_lastErrorDetail;
    QByteArray m_playbackDeviceId; ///< empty: the sound server's default device
    bool m_tagOnly = false;
    std::vector<MergeSource> m_mergeQueue;
    QString m_mergeFailedFile;
    // Export: the worker of the running ExportRange and its cancel flag.
    std::atomic<bool> m_exportCancel{false};
    bool m_exporting = false;
    bool m_exportInputLive = false;
    QByteArray m_exportTag;
    TrackTags m_exportTags;
    std::thread m_exportThread;
    // Clean-up: the cleaned sound made for export and playback, and the click search.
    struct CleanupState;
    std::shared_ptr<const SampleStore>
    playbackStore(const std::shared_ptr<const LoadedSound>& sound) const;
    /// Playing or paused, the player goes on with the store playbackStore now gives.
    void followCleanupInPlayback();
    /// The last member: gone (its search stopped) before anything the search reports to.
    struct CleanupStateDeleter {
        void operator()(CleanupState* state) const;
    };
    using CleanupStatePtr = std::unique_ptr<CleanupState, CleanupStateDeleter>;
    static CleanupStatePtr makeCleanupState(WaveformView& view);
    CleanupStatePtr m_cleanupState{makeCleanupState(*m_view)};
};

} // namespace wavelot
