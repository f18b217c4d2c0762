#include "TrackFileNamer.h"

#include "ErrorCodes.h"

#include <QFileInfo>

namespace wavelot {

namespace {

/// The title as a file name may hold it: each control character becomes a space.
QString withoutControls(const QString& title) {
    QString name = title;
    for (QChar& c : name)
        if (isControlCharacter(c))
            c = QLatin1Char(' ');
    return name;
}

int utf8Bytes(const QString& text) {
    return int(text.toUtf8().size());
}

} // namespace

bool isControlCharacter(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

QString tagText(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text)
        if (!isControlCharacter(c))
            kept += c;
    return kept;
}

QString leadingUtf8(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char32_t u = text[end].unicode();
        qsizetype units = 1;
        int size = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (text[end].isHighSurrogate() && end + 1 < text.size() &&
            text[end + 1].isLowSurrogate()) {
            units = 2;
            size = 4;
        }
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += units;
    }
    return text.left(end);
}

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
    const QString base = withoutControls(title);
    // The name is made to fit before anything is written, so a long title never costs a
    // whole encoded track that then cannot be saved.
    auto nameWith = [&](const QString& numbering) {
        const int room = MaxNameBytes - utf8Bytes(numbering + m_extension);
        return room <= 0 ? QString() : leadingUtf8(base, room) + numbering + m_extension;
    };
    QString name = nameWith(QString());
    for (int n = 2; !name.isEmpty() && m_used.contains(m_folder + name); ++n)
        name = nameWith(QStringLiteral(" (%1)").arg(n));
    // A shortened title still names one file of the folder (it cannot lose its extension).
    if (name.isEmpty() || !isSingleName(name))
        return {QString(), ErrCannotCreate};
    const QString path = m_folder + name;
    if (isProtected(path))
        return {QString(), ErrCannotCreate};
    m_used.insert(path);
    return {path, 0};
}

} // namespace wavelot
