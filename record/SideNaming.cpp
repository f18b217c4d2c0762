#include "SideNaming.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace wavelot {

namespace {
const QString SidePrefix = QStringLiteral("Side ");

/// "A" -> 1, "Z" -> 26, "AA" -> 27: the letters as a number in the way spreadsheet columns
/// count; 0 for anything else.
long long lettersToNumber(const QString& letters) {
    long long n = 0;
    for (const QChar c : letters) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return 0;
        n = n * 26 + (c.unicode() - 'A' + 1);
        if (n > (1LL << 40))
            return 0;
    }
    return n;
}

QString numberToLetters(long long n) {
    QString letters;
    while (n > 0) {
        --n;
        letters.prepend(QChar(char16_t('A' + n % 26)));
        n /= 26;
    }
    return letters;
}

/// The number of a "Side X" name, 0 when it is no such name.
long long sideNumber(const QString& baseName) {
    if (!baseName.startsWith(SidePrefix))
        return 0;
    return lettersToNumber(baseName.mid(SidePrefix.size()));
}

QString baseNameOf(const QString& fileName) {
    // Up to the last dot: "Side A.flac" -> "Side A", "Side A.b.wav" -> "Side A.b".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString skipTaken(QString name, const QStringList& fileNames) {
    // Every name has a following one, so this ends after at most one step per file.
    for (qsizetype i = 0; i <= fileNames.size() && sideNameTaken(name, fileNames); ++i)
        name = followingSideName(name);
    return name;
}
} // namespace

QString followingSideName(const QString& name) {
    static const QRegularExpression letterEnd(QStringLiteral("^(.*\\s)([A-Z]{1,3})$"));
    static const QRegularExpression numberEnd(QStringLiteral("^(.*\\D|)(\\d{1,9})$"));
    QRegularExpressionMatch m = letterEnd.match(name);
    if (m.hasMatch())
        return m.captured(1) + numberToLetters(lettersToNumber(m.captured(2)) + 1);
    m = numberEnd.match(name);
    if (m.hasMatch()) {
        const QString digits = m.captured(2);
        // Leading zeros keep their width: "Tape 09" -> "Tape 10".
        return m.captured(1) + QStringLiteral("%1").arg(digits.toLongLong() + 1, int(digits.size()),
                                                        10, QLatin1Char('0'));
    }
    return name + QStringLiteral(" 2");
}

bool sideNameTaken(const QString& baseName, const QStringList& fileNames) {
    for (const QString& f : fileNames)
        if (baseNameOf(f).compare(baseName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString firstFreeSideName(const QStringList& fileNames) {
    long long last = 0;
    for (const QString& f : fileNames)
        last = std::max(last, sideNumber(baseNameOf(f)));
    return skipTaken(SidePrefix + numberToLetters(last + 1), fileNames);
}

QString sideNameProblem(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("The side needs a file name.");
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QStringLiteral("A file name cannot hold \"/\".");
    if (trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return QStringLiteral("\"%1\" names no file.").arg(trimmed);
    return {};
}

QString nextSideName(const QString& recorded, const QStringList& fileNames) {
    return skipTaken(followingSideName(recorded), fileNames);
}

} // namespace wavelot
