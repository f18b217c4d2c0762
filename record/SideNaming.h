#pragma once

#include <QString>
#include <QStringList>

namespace wavelot {

/// The side after `name`: a name ending in a letter after a space counts on in letters
/// ("Side A" -> "Side B", "Side Z" -> "Side AA", "Side AZ" -> "Side BA"), one ending in a
/// number counts on in numbers ("Tape 9" -> "Tape 10"); any other name gets " 2".
QString followingSideName(const QString& name);

/// The name the recording window proposes in a folder holding `fileNames` (names without the
/// folder): the side after the last "Side X" there (the one furthest on in the letters), so a
/// new side never lands before one already recorded; "Side A" in a folder with none. A name is
/// taken when any file there has it before its extension (a FLAC and a WAV of one side would
/// list the same tracks twice); taken names are skipped.
QString firstFreeSideName(const QStringList& fileNames);

/// The name proposed after recording `recorded` (for "Record Another Side"): the side after it,
/// skipping names taken in `fileNames`.
QString nextSideName(const QString& recorded, const QStringList& fileNames);

/// Whether `baseName` is taken by one of `fileNames` (compared without the extension, and
/// without regard to case, since a side may be recorded onto a disk that ignores it).
bool sideNameTaken(const QString& baseName, const QStringList& fileNames);

/// Why `name` cannot name a side's file in a folder, or empty when it can: it must not be
/// empty, hold "/" (which would reach into another folder) or be "." or "..".
QString sideNameProblem(const QString& name);

} // namespace wavelot
