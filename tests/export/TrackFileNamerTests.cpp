// Track file names that the file system can hold: long titles shortened before anything is
// written, control characters kept out of names and tags, and names that stay in the folder.
#include "ErrorCodes.h"
#include "QtPrinters.h"
#include "TrackFileNamer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelot;

namespace {

/// The file name of a path as the file system stores it.
QByteArray nameBytes(const QString& path) {
    return QFile::encodeName(QFileInfo(path).fileName());
}

/// True when the bytes are whole UTF-8 characters (they decode and encode again unchanged).
bool isWholeUtf8(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    return !text.contains(QChar::ReplacementCharacter) && text.toUtf8() == bytes;
}

bool create(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

QString repeated(const QString& unit, int minBytes) {
    QString s;
    while (s.toUtf8().size() < minBytes)
        s += unit;
    return s;
}

} // namespace

TEST(TrackFileNames, ALongTitleIsShortenedAtACharactersEndToFitOneName) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The file system here holds names of 255 bytes and no more: what the shortening is for.
    ASSERT_FALSE(create(folder + QString(256, QLatin1Char('x'))));
    ASSERT_TRUE(create(folder + QString(255, QLatin1Char('x'))));

    // Characters of one to four bytes in UTF-8; the last is two UTF-16 units.
    for (const char* unit : {"a", "\xc3\xa9", "\xe9\x9f\xb3", "\xf0\x9f\x8e\xb5"}) {
        const QString u = QString::fromUtf8(unit);
        const int unitBytes = int(qstrlen(unit));
        for (const char* extension : {".mp3", ".aiff"}) {
            TrackFileNamer namer(folder, QString::fromLatin1(extension), {});
            const QString title = repeated(u, 400);
            for (const char* numbering : {"", " (2)", " (3)"}) {
                const TrackFileNamer::Name name = namer.nameFor(title);
                const QString why =
                    u + QLatin1Char(' ') + QLatin1String(extension) + QLatin1String(numbering);
                ASSERT_EQ(name.error, 0) << why.toStdString();
                const QByteArray bytes = nameBytes(name.path);
                EXPECT_LE(bytes.size(), TrackFileNamer::MaxNameBytes) << why.toStdString();
                // As long as it can be: less than one more character would not have fitted.
                EXPECT_GT(bytes.size(), TrackFileNamer::MaxNameBytes - unitBytes)
                    << why.toStdString();
                EXPECT_TRUE(isWholeUtf8(bytes)) << why.toStdString();
                const QString suffix = QLatin1String(numbering) + QLatin1String(extension);
                ASSERT_TRUE(name.path.endsWith(suffix)) << name.path.toStdString();
                const QString kept = QFileInfo(name.path).fileName().chopped(suffix.size());
                EXPECT_TRUE(title.startsWith(kept)) << why.toStdString();
                EXPECT_EQ(QFileInfo(name.path).absolutePath(), dir.path()) << why.toStdString();
                EXPECT_TRUE(create(name.path)) << name.path.toStdString();
            }
        }
    }
}

TEST(TrackFileNames, TitlesThatFitAreKeptAndShortenedOnesStayApart) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    TrackFileNamer namer(folder, QStringLiteral(".mp3"), {});
    const QString fits(251, QLatin1Char('f')); // 251 + ".mp3" = 255 bytes
    EXPECT_EQ(namer.nameFor(fits).path, folder + fits + QStringLiteral(".mp3"));
    // One byte more loses one character.
    const QString over(252, QLatin1Char('o'));
    EXPECT_EQ(namer.nameFor(over).path, folder + over.chopped(1) + QStringLiteral(".mp3"));
    // The numbering takes its room from the title, not from the extension.
    EXPECT_EQ(namer.nameFor(fits).path, folder + fits.chopped(4) + QStringLiteral(" (2).mp3"));

    // Two titles that differ only beyond the cut would share a name: the later one is numbered,
    // so no track replaces another.
    const QString start = repeated(QStringLiteral("Side "), 300);
    const TrackFileNamer::Name first = namer.nameFor(start + QStringLiteral(" part one"));
    const TrackFileNamer::Name second = namer.nameFor(start + QStringLiteral(" part two"));
    ASSERT_EQ(first.error, 0);
    ASSERT_EQ(second.error, 0);
    EXPECT_NE(first.path, second.path);
    EXPECT_TRUE(second.path.endsWith(QStringLiteral(" (2).mp3"))) << second.path.toStdString();
    EXPECT_TRUE(create(first.path));
    EXPECT_TRUE(create(second.path));
}

