#pragma once

#include "SilenceFinder.h"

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

/// Where a listing lays the split line of each silent portion.
enum class SplitPlacement {
    /// 1.5 s after the portion's start; a portion shorter than 1.5 s gets its line at its
    /// middle, so that the line never leaves the silence.
    IntoSilence,
    /// The middle of the quietest stretch of the portion (quietestMiddle): the gap itself when
    /// a fade leads into it. A lead-in's line stands a third of the way through its quietest
    /// stretch and a run-out's two thirds (layoutForSilence), away from the music.
    Middle,
};

/// The line of the portion [startMs, endMs) under `placement`. Without the recording's
/// millisecond levels (`peaks` empty) the middle is the portion's own, (startMs + endMs) / 2,
/// rounded down.
int32_t splitLineFor(const SilencePortion& portion, SplitPlacement placement,
                     std::span<const uint16_t> peaks = {});

/// The silence listing of a recording `durationMs` long with the silent portions `portions`
/// (ascending, not overlapping): line 1 at 300 ms, one line in each portion (splitLineFor) and
/// a closing line 300 ms before the end, one row between each two neighbouring lines. No
/// portion gives one track from 300 ms to 300 ms before the end.
///
/// No row is empty or runs backwards: a portion whose line would not stand after the line
/// before it and before the closing line (a short silence in the first or the last 300 ms)
/// gets no line, so the tracks on both sides of it are one. A recording of 600 ms or less has
/// no room for the 300 ms margins: its first line stands at 0 and its closing line at its end.
/// An empty recording (0 ms) lists nothing. Nothing when there are more portions than a
/// listing holds (MaxListedSilentPortions).
std::optional<TrackLayout> layoutForSilence(std::span<const SilencePortion> portions,
                                            int32_t durationMs,
                                            SplitPlacement placement = SplitPlacement::IntoSilence,
                                            std::span<const uint16_t> peaks = {});

/// Unticks every row of `table` whose sound (the millisecond levels `peaks` from its start to
/// its end) stays below `threshold` except for clicks (holdsSound): a needle-drop lead-in or a
/// run-out groove, listed but not a track. Every other row is ticked.
void tickRowsHoldingSound(TrackTable& table, std::span<const uint16_t> peaks, int threshold);

/// The equal split of a recording `durationMs` long into `trackCount` tracks of length
/// l = durationMs / trackCount (whole ms): line 1 at 300 ms, line k + 1 at k x l, the last of
/// them 300 ms before the end of the last track (when there are two tracks or more).
///
/// No row is empty or runs backwards: tracks of 300 ms or less (l <= 300) have no room for
/// the 300 ms margins, so the first line stands at 0 and the last at the end of the last track;
/// a recording shorter than trackCount ms is cut into as many 1 ms tracks as it has
/// milliseconds; an empty recording lists nothing.
TrackLayout layoutForEqualSplit(int trackCount, int32_t durationMs);

/// What the window and the command line say when a detection found `found` silent portions,
/// more than a listing holds.
QString tooManyPortionsMessage(int found);

/// Lays the lines and rows of layoutForSilence for the silent portions the engine found (at
/// `threshold`), in one batch of line changes, then runs the update from lines and unticks the
/// rows that hold no sound at that threshold. Returns false, leaving the table and the lines
/// empty, when the engine found more portions than a listing holds.
bool listTracksBySilence(SharedState& state, TrackTable& table, ActiveSoundEditor& engine,
                         SplitPlacement placement, int threshold);

/// Lays the lines and rows of layoutForSilence for `portions` (ascending), as the silence
/// listing does for the portions the engine found, and runs the update from lines; with a
/// `tickThreshold` above 0 the rows that hold no sound at that level come unticked.
void listTracksForPortions(std::span<const SilencePortion> portions, SharedState& state,
                           TrackTable& table, ActiveSoundEditor& engine, SplitPlacement placement,
                           int tickThreshold = 0);

/// What the listing with no settings chose and found.
struct AutomaticListing {
    int tracks = 0;
    /// The threshold chosen; 0 when the recording holds no gap between tracks.
    int threshold = 0;
};

/// Lists the loaded sound with no settings: the threshold comes from the recording's own levels
/// (chooseThreshold), the portions found at it are listed as the silence listing lists them
/// (lead-in and lead-out rows included, unticked when they hold no sound), each line in the
/// middle of its gap's quietest stretch. A recording with no gap is one track. With no sound
/// loaded nothing is listed.
AutomaticListing listTracksAutomatically(SharedState& state, TrackTable& table,
                                         ActiveSoundEditor& engine);

/// What the window and the command line say about the threshold an automatic listing chose.
QString automaticThresholdMessage(const AutomaticListing& listing);
/// The same, short enough for the editor's status line.
QString automaticThresholdStatus(const AutomaticListing& listing);

/// What listing a known number of tracks found: the tracks listed, and whether they are as
/// many as asked for.
struct TrackCountListing {
    int tracks = 0;
    bool complete = false;
};

/// Lists the loaded sound as `trackCount` tracks: chooses the trackCount - 1 gaps that best
/// separate them (chooseTrackGaps, over the loaded sound's levels, no threshold) and lays
/// lines and rows for them as the silence listing does (listTracksForPortions). With no sound
/// loaded nothing is listed.
TrackCountListing listTracksByCount(int trackCount, SharedState& state, TrackTable& table,
                                    ActiveSoundEditor& engine, SplitPlacement placement);

/// What the window and the command line say when a recording `durationMs` long did not hold the
/// `asked` tracks and `listed` were listed instead.
QString trackCountShortfallMessage(int asked, int listed, int32_t durationMs);

/// Cuts the loaded sound into `trackCount` equal tracks (lines and rows), then runs the update
/// from lines.
void splitIntoEqualTracks(int trackCount, SharedState& state, TrackTable& table,
                          ActiveSoundEditor& engine);

} // namespace wavelot
