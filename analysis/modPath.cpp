/*
 * Splits a path after its last "/": "/a/b.wav" gives "/a/" and "b.wav", while "/a/" gives an empty
 * name.
 */
#include "modPath.h"

namespace wavelot {

QString FolderFromPath(const QString& path) {
    const QString t = path.trimmed();
    const int slash = t.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : t.left(slash + 1);
}

QString FileNameFromPath(const QString& path) {
    const QString t = path.trimmed();
    return t.mid(FolderFromPath(t).size());
}

} // namespace wavelot
