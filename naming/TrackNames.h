#pragma once

#include <QString>
#include <QStringList>

namespace wavelot {

class TrackTable;

/// Splits the name text into lines at every CR LF pair and at every lone LF (the line break of
/// Linux programs' clipboard text). Empty pieces are kept: a blank line gives an empty line,
/// and a text ending in a line break ends in an empty line. A lone CR does not split.
QStringList splitNameLines(const QString& text);

/// The clipboard's text as the name editor's box holds it: lines end in LF, and a lone CR,
/// which breaks no line, is left out (the box would show it as a line break of its own; at a
/// line's end it would be trimmed anyway). Splitting the result gives the same lines as
/// splitting the clipboard's text, each at most without its CRs.
QString textForNameBox(const QString& clipboardText);

/// Trims, at both ends only, every character that is not printable: control characters (tab,
/// CR, LF, ...), format characters (byte-order mark, zero-width space, ...) and line and
/// paragraph separators. Letters of every script, digits, marks, symbols and spaces are kept,
/// and so is everything between the first and the last printable character.
QString TrimToPrintable(const QString& text);

/// The names of the name text: its lines, where a final line break ends the last name and
/// adds no empty one.
QStringList nameLines(const QString& text);

/// Writes the names of `text`, trimmed, into the row titles. When there are exactly as many
/// names as ticked rows (and some rows are not ticked), they go to the ticked rows in order;
/// otherwise name k goes to row k, top to bottom, up to the first row that has no name, and
/// names beyond the last row are ignored. Answers the number of rows named.
int applyTrackNames(const QString& text, TrackTable& table);

} // namespace wavelot
