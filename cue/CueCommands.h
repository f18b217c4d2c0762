#pragma once

#include <QString>

namespace wavelot {

/// "Save Split Points as Cue Sheet": the checked rows of the table as a cue sheet of the open
/// recording, saved where the save dialog says (proposed: beside the recording, named like it
/// with ".cue"). The album and artist of the MP3 dialog's tag fields go in when it holds them.
void saveSplitPointsAsCueSheet();

/// "Open Cue Sheet, then List": asks for a sheet, reads it, opens the recording its FILE names
/// as every open does (the re-load question, the progress pop-up, the load on the engine's
/// worker), and when the load has ended lists the sheet's tracks instead of detecting any.
/// A sheet that cannot be used is refused with a message naming its line, before anything
/// changes.
void openCueSheetThenList();

} // namespace wavelot
