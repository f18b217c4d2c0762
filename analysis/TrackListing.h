#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

/// The most silent portions one listing holds. A listing of C portions numbers its lines up to
/// C + 2 and sets SplitLineCount, a 16-bit number, to C + 3.
constexpr int MaxListedSilentPortions = INT16_MAX - 3;

/// The rows and split lines a listing lays down: row j (from 1) runs from rows[j - 1].startMs
/// to rows[j - 1].endMs, which is where lines j and j + 1 stand; line k (from 1) stands at
/// linePositions[k - 1].
struct TrackLayout {
    struct Row {
        int32_t startMs = 0;
        int32_t endMs = 0;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    std::vector<int32_t> linePositions;
    int16_t splitLineCount = 0;
};

/// The silence listing of a recording `durationMs` long whose silent portions start at
/// `portionStarts` (ascending): line 1 at 300 ms, one line 1.5 s into each portion and a
/// closing line 300 ms before the end, one row between each two neighbouring lines. No portion
/// gives one track from 300 ms to 300 ms before the end. Nothing when there are more portions
/// than a listing holds (MaxListedSilentPortions).
std::optional<TrackLayout> layoutForSilence(std::span<const int32_t> portionStarts,
                                            int32_t durationMs);

/// The equal split of a recording `durationMs` long into `trackCount` tracks of length
/// l = durationMs / trackCount (whole ms): line 1 at 300 ms, line k + 1 at k x l, the last of
/// them 300 ms before the end of the last track (when there are two tracks or more).
TrackLayout layoutForEqualSplit(int trackCount, int32_t durationMs);

/// What the window and the command line say when a detection found `found` silent portions,
/// more than a listing holds.
QString tooManyPortionsMessage(int found);

/// Lays the lines and rows of layoutForSilence for the silent portions the engine found, in one
/// batch of line changes, then runs the update from lines. Returns false, leaving the table and
/// the lines empty, when the engine found more portions than a listing holds.
bool listTracksBySilence(SharedState& state, TrackTable& table, ActiveSoundEditor& engine);

/// Cuts the loaded sound into `trackCount` equal tracks (lines and rows), then runs the update
/// from lines.
void splitIntoEqualTracks(int trackCount, SharedState& state, TrackTable& table,
                          ActiveSoundEditor& engine);

} // namespace wavelot
