// The lists written beside saved tracks (the M3U8 play list and the cue sheet of the files) and
// the whole writing of a text file: a temporary file in the same folder, renamed over the name.
#include "CueSheet.h"
#include "CueTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

// The order given is the order written, with no sorting: "02 Second" stays ahead of "01 First".
// Only the folder prefix is cut off, so a file one level down keeps its "CD 2/" part.
TEST(Playlist, RelativePathsInRunOrder) {
    const QString folder = QStringLiteral("/music/Band/Album");
    const QStringList files = {
        folder + QStringLiteral("/02 Second.flac"),
        folder + QStringLiteral("/01 First.flac"),
        folder + QStringLiteral("/CD 2/01 Élan.flac"),
        // A name that starts with "#" would be a comment line to every player.
        folder + QStringLiteral("/#9 Dream.flac"),
    };
    // "./" names the same file but moves the "#" off the first column; the other names get no such
    // prefix. Each entry, the last one too, ends in a bare line feed.
    EXPECT_EQ(playlistText(files, folder), QStringLiteral("#EXTM3U\n"
                                                          "02 Second.flac\n"
                                                          "01 First.flac\n"
                                                          "CD 2/01 Élan.flac\n"
                                                          "./#9 Dream.flac\n"));
    // With no files the header line is still written, so the result is a valid list rather than an
    // empty text.
    EXPECT_EQ(playlistText({}, folder), QStringLiteral("#EXTM3U\n"));
    // A folder given relative to the working folder, and files named through it.
    EXPECT_EQ(playlistText({QStringLiteral("out/Side_1.flac"), QStringLiteral("out/Side_2.flac")},
                           QStringLiteral("out")),
              QStringLiteral("#EXTM3U\nSide_1.flac\nSide_2.flac\n"));
}

// The album title wins when it can serve as one file name. Otherwise the recording's own name is
// taken without its last suffix, and when that leaves nothing the fixed name "Playlist" is used.
TEST(Playlist, FileNameFromTheAlbumOrTheRecording) {
    // "  Live. " loses its outer spaces but keeps its dot, hence two dots in "Live..m3u8".
    // "tape.side.b.wav" loses ".wav" alone. ".hidden" has nothing before its only dot, so it falls
    // through to "Playlist". The 260 letters exceed the 255 bytes that common file systems allow
    // for a name.
    const struct {
        QString album;
        const char* recording;
        QString name;
    } cases[] = {
        {QStringLiteral("Blue Train"), "/rec/side a.flac", QStringLiteral("Blue Train.m3u8")},
        {QStringLiteral("  Live. "), "/rec/side a.flac", QStringLiteral("Live..m3u8")},
        {QString(), "/rec/side a.flac", QStringLiteral("side a.m3u8")},
        {QString(), "/rec/tape.side.b.wav", QStringLiteral("tape.side.b.m3u8")},
        {QString(), "/rec/tape", QStringLiteral("tape.m3u8")},
        // Albums that cannot be one file name.
        {QStringLiteral("AC/DC"), "/rec/side a.flac", QStringLiteral("side a.m3u8")},
        {QStringLiteral("."), "/rec/side a.flac", QStringLiteral("side a.m3u8")},
        {QStringLiteral(".."), "/rec/side a.flac", QStringLiteral("side a.m3u8")},
        {QStringLiteral("   "), "/rec/side a.flac", QStringLiteral("side a.m3u8")},
        {QString(260, QLatin1Char('x')), "/rec/side a.flac", QStringLiteral("side a.m3u8")},
        {QString(), "/rec/.hidden", QStringLiteral("Playlist.m3u8")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playlistFileName(c.album, QString::fromUtf8(c.recording)), c.name)
            << c.album.toStdString() << " " << c.recording;
}

// The FILE type follows the suffix: MP3 for .mp3, AIFF for .aiff, and WAVE for .flac, as cue
// sheets have no type of their own for FLAC. The sheet's performer is repeated under every track.
TEST(CueOfFiles, OneFilePerTrack) {
    const std::vector<CueEntry> entries = {
        {QStringLiteral("First"), 0, QStringLiteral("01 First.mp3")},
        {QStringLiteral("Élan"), 0, QStringLiteral("CD 2/02 Élan.flac")},
        {QStringLiteral("Third"), 0, QStringLiteral("03 Third.aiff")},
    };
    // Track numbers run on across the files instead of starting again at 01, while INDEX 01 is
    // zero in each, because every track begins at the start of its own file. Lines end in CR LF
    // here, unlike the play list.
    EXPECT_EQ(cueSheetOfFilesText(QStringLiteral("Album"), QStringLiteral("Band"), entries),
              QStringLiteral("PERFORMER \"Band\"\r\n"
                             "TITLE \"Album\"\r\n"
                             "FILE \"01 First.mp3\" MP3\r\n"
                             "  TRACK 01 AUDIO\r\n"
                             "    TITLE \"First\"\r\n"
                             "    PERFORMER \"Band\"\r\n"
                             "    INDEX 01 00:00:00\r\n"
                             "FILE \"CD 2/02 Élan.flac\" WAVE\r\n"
                             "  TRACK 02 AUDIO\r\n"
                             "    TITLE \"Élan\"\r\n"
                             "    PERFORMER \"Band\"\r\n"
                             "    INDEX 01 00:00:00\r\n"
                             "FILE \"03 Third.aiff\" AIFF\r\n"
                             "  TRACK 03 AUDIO\r\n"
                             "    TITLE \"Third\"\r\n"
                             "    PERFORMER \"Band\"\r\n"
                             "    INDEX 01 00:00:00\r\n"));
}

// cuetools read the sheet of the files as naming one file per track.
TEST(CueOfFiles, CuetoolsSeeOneTrackPerFile) {
    if (!hasProgram(QStringLiteral("cueprint")))
        GTEST_SKIP() << "cuetools (cueprint) are not installed";
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("Album.cue"));
    QString cause;
    // The sheet must be on disk because another process reads it. The two WAV files it names are
    // never made; the check concerns only how the sheet is parsed.
    ASSERT_TRUE(writeTextFileWhole(
        sheet,
        cueSheetOfFilesText({}, {},
                            {{QStringLiteral("A"), 0, QStringLiteral("01 A.wav")},
                             {QStringLiteral("B"), 0, QStringLiteral("02 B.wav")}}),
        cause));
    // The doubled backslash hands cueprint a backslash and an "n" as two characters, and cueprint
    // turns them into the line break itself.
    const ProgramRun r = runProgram(
        QStringLiteral("cueprint"),
        {QStringLiteral("-d"), QString(), QStringLiteral("-t"), QStringLiteral("%n %t\\n"), sheet});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("1 A\n2 B\n"));
}

