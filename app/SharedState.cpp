/*
 * Clears the values tied to one recording; EqualSplitMode is among them, so a caller wanting that
 * mode must set it after the reset.
 */
#include "SharedState.h"

namespace wavelot {

void SharedState::startOverReset(bool forMerge) {
    SilencePortionCount = 0;
    TargetFolder.clear();
    TrackNamesPasted = FlagClear;
    TrackBaseName.clear();
    EqualTrackCount = 0;
    RecordingLengthMs = 0;
    EqualTrackLengthMs = 0;
    ExportStartMs = 0;
    ExportEndMs = 0;
    CurrentTrackLengthMs = 0;
    EqualSplitMode = FlagClear;
    MergeMode = forMerge ? FlagSet : FlagClear;
    PlayerActive = FlagClear;
}

} // namespace wavelot
