// Cue sheets as other programs write them (Windows-1252 or UTF-8 with a byte-order mark, CRLF,
// pregaps, remarks and flags, quoted and bare values), the sheets that are refused and the line
// each refusal names, and the recording a sheet's FILE finds.
#include "CueListing.h"
#include "CueSheet.h"
#include "CueTestSupport.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

/// A sheet of the kind a CD ripper on Windows writes, with the program's quirks; "é", "ü" and
/// "’" are the placeholders of the non-ASCII letters.
const char* const RipperSheet = "REM GENRE \"Chanson\"\n"
                                "REM DATE 1998\n"
                                "REM COMMENT \"ExactAudioCopy v1.6\"\n"
                                "CATALOG 0724349912324\n"
                                "PERFORMER \"Zoé Müller\"\n"
                                "TITLE \"L’été\"\n"
                                "FILE \"Zoé - L’été.wav\" WAVE\n"
                                "  TRACK 01 AUDIO\n"
                                "    TITLE \"Prélude\"\n"
                                "    PERFORMER \"Zoé Müller\"\n"
                                "    FLAGS DCP\n"
                                "    ISRC FRZ039800212\n"
                                "    INDEX 00 00:00:00\n"
                                "    INDEX 01 00:00:32\n"
                                "  TRACK 02 AUDIO\n"
                                "    TITLE \"Über \"\n"
                                "    SONGWRITER \"Zoé\"\n"
                                "    PREGAP 00:02:00\n"
                                "    INDEX 00 03:58:10\n"
                                "    INDEX 01 04:00:10\n"
                                "  track 3 audio\n"
                                "    title Bare words stay\n"
                                "    INDEX 01 07:12:74\n"
                                "    INDEX 02 07:30:00\n"
                                "    POSTGAP 00:01:00\n";

// Good for ASCII, for the characters from U+00A0 to U+00FF, whose Windows-1252 byte equals the
// code point, and for the apostrophe U+2019, which has the byte 92 there. Other characters would
// be cut to their low byte without notice, so a new letter in the sheet must come from this range
// or get its own branch.
QByteArray inWindows1252(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        if (c == QChar(0x2019))
            out += '\x92';
        else
            out += char(c.unicode()); // é and ü are the same in Latin-1
    }
    return out;
}

void expectRipperSheet(const CueSheet& sheet, const char* encoding) {
    SCOPED_TRACE(encoding);
    EXPECT_EQ(sheet.title, QStringLiteral("L’été"));
    EXPECT_EQ(sheet.performer, QStringLiteral("Zoé Müller"));
    EXPECT_EQ(sheet.file, QStringLiteral("Zoé - L’été.wav"));
    // Lines count from 1, and a CRLF counts once, so the same numbers hold for each kind of line
    // end: six lines of REM, CATALOG, PERFORMER and TITLE come before FILE.
    EXPECT_EQ(sheet.fileLine, 7);
    EXPECT_EQ(sheet.endFrames, -1);
    ASSERT_EQ(sheet.tracks.size(), 3u);
    // A track starts at its INDEX 01, counted in frames of 1/75 s: 04:00:10 is 240 * 75 + 10 =
    // 18010. The INDEX 00, PREGAP, INDEX 02 and POSTGAP lines do not move it. The blank at the end
    // of "Über " stays because it stands inside the quotes, and the third track shows that
    // keywords in small letters, a number without its zero and a title without quotes are read.
    const struct {
        int number;
        const char* title;
        long long start;
        int line;
    } expected[] = {{1, "Prélude", 32, 8},
                    {2, "Über ", (4 * 60) * 75 + 10, 15},
                    {3, "Bare words stay", (7 * 60 + 12) * 75 + 74, 21}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sheet.tracks[i].number, expected[i].number);
        EXPECT_EQ(sheet.tracks[i].title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(sheet.tracks[i].startFrames, expected[i].start);
        EXPECT_EQ(sheet.tracks[i].line, expected[i].line);
    }
    EXPECT_EQ(sheet.tracks[0].performer, QStringLiteral("Zoé Müller"));
}

TEST(CueReader, SheetsOfOtherProgramsInEveryEncoding) {
    QString text = QString::fromUtf8(RipperSheet);
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString cr = text;
    cr.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // The encoder writes no byte-order mark by default, which is why the bytes FF FE are put
    // before its output below.
    QStringEncoder utf16(QStringConverter::Utf16LE);
    // Without a mark the encoding has to be told from the bytes. In Windows-1252 the é of "Zoé" is
    // the single byte E9 followed by a blank, which is not valid UTF-8; the same letter in UTF-8
    // is C3 A9.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"Windows-1252, CRLF", inWindows1252(crlf)},
        {"UTF-8 with a byte-order mark, LF", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-8, CRLF", crlf.toUtf8()},
        {"UTF-8, CR alone", cr.toUtf8()},
        {"UTF-16LE with its mark", QByteArray("\xFF\xFE") + QByteArray(utf16.encode(crlf))},
    };
    for (const auto& c : cases) {
        CueSheet sheet;
        QString error;
        ASSERT_TRUE(parseCueSheet(c.bytes, sheet, error)) << c.name << ": " << error.toStdString();
        expectRipperSheet(sheet, c.name);
    }
}

