#pragma once

#include <QStringList>

namespace wavelot {

class ActiveSoundEditor;
class TrackTable;
struct SharedState;

/// Lists the joined sound as one track once the merge is done: removes the lines up to
/// SplitLineCount, adds the ticked row "Merged Track" over the whole sound, lays lines 1 and
/// 2 at 150 ms and 150 ms before the end, sets SplitLineCount to 3 and TrackBaseName, and
/// runs the update from lines, so the row runs from 150 to L - 150. Answers the entries of the
/// split-position list: "150" and L - 150.
QStringList listMergedRecording(SharedState& state, TrackTable& table, ActiveSoundEditor& engine);

} // namespace wavelot
