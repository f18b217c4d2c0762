#pragma once

class QTreeView;

namespace wavelot {

class TrackTable;

/// Makes the track table's titles editable where they are shown: F2 or a click on the title of
/// the selected row edits it in place (Enter keeps it, Escape gives back the old one) and the
/// title is trimmed as pasted titles are. Space ticks or unticks the selected rows, Ctrl+A
/// selects all rows; a double click keeps its own meaning.
void enableTitleEditing(QTreeView& view, TrackTable& table);

} // namespace wavelot