TEST(CueReader, RefusedSheetsNameTheLine) {
    const QByteArray head = "TITLE \"A\"\r\nFILE \"side.wav\" WAVE\r\n";
    // A wrong value is reported at its own line, but a missing INDEX 01 at the line of its TRACK,
    // since it is only known to be missing once the next TRACK or the end comes. Starts must rise
    // strictly: in frames 00:09:74 is 749, behind 750 for 00:10:00, and an equal start is refused
    // as well. The same goes for an end mark that equals the last start.
    const struct {
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {head, "line 2: the sheet ends without a TRACK"},
        {"", "line 1: the sheet ends without a TRACK"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 00:10:00\r\n  TRACK 02 AUDIO\r\n"
                "    INDEX 01 00:09:74\r\n",
         "line 6: times run backwards: track 2 starts at 00:09:74, not after the track before "
         "it (00:10:00)"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 00:10:00\r\n  TRACK 02 AUDIO\r\n"
                "    INDEX 01 00:10:00\r\n",
         "line 6: times run backwards"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 00 00:12:00\r\n    INDEX 01 00:10:00\r\n",
         "line 5: times run backwards: INDEX 01 00:10:00 before its INDEX 00 00:12:00"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 00:60:00\r\n",
         "line 4: INDEX needs a time as minutes:seconds:frames (frames of 1/75 s, below 75), not "
         "\"00:60:00\""},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 00:10:75\r\n", "line 4: INDEX needs a time"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 1:2\r\n",
         "line 4: INDEX needs a time as minutes:seconds:frames (frames of 1/75 s, below 75), not "
         "\"1:2\""},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 aa:bb:cc\r\n", "line 4: INDEX needs a time"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01\r\n", "line 4: INDEX needs a time"},
        {head + "  TRACK 01 AUDIO\r\n    PREGAP 2s\r\n", "line 4: PREGAP needs a time"},
        {head + "  TRACK 01 AUDIO\r\n    TITLE \"x\"\r\n  TRACK 02 AUDIO\r\n"
                "    INDEX 01 00:00:00\r\n",
         "line 3: track 1 has no INDEX 01"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n",
         "line 5: track 2 has no INDEX 01"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\nFILE \"other.wav\" WAVE\r\n"
                "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n",
         "line 5: tracks in several files are not supported"},
        {"TRACK 01 AUDIO\r\n  INDEX 01 00:00:00\r\n", "line 1: TRACK before any FILE"},
        {head + "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n",
         "line 3: track 1 is a MODE1/2352 track, not audio"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n    INDEX 01 00:01:00\r\n",
         "line 5: a second INDEX 01 in track 1"},
        {head + "  TRACK 01 AUDIO\r\n    INDEX 01 00:04:00\r\nREM WAVELOT_END 00:04:00\r\n",
         "line 5: times run backwards: the last track ends at 00:04:00"},
    };
    for (const auto& c : cases) {
        CueSheet sheet;
        QString error;
        EXPECT_FALSE(parseCueSheet(c.bytes, sheet, error)) << c.says;
        // Compares the beginning alone, so a row may leave out the rest of a long message.
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.says))) << error.toStdString();
    }
}

// The same FILE named again (a program that repeats it per track) is still one recording.
TEST(CueReader, AFileNameWithBlanksWithoutQuotes) {
    CueSheet sheet;
    QString error;
    ASSERT_TRUE(parseCueSheet("FILE My Side  A.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                              sheet, error))
        << error.toStdString();
    // An unquoted name is put together from its words with one blank between them, the last word
    // being the type WAVE, so the two blanks before "A.wav" become one. Quotes, as in the next
    // sheet, keep both.
    EXPECT_EQ(sheet.file, QStringLiteral("My Side A.wav"));
    ASSERT_TRUE(
        parseCueSheet("FILE \"a  b.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", sheet, error));
    EXPECT_EQ(sheet.file, QStringLiteral("a  b.wav"));
}

TEST(CueReader, TheSameFileNamedAgainIsOneRecording) {
    CueSheet sheet;
    QString error;
    ASSERT_TRUE(parseCueSheet("FILE side.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "FILE side.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:20:00\n"
                              "REM WAVELOT_END 00:30:00\n",
                              sheet, error))
        << error.toStdString();
    EXPECT_EQ(sheet.file, QStringLiteral("side.wav"));
    ASSERT_EQ(sheet.tracks.size(), 2u);
    // 30 s at 75 frames a second is 2250. REM WAVELOT_END is a mere remark in the cue format, but
    // it is read here as the end of the last track.
    EXPECT_EQ(sheet.endFrames, 30 * 75);
    EXPECT_EQ(sheet.endLine, 7);
}

class CueFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(path(name)).path()));
        ASSERT_TRUE(writeBytes(path(name), bytes));
    }
    QTemporaryDir dir;
};

