#pragma once

#include <QString>

#include <cstdint>

namespace wavelot {

/// Flags hold -1 (set) or 0 (clear).
using Flag = int16_t;
constexpr Flag FlagSet = -1;
constexpr Flag FlagClear = 0;

/// The variables every window of the program reads and writes: one instance for the whole run,
/// owned by the application, never saved. Used only on the user-interface thread.
struct SharedState {
    QString SoundFilePath;
    int32_t SilencePortionCount = 0;
    QString LastExportFormat;
    Flag EndLineAtSoundEnd = 0;
    QString TargetFolder;
    Flag TrackNamesPasted = 0;
    QString TrackBaseName;
    int16_t EqualTrackCount = 0;
    int32_t RecordingLengthMs = 0;
    int32_t EqualTrackLengthMs = 0;
    Flag PlayTrackListReady = 0;
    int32_t ExportStartMs = 0;
    int32_t ExportEndMs = 0;
    int32_t CurrentTrackLengthMs = 0;
    Flag EqualSplitMode = 0;
    Flag PlayerActive = 0;
    int16_t SplitLineCount = 0;
    Flag WavExportCdFormat = 0;
    Flag NewLineHighlight = 0;
    QString AutoZoom;
    Flag CancelRequested = 0;
    Flag MergeMode = 0;
    int16_t ZoomLevel = 0;
    QString ExportedFilePath;
    QString TagTitle;
    QString TagPicturePath;
    int32_t Mp3FrequencyHz = 0;

    /// The reset run by the two commands that start work on a new recording (open, merge).
    /// Everything not named here keeps its value.
    void startOverReset(bool forMerge);
};

} // namespace wavelot
