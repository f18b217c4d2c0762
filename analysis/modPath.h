#pragma once

#include <QString>

namespace wavelot {

/// The folder part of a path, up to and including its last "/" (blanks around the path
/// removed); empty when the path has no folder.
QString FolderFromPath(const QString& path);
/// The file name part of a path: what follows its folder; a name without a folder comes back
/// as it is (trimmed).
QString FileNameFromPath(const QString& path);

} // namespace wavelot