TEST_F(CueFileTest, TheRecordingIsFoundBesideTheSheet) {
    // Four bytes are enough, as the search goes by the file's name and does not need a playable
    // recording.
    write(QStringLiteral("album/side.wav"), "RIFF");
    write(QStringLiteral("album/disc/part.flac"), "fLaC");
    // A relative name is tried from the sheet's folder, and the answer comes back cleaned, so
    // "./disc/../side.wav" gives album/side.wav. When a full path leads nowhere, its last part
    // alone is looked for beside the sheet; for the Windows path that part starts after the last
    // backslash. If this fails too, the answer is empty.
    const struct {
        const char* file;
        const char* found; // relative to the folder; empty: not found
    } cases[] = {
        {"side.wav", "album/side.wav"},
        {"disc/part.flac", "album/disc/part.flac"},
        {"./disc/../side.wav", "album/side.wav"},
        // A folder that was moved, a sheet made on Windows: the name beside the sheet.
        {"/home/someone/old place/side.wav", "album/side.wav"},
        {"C:\\Rips\\Album\\side.wav", "album/side.wav"},
        {"gone.wav", ""},
        {"/nowhere/gone.wav", ""},
        {"disc", ""}, // a folder is no recording
    };
    for (const auto& c : cases) {
        const QString found =
            findCueRecording(path(QStringLiteral("album/sheet.cue")), QString::fromUtf8(c.file));
        EXPECT_EQ(found, *c.found ? path(QString::fromUtf8(c.found)) : QString()) << c.file;
    }
    // An absolute name that is there is taken as it is.
    EXPECT_EQ(findCueRecording(path(QStringLiteral("elsewhere.cue")),
                               path(QStringLiteral("album/side.wav"))),
              path(QStringLiteral("album/side.wav")));
}

TEST_F(CueFileTest, AMissingRecordingNamesTheFileLine) {
    write(QStringLiteral("sheet.cue"), "REM x\r\nTITLE \"A\"\r\nFILE \"gone.wav\" WAVE\r\n"
                                       "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    OpenedCueSheet opened;
    QString error;
    // The sheet itself parses, and the error comes from the search for its recording, so the line
    // is that of FILE, the third.
    EXPECT_FALSE(readCueSheetFile(path(QStringLiteral("sheet.cue")), opened, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("line 3: the recording \"gone.wav\" is not there")))
        << error.toStdString();
    EXPECT_FALSE(readCueSheetFile(path(QStringLiteral("none.cue")), opened, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read it: "))) << error.toStdString();
    // A recording chosen in place of a sheet is not read whole into memory.
    write(QStringLiteral("big.cue"), QByteArray(3 << 20, 'x'));
    // 3 << 20 is 3,145,728 bytes. The message speaks of the size and not of a line, so the file is
    // turned down as a whole and not for its text.
    EXPECT_FALSE(readCueSheetFile(path(QStringLiteral("big.cue")), opened, error));
    EXPECT_EQ(error, QStringLiteral("cannot read it: it is far too large for a cue sheet"));
}

TEST(CuePositions, TracksOverTheRecording) {
    CueSheet sheet;
    QString error;
    ASSERT_TRUE(parseCueSheet("FILE s.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:01\n"
                              "TRACK 02 AUDIO\nINDEX 01 00:10:00\n",
                              sheet, error));
    std::vector<int32_t> positions;
    ASSERT_TRUE(cuePositions(sheet, 20000, positions, error));
    // Two tracks give three positions in milliseconds, the two starts and the end. Starts are
    // rounded up, and without an end in the sheet the recording's length of 20000 closes the list.
    EXPECT_EQ(positions, (std::vector<int32_t>{14, 10000, 20000})); // frame 1 is 13.3 ms: 14
    sheet.endFrames = 15 * 75;
    ASSERT_TRUE(cuePositions(sheet, 20000, positions, error));
    EXPECT_EQ(positions.back(), 15000);
    // An end past the recording (a longer version of it) stops at its end.
    ASSERT_TRUE(cuePositions(sheet, 12000, positions, error));
    EXPECT_EQ(positions.back(), 12000);
    // A track that starts at or after the end of the recording: a sheet of another recording.
    EXPECT_FALSE(cuePositions(sheet, 10000, positions, error));
    // Track 2 starts at 750 frames, exactly the 10000 ms that the recording lasts, so nothing
    // would be left for it. The line named is that of TRACK 02, not of its INDEX.
    EXPECT_EQ(error, QStringLiteral("line 4: track 2 starts at 00:10:00, at or past the end of "
                                    "the recording (00:10:00)"));
}

} // namespace
