#pragma once

#include "LevelMeters.h"
#include "LevelTrack.h"
#include "Recorder.h"
#include "RecordingFile.h"
#include "RunoutWatch.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace wavelot {

/// How the input hands over its samples.
enum class InputSampleFormat { Int16, Int32, Float };

/// What the writer thread does with each block of a take: it puts the block on the take's
/// timeline (a hole before it, left by the device or by a full ring, becomes silence of its
/// length, a dropout), meters it, writes it, watches for the run-out and the time limit, and
/// makes the file whole on disk every second. It is fed on one thread; meters() and status()
/// may be read on any, and the feeding thread never waits for their readers.
class TakeWriter {
public:
    /// `file` is null for a monitor: meters only.
    TakeWriter(const RecordingSettings& settings, InputSampleFormat input,
               std::unique_ptr<RecordingFile> file);

    /// One block of the input, starting at `position` on the input's timeline.
    void handle(int64_t position, const char* data, size_t bytes);
    /// Syncs the file when a second has passed since the last time.
    void tick(std::chrono::steady_clock::time_point now);
    void setPaused(bool paused) { m_paused.store(paused); }

    /// The take ended by itself (or end() was called): nothing more is written.
    bool ended() const { return m_reason.has_value(); }
    void end(StopReason reason, const QString& message);
    /// Completes the file (trimmed after a run-out) and answers how the take went.
    RecordingResult complete();

    MeterSnapshot meters() const;
    RecordingStatus status() const;

private:
    void convert(const char* data, size_t bytes);
    void put(const int32_t* frames, int64_t count);
    void putSilence(int64_t count);
    void watchRunout();
    void publish();
    void endOn(const FileOutcome& failed);
    static StopReason reasonOf(const FileOutcome& failed);
    static QString messageOf(const FileOutcome& failed);

    RecordingSettings m_settings;
    InputSampleFormat m_input;
    int m_inputBytes; // per sample
    std::unique_ptr<RecordingFile> m_file;
    LevelMeters m_meters;
    LevelTrack m_levels;
    RunoutWatch m_runout;
    int m_threshold = -1;
    int64_t m_nextThresholdMs = 0;
    int64_t m_nextRunoutLookMs = 0;
    int64_t m_limitFrames = 0;

    std::atomic<bool> m_paused{false};
    bool m_rebase = true;  // the next block starts where the file ends (start, resume)
    int64_t m_offset = 0;  // input position minus take position
    int64_t m_written = 0; // frames of the take, silence for dropouts included
    int64_t m_keepFrames = -1;
    std::vector<Dropout> m_dropouts;
    std::vector<int32_t> m_samples;
    std::optional<StopReason> m_reason;
    QString m_message;
    std::chrono::steady_clock::time_point m_lastSync;
    bool m_syncPending = false;

    mutable std::mutex m_shared; // guards the two copies below
    MeterSnapshot m_sharedMeters;
    RecordingStatus m_sharedStatus;
    bool m_finished = false;
};

} // namespace wavelot
