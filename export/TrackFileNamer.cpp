#include "TrackFileNamer.h"

#include "ErrorCodes.h"

#include <QFileInfo>

namespace wavelot {

TrackFileNamer::TrackFileNamer(QString targetFolder, QString extension,
                               const QStringList& protectedFiles)
    : m_folder(std::move(targetFolder)), m_extension(std::move(extension)) {
    for (const QString& p : protectedFiles) {
        if (p.isEmpty())
            continue;
        const QString canonical = QFileInfo(p).canonicalFilePath();
        if (!canonical.isEmpty())
            m_protected << canonical;
    }
}

bool TrackFileNamer::isSingleName(const QString& title) {
    return !title.isEmpty() && title != QLatin1String(".") && title != QLatin1String("..") &&
           !title.contains(QLatin1Char('/')) && !title.contains(QChar(0));
}

bool TrackFileNamer::isProtected(const QString& path) const {
    if (m_protected.isEmpty())
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath(); // empty when no file is there
    return !canonical.isEmpty() && m_protected.contains(canonical);
}

TrackFileNamer::Name TrackFileNamer::nameFor(const QString& title) {
    if (!isSingleName(title))
        return {QString(), ErrCannotCreate};
    QString path = m_folder + title + m_extension;
    for (int n = 2; m_used.contains(path); ++n)
        path = m_folder + title + QStringLiteral(" (%1)").arg(n) + m_extension;
    if (isProtected(path))
        return {QString(), ErrCannotCreate};
    m_used.insert(path);
    return {path, 0};
}

} // namespace wavelot
