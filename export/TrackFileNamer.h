#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace wavelot {

/// Names the track files of one export run: the target folder, the row's title and the
/// format's extension. A name never leaves the target folder, a file this run wrote is never
/// replaced by a later row of the same title, and the loaded recording is never replaced.
class TrackFileNamer {
public:
    struct Name {
        QString path;  ///< empty when refused
        int error = 0; ///< 0, or ErrCannotCreate for a title that names no file of the folder
    };

    /// The most bytes a file name may hold on the file systems the program writes to.
    static constexpr int MaxNameBytes = 255;

    /// `protectedFiles`: files no track may replace (the loaded recording and its sources).
    TrackFileNamer(QString targetFolder, QString extension, const QStringList& protectedFiles);

    /// The path for a row's title. A title that is empty, "." or "..", or holds "/" (or a NUL
    /// character) is refused with ErrCannotCreate, as is a name that is one of the protected
    /// files. Each other control character of the title becomes a space. A title used before
    /// in this run gets " (2)", " (3)", ... before the extension. A title too long for one
    /// name is shortened at a character's end so that title, numbering and extension together
    /// take at most MaxNameBytes bytes.
    Name nameFor(const QString& title);

    /// True when the title can name one file inside a folder.
    static bool isSingleName(const QString& title);

private:
    bool isProtected(const QString& path) const;

    QString m_folder;
    QString m_extension;
    QStringList m_protected; ///< canonical paths
    QSet<QString> m_used;
};

/// True for the control characters of a title or tag text: U+0000 to U+001F and U+007F.
bool isControlCharacter(QChar c);

/// Tag text without its control characters (tab, line breaks, ESC, BEL, ...), which tags carry
/// raw into every player's display; everything else is kept as it is.
QString tagText(const QString& text);

/// The longest start of `text` whose UTF-8 form takes at most `maxBytes` bytes, ended at a
/// character's end (never inside a character of two UTF-16 units).
QString leadingUtf8(const QString& text, int maxBytes);

} // namespace wavelot
