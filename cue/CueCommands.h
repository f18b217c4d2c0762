#pragma once

#include <QString>

#include <functional>

namespace wavelot {

/// The file-save dialog of the cue sheet commands: the path chosen, or empty when cancelled.
/// The program's own is Qt's save dialog, which asks before it lets an existing file be
/// chosen, so a sheet is never replaced without that confirmation; tests put a scripted one in
/// its place.
using SaveFileChooser =
    std::function<QString(const QString& title, const QString& initialPath, const QString& filter)>;
/// Installs `chooser` (empty: Qt's own again) and returns the one installed before.
SaveFileChooser setSaveFileChooser(SaveFileChooser chooser);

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