// GoogleTest builds a new fixture object for each test, so each starts with an empty folder of its
// own and a leftover found by entries() belongs to that test.
class WholeFileTest : public ::testing::Test {
protected:
    // Hidden entries are listed too, since a temporary file may have a name that starts with a
    // dot. QDir sorts by name unless told otherwise, so expected lists must be in that order.
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;
};

TEST_F(WholeFileTest, WritesReplacesAndKeepsThePermissions) {
    const QString path = dir.filePath(QStringLiteral("Album.m3u8"));
    QString cause;
    ASSERT_TRUE(writeTextFileWhole(path, QStringLiteral("Élan\n"), cause)) << cause.toStdString();
    // Bytes are compared, not decoded text: "É" must be C3 89 in UTF-8, with no byte order mark in
    // front.
    EXPECT_EQ(fileBytes(path), QByteArray("\xC3\x89lan\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask can only be read by setting it, so it is zeroed and put back at once. A file
    // created between the two calls would get wider permissions than intended.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With the common mask 022 this expects 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask); // as any new file, not the 0600 of a temporary
    // 0640 differs from what a new file gets under mask 022, so the second write must carry the
    // old mode over to the file that replaces it.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(writeTextFileWhole(path, QStringLiteral("second\n"), cause));
    EXPECT_EQ(fileBytes(path), QByteArray("second\n"));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Album.m3u8")}); // no temporary left
}

TEST_F(WholeFileTest, FailuresSayWhyAndLeaveNothing) {
    QString cause;
    // A missing parent folder is not created; the cause is the system's own error text.
    EXPECT_FALSE(writeTextFileWhole(dir.filePath(QStringLiteral("no folder/list.m3u8")),
                                    QStringLiteral("x"), cause));
    EXPECT_EQ(cause, QStringLiteral("No such file or directory"));
    // A folder that already holds the name gets a wording of its own, and it must survive the
    // attempt.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    EXPECT_FALSE(
        writeTextFileWhole(dir.filePath(QStringLiteral("taken")), QStringLiteral("x"), cause));
    EXPECT_EQ(cause, QStringLiteral("a folder of that name is there"));
    // Root is not bound by permission bits, so the case would not fail for it. Mode 0555 lets
    // others list and enter the folder but not create a file in it.
    if (::geteuid() != 0) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        ASSERT_EQ(
            ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0555),
            0);
        EXPECT_FALSE(writeTextFileWhole(dir.filePath(QStringLiteral("locked/a.cue")),
                                        QStringLiteral("x"), cause));
        EXPECT_EQ(cause, QStringLiteral("Permission denied"));
    }
    // "locked" exists only when the test does not run as root: mid(0) keeps both names, mid(1)
    // drops the first. A leftover temporary file would lengthen the real list.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("locked"), QStringLiteral("taken")})
                             .mid(::geteuid() != 0 ? 0 : 1));
}

} // namespace