TEST(TrackFileNames, ControlCharactersBecomeSpacesAndNamesStayInTheFolder) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    TrackFileNamer namer(folder, QStringLiteral(".ogg"), {});
    const struct {
        const char* title;
        const char* file; // empty: refused
    } cases[] = {
        {"Tab\there", "Tab here.ogg"},
        {"Bell\a", "Bell .ogg"},
        {"\x1b[31mRed", " [31mRed.ogg"},
        {"Rub\x7fout", "Rub out.ogg"},
        {"Two\r\nlines", "Two  lines.ogg"},
        {"\x01\x1f", "  .ogg"},
        {"Caf\xc3\xa9\x0b", "Caf\xc3\xa9 .ogg"},
        {"A\xc2\x85Z", "A\xc2\x85Z.ogg"}, // U+0085 is no character of the first 32
        {".\t", ". .ogg"},
        // Names that would leave the folder, or name it, stay refused.
        {"a\t/b", ""},
        {"/\t", ""},
        {".", ""},
        {"..", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const TrackFileNamer::Name name = namer.nameFor(QString::fromUtf8(c.title));
        if (*c.file == 0) {
            EXPECT_EQ(name.error, ErrCannotCreate) << c.title;
            EXPECT_TRUE(name.path.isEmpty()) << c.title;
            continue;
        }
        EXPECT_EQ(name.error, 0) << c.title;
        EXPECT_EQ(name.path, folder + QString::fromUtf8(c.file)) << c.title;
        EXPECT_TRUE(create(name.path)) << c.title;
    }
    // Every file made is one of the folder, none elsewhere.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 9);
    // A title of NUL stays refused, as the file system cannot hold it.
    EXPECT_EQ(namer.nameFor(QStringLiteral("a") + QChar(0) + QStringLiteral("b")).error,
              ErrCannotCreate);
}

TEST(TagText, DropsControlCharactersAndKeepsEverythingElse) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Plain title", "Plain title"},
        {"Tab\tbed", "Tabbed"},
        {"\x1b]0;owned\a", "]0;owned"},
        {"Line\r\nbreak\n", "Linebreak"},
        {"Del\x7f", "Del"},
        {"\x01\x02\x1f", ""},
        {"", ""},
        {"Caf\xc3\xa9 \xe9\x9f\xb3\xf0\x9f\x8e\xb5", "Caf\xc3\xa9 \xe9\x9f\xb3\xf0\x9f\x8e\xb5"},
        {"A\xc2\x85Z", "A\xc2\x85Z"},
        {"  spaced  ", "  spaced  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(TagText, LeadingUtf8EndsAtACharactersEnd) {
    const QString mixed = QString::fromUtf8("a\xc3\xa9\xe9\x9f\xb3\xf0\x9f\x8e\xb5z");
    // Bytes: a=1, é=2 (3), 音=3 (6), 🎵=4 (10), z=1 (11).
    const std::pair<int, const char*> cases[] = {
        {0, ""},
        {1, "a"},
        {2, "a"},
        {3, "a\xc3\xa9"},
        {5, "a\xc3\xa9"},
        {6, "a\xc3\xa9\xe9\x9f\xb3"},
        {9, "a\xc3\xa9\xe9\x9f\xb3"},
        {10, "a\xc3\xa9\xe9\x9f\xb3\xf0\x9f\x8e\xb5"},
        {11, "a\xc3\xa9\xe9\x9f\xb3\xf0\x9f\x8e\xb5z"},
        {99, "a\xc3\xa9\xe9\x9f\xb3\xf0\x9f\x8e\xb5z"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(leadingUtf8(mixed, bytes), QString::fromUtf8(expected)) << bytes;
}
