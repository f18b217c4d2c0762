#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace wavelot {

class ActiveSoundEditor;
class TrackTable;
struct SharedState;

/// The file-type filter of every sound file chooser, in the "description|patterns|..." form;
/// its last choice, "All files (*)", shows files of any name.
const QString& SoundFileFilter();

/// Base of the default titles for a file name: the name without its extension (from the last
/// "." on; a name without "." is kept whole), followed by "_".
QString trackBaseNameFor(const QString& fileName);

/// A text read as a number from its leading numeric part (leading blanks skipped); 0 when it
/// starts with none.
double leadingNumber(const QString& text);

/// The detection inputs as the options dialog holds them; nothing for a threshold that does
/// not fit in 16 bits or a length that does not fit in 32 bits (no detection then).
struct DetectionRequest {
    int threshold = 0;
    int minimumLengthMs = 0;
};
std::optional<DetectionRequest> detectionRequestFrom(const QString& thresholdText,
                                                     const QString& lengthText);

/// Lays the lines and rows for the silent portions the engine found, then runs the update
/// from lines. Every boundary lies 1.5 s into its gap; no portion at all gives one track from
/// 300 ms to 300 ms before the end.
void listTracksBySilence(SharedState& state, TrackTable& table, ActiveSoundEditor& engine);

/// Cuts the loaded sound into `trackCount` equal tracks (lines and rows), then runs the update
/// from lines.
void splitIntoEqualTracks(int trackCount, SharedState& state, TrackTable& table,
                          ActiveSoundEditor& engine);

} // namespace wavelot
