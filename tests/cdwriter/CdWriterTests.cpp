// The CD writer hand-off: the list file, the WAV format check and the delayed start of the
// writer programs from the main window; and the writer programs' own view of the list.
#include "AppFixture.h"

#include "CdHandOff.h"
#include "DiscList.h"
#include "FileListBox.h"
#include "Fixtures.h"
#include "QtShell.h"
#include "WriterWindow.h"
#include "frmTrackListing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool touch(const QString& path, const QByteArray& content = "x") {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

/// The permission bits of a file or folder, not following a link; -1 when nothing is there.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type and keeps the set-id and sticky bits beside the nine permission
    // bits, so a regular file's 0100600 gives 0600, and a comparison with 0700 also fails when one
    // of those extra bits is set.
    return int(st.st_mode & 07777);
}

// Uses lstat, which describes a link itself. A link to a regular file therefore answers false
// here, and that is what lets the tests tell a replaced link from one that was written through.
bool isPlainFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

/// Sets an environment variable for one scope (unset when `value` is null), then puts it back.
class ScopedEnv {
public:
    // Whether the variable was set is kept apart from its value, because qgetenv gives an empty
    // array both for an unset variable and for one set to nothing, and the two must be restored
    // differently.
    ScopedEnv(const char* name, const QString& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        // Tests for null, not for empty: QString() unsets the variable, while QStringLiteral("")
        // sets it to an empty value. The table of runtime folders below has rows for both.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

/// Makes `folder` (which exists) a folder the list cannot be written in: one of another user
/// when the tests run as root (for whom permissions do not count), else one without write
/// permission. Answers what the refusal's reason says.
QString makeUnwritable(const QString& folder) {
    const QByteArray f = QFile::encodeName(folder);
    // Root may write whatever the mode says, so a mode of 0500 would refuse nothing; giving the
    // folder to user 65534 makes the ownership the reason instead. The two ways lead to different
    // texts, which is why the caller gets the expected one back. The checks are EXPECT because a
    // fatal ASSERT can only stand in a function that returns void.
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(f.constData(), 65534, 65534), 0);
        return QStringLiteral("belongs to another user");
    }
    // 0500 leaves reading and searching to the owner and nothing to others. The folder is open to
    // no one else, so the refusal comes from the missing write permission, and looking up the list
    // inside it still works.
    EXPECT_EQ(::chmod(f.constData(), 0500), 0);
    return QStringLiteral("cannot be created");
}

} // namespace

TEST(CdHandOffRules, AudioHandOffFollowsTheLastExport) {
    const struct {
        const char* format;
        bool cdFormat;
        AudioHandOff expected;
    } cases[] = {
        {"", false, AudioHandOff::StartAtOnce},        {"", true, AudioHandOff::StartAtOnce},
        {"mp3", false, AudioHandOff::StartAtOnce}, // the comparison is exact
        {"MP3", false, AudioHandOff::ListThenStart},   {"WAV", true, AudioHandOff::ListThenStart},
        {"WAV", false, AudioHandOff::RejectWavFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideAudioHandOff(QString::fromUtf8(c.format), c.cdFormat), c.expected)
            << c.format << " " << c.cdFormat;
}

TEST(CdHandOffRules, ListFileHasOneFullPathALineEndedByCrLf) {
    QTemporaryDir dir;
    const QString list = dir.path() + QStringLiteral("/burn.dat");
    ASSERT_TRUE(writeCdList(list, QStringLiteral("/music/Side A"),
                            {QStringLiteral("01 Intro.mp3"), QStringLiteral("02 Café.mp3")})
                    .written);
    EXPECT_EQ(contentOf(list),
              QByteArray("/music/Side A/01 Intro.mp3\r\n/music/Side A/02 Caf\xc3\xa9.mp3\r\n"));
    // Written anew each time, and read back by the writer programs.
    ASSERT_TRUE(writeCdList(list, QStringLiteral("/m"), {QStringLiteral("only.wav")}).written);
    EXPECT_EQ(contentOf(list), QByteArray("/m/only.wav\r\n"));
    ASSERT_TRUE(writeCdList(list, QStringLiteral("/music/Side A"),
                            {QStringLiteral("01 Intro.mp3"), QStringLiteral("02 Café.mp3")})
                    .written);
    EXPECT_EQ(writer::readBurnList(list),
              (QStringList{"/music/Side A/01 Intro.mp3", "/music/Side A/02 Café.mp3"}));
    // The reader is more lenient than the writer: a bare LF ends a line, the line holding nothing
    // but a CR is skipped, and the last name counts without a line end. Three lines thus give two
    // files.
    ASSERT_TRUE(touch(list, "/a.wav\n\r\n/b.wav"));
    EXPECT_EQ(writer::readBurnList(list), (QStringList{"/a.wav", "/b.wav"}));
    EXPECT_TRUE(writer::readBurnList(dir.path() + QStringLiteral("/none.dat")).isEmpty());
    // The root folder is "/" itself, not "//".
    ASSERT_TRUE(writeCdList(list, QStringLiteral("/"), {QStringLiteral("a.wav")}).written);
    EXPECT_EQ(contentOf(list), QByteArray("/a.wav\r\n"));
}

TEST(CdListFile, LivesInTheUsersRuntimeFolderElseInTheCacheFolder) {
    QTemporaryDir dir;
    const QString runtime = dir.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QString cache = dir.path() + QStringLiteral("/cache");
    const QString home = dir.path() + QStringLiteral("/home");
    const QString none; // unset
    // The order of choice is XDG_RUNTIME_DIR, then XDG_CACHE_HOME, then .cache under HOME. A
    // runtime folder gets just "Wavelot" added, while a cache folder gets "Brindle/Wavelot". A
    // slash at the end, as in the second row, is not doubled, and a relative cache path such as
    // "cache" is passed over for the one under HOME.
    const struct {
        QString runtime, cache;
        QString expected;
    } cases[] = {
        {runtime, cache, runtime + "/Wavelot/burn.dat"},
        {runtime + "/", none, runtime + "/Wavelot/burn.dat"},
        {none, cache, cache + "/Brindle/Wavelot/burn.dat"},
        {QStringLiteral(""), cache, cache + "/Brindle/Wavelot/burn.dat"},
        // A runtime folder that is not there, or a relative one, is not used.
        {dir.path() + "/gone", cache, cache + "/Brindle/Wavelot/burn.dat"},
        {QStringLiteral("run"), none, home + "/.cache/Brindle/Wavelot/burn.dat"},
        {none, QStringLiteral("cache"), home + "/.cache/Brindle/Wavelot/burn.dat"},
    };
    const ScopedEnv homeEnv("HOME", home);
    for (const auto& c : cases) {
        const ScopedEnv r("XDG_RUNTIME_DIR", c.runtime);
        const ScopedEnv k("XDG_CACHE_HOME", c.cache);
        EXPECT_EQ(cdListFilePath(), c.expected)
            << c.runtime.toStdString() << " " << c.cache.toStdString();
    }
    // The writer programs read the list they are handed, else the same place.
    const ScopedEnv r("XDG_RUNTIME_DIR", runtime);
    // The first argument is the program's own name, so a list that is handed over stands at index
    // 1; with just the name, the path is worked out from the environment as above.
    EXPECT_EQ(writer::handedListFile({QStringLiteral("Orvalo")}), runtime + "/Wavelot/burn.dat");
    EXPECT_EQ(writer::handedListFile({QStringLiteral("Orvalo"), QStringLiteral("/x/list.dat")}),
              QStringLiteral("/x/list.dat"));
}

TEST(CdListFile, IsPrivateAndNeverWrittenThroughALink) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/new/Wavelot");
    const QString list = folder + QStringLiteral("/burn.dat");
    // The folder is made for the user alone; the list is the user's alone.
    ASSERT_TRUE(writeCdList(list, QStringLiteral("/m"), {QStringLiteral("a.mp3")}).written);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(list), 0600);
    EXPECT_EQ(contentOf(list), QByteArray("/m/a.mp3\r\n"));

    // A link at the list's place, to another file: the link goes, its target stays as it was.
    const QString victim = dir.path() + QStringLiteral("/victim.txt");
    ASSERT_TRUE(touch(victim, "keep me"));
    ASSERT_TRUE(QFile::remove(list));
    ASSERT_TRUE(QFile::link(victim, list));
    ASSERT_TRUE(writeCdList(list, QStringLiteral("/m"), {QStringLiteral("b.mp3")}).written);
    EXPECT_EQ(contentOf(victim), QByteArray("keep me"));
    EXPECT_TRUE(isPlainFile(list));
    EXPECT_EQ(modeOf(list), 0600);
    EXPECT_EQ(contentOf(list), QByteArray("/m/b.mp3\r\n"));

    // A dangling link is not followed to create its target either.
    const QString target = dir.path() + QStringLiteral("/made-through-link.txt");
    ASSERT_TRUE(QFile::remove(list));
    ASSERT_TRUE(QFile::link(target, list));
    ASSERT_TRUE(writeCdList(list, QStringLiteral("/m"), {QStringLiteral("c.mp3")}).written);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(isPlainFile(list));

    // A list left open to others is replaced by a private one; a folder of ours open to others
    // is made private.
    ASSERT_EQ(::chmod(QFile::encodeName(list).constData(), 0666), 0);
    // 0755 lets others read and search the folder. Unlike a folder of another user, this one can
    // be put right, so the write goes on and narrows it to 0700 instead of refusing.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(writeCdList(list, QStringLiteral("/m"), {QStringLiteral("d.mp3")}).written);
    EXPECT_EQ(modeOf(list), 0600);
    EXPECT_EQ(modeOf(folder), 0700);

    // Removing an old list takes a link away, never its target.
    ASSERT_TRUE(QFile::remove(list));
    ASSERT_TRUE(QFile::link(victim, list));
    removeCdList(list);
    // Asked by mode and not by QFile::exists, because exists answers false for a dangling link
    // too, whereas -1 means that no entry is left under the name.
    EXPECT_EQ(modeOf(list), -1);
    EXPECT_EQ(contentOf(victim), QByteArray("keep me"));
}

TEST(CdListFile, AFolderThatIsNotTheUsersOwnPrivateFolderIsRefused) {
    QTemporaryDir dir;
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString notOurs = elsewhere + QStringLiteral("/burn.dat");
    ASSERT_TRUE(touch(notOurs, "another list"));
    const struct {
        const char* what;
        std::function<QString(const QString& folder)> make; // answers the reason expected
    } cases[] = {
        {"a plain file",
         [](const QString& f) {
             EXPECT_TRUE(touch(f));
             return QStringLiteral("is not a folder");
         }},
        {"a link to another folder",
         [&](const QString& f) {
             EXPECT_TRUE(QFile::link(elsewhere, f));
             return QStringLiteral("is not a folder");
         }},
        {"an unwritable folder",
         [](const QString& f) {
             EXPECT_TRUE(QDir().mkpath(f));
             return makeUnwritable(f);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = dir.path() + QStringLiteral("/case%1/Wavelot").arg(++n);
        // Makes the parent alone, since the row's own function decides what stands at the last
        // step: a file, a link or a folder. The number in the path keeps one row's leavings out of
        // the next.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
        const QString reason = c.make(folder);
        const QString list = folder + QStringLiteral("/burn.dat");
        const CdListResult r = writeCdList(list, QStringLiteral("/m"), {QStringLiteral("a")});
        EXPECT_FALSE(r.written) << c.what;
        EXPECT_TRUE(r.error.contains(reason)) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(folder)) << c.what << ": " << r.error.toStdString();
        // Removing is tried on the refused folder as well. In the link's row the path leads to
        // elsewhere/burn.dat, so a removal that went through the link would delete the other list.
        removeCdList(list);
        // Through the link the list's path is the other folder's file, checked below.
        if (!QFileInfo(folder).isSymLink()) {
            EXPECT_FALSE(QFile::exists(list)) << c.what;
        }
    }
    // Nothing was written or removed through the link.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList{"burn.dat"});
    EXPECT_EQ(contentOf(notOurs), QByteArray("another list"));
    EXPECT_FALSE(writeCdList(QString(), QStringLiteral("/m"), {QStringLiteral("a")}).written);
}

TEST(CdHandOffRules, DiscTotalsAgainstTheCapacity) {
    EXPECT_EQ(writer::minutesText(0), QStringLiteral("00:00"));
    // Times are rounded to whole seconds: 61499 ms is one millisecond short of 61.5 s and so gives
    // 61 s, or 01:01. The 80 minutes of the next line are not turned into an hour and twenty.
    EXPECT_EQ(writer::minutesText(61499), QStringLiteral("01:01"));
    EXPECT_EQ(writer::minutesText(80 * 60000), QStringLiteral("80:00"));
    EXPECT_EQ(writer::minutesText(-1), QStringLiteral("--:--"));
    EXPECT_EQ(writer::capacityLine(writer::audioCd(), 40 * 60000),
              QStringLiteral("Total 40:00 of 80:00 (50 %)"));
    // 360000 * 2048 is 737,280,000 bytes, and a quarter of it is 184,320,000. Divided by 1,048,576
    // that is 175.78, shown as 175.8, so an MB here is 1024 * 1024 bytes.
    EXPECT_EQ(writer::capacityLine(writer::dataCd(), 360000LL * 2048 / 4),
              QStringLiteral("Total 175.8 MB of 700 MB (25 %)"));
    const QList<writer::DiscFile> files = {{"/a", true, 1000, 3000}, {"/b", true, 500, -1}};
    // An audio disc adds up playing times and a data disc adds up sizes. The second file's -1, an
    // unknown time, is left out of the sum, which would otherwise be 2999; the sizes give 1000 +
    // 500.
    EXPECT_EQ(writer::discTotal(writer::audioCd(), files), 3000);
    EXPECT_EQ(writer::discTotal(writer::dataCd(), files), 1500);
    // The burning programs are handed the files as separate arguments.
    const writer::Burner k3b{QStringLiteral("K3b"), QStringLiteral("/usr/bin/k3b")};
    EXPECT_EQ(k3b.arguments(true, {"/a b.wav", "/c;rm.wav"}),
              (QStringList{"--audiocd", "/a b.wav", "/c;rm.wav"}));
    const writer::Burner brasero{QStringLiteral("Brasero"), QStringLiteral("/usr/bin/brasero")};
    EXPECT_EQ(brasero.arguments(false, {"/a.mp3"}), (QStringList{"--data", "/a.mp3"}));
}

TEST(WriterWindow, ListsTheHandedOverFilesWithTheirPlayingTimes) {
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a.wav");
    const QString b = dir.path() + QStringLiteral("/b.wav");
    ASSERT_TRUE(writeWav(a, synthesize({{Segment::Tone, 2500}}, 44100, 2), 44100, 2));
    ASSERT_TRUE(writeWav(b, synthesize({{Segment::Tone, 61000}}, 8000, 1), 8000, 1));
    const QString list = dir.path() + QStringLiteral("/burn.dat");
    ASSERT_TRUE(
        writeCdList(list, dir.path(),
                    {QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("gone.wav")})
            .written);
    writer::WriterWindow window(writer::audioCd(), list);
    ASSERT_EQ(window.files().size(), 3);
    EXPECT_EQ(window.files()[0].durationMs, 2500);
    EXPECT_EQ(window.files()[1].durationMs, 61000);
    EXPECT_FALSE(window.files()[2].exists);
    EXPECT_EQ(window.fileList->topLevelItem(1)->text(1), QStringLiteral("01:01"));
    EXPECT_EQ(window.fileList->topLevelItem(2)->text(1), QStringLiteral("missing"));
    // 2500 + 61000 is 63500 ms, which rounds up to 64 s, or 01:04; the missing file adds nothing.
    // Of the 4800 s on the disc that is 1.3 %, shown as 1 %.
    EXPECT_EQ(window.totalText(), QStringLiteral("Total 01:04 of 80:00 (1 %)"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvalo - Audio CD Writer"));

    writer::WriterWindow data(writer::dataCd(), list);
    // At two bytes a sample the tones take 441,000 and 976,000 bytes, about 1.35 MB with the
    // headers, which one decimal shows as 1.4. That is 0.2 % of the disc and so 0 %.
    EXPECT_EQ(data.totalText(), QStringLiteral("Total 1.4 MB of 700 MB (0 %)"));
    writer::WriterWindow nothing(writer::dataCd(), dir.path() + QStringLiteral("/none.dat"));
    EXPECT_EQ(nothing.totalText(), QStringLiteral("No files were handed over."));
}

TEST(WriterPrograms, StartWithoutArgumentsAndStayOpen) {
    for (const char* program : {WAVELOT_ORVALO, WAVELOT_QUENFEL}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QString::fromUtf8(program), {});
        ASSERT_TRUE(p.waitForStarted(10000)) << program;
        // Here a timeout is the success: waitForFinished answers false when the program is still
        // running after 1.5 s. A crash at the start, or an exit for want of an argument, would
        // make it true.
        EXPECT_FALSE(p.waitForFinished(1500)) << program << " ended by itself";
        p.kill();
        p.waitForFinished(5000);
    }
}

// Points XDG_RUNTIME_DIR at a folder of the test's own, so the list the main window writes lands
// in listFile() and not in the user's real runtime folder. Each test calls start() itself, after
// any preparation that must come first, and most then read the started programs and the messages
// from `sh`.
class HandOffTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        m_runtime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", temp.path());
    }
    void TearDown() override {
        AppTest::TearDown();
        m_runtime.reset();
    }
    frmTrackListing& listing() { return app->windows().frmTrackListing(); }
    QString listFolder() const { return temp.path() + QStringLiteral("/Wavelot"); }
    QString listFile() const { return listFolder() + QStringLiteral("/burn.dat"); }
    /// An export folder with three tracks, a hidden file and a sub-folder.
    QString exportFolder() {
        const QString folder = work.path() + QStringLiteral("/Side A");
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/pictures")));
        for (const char* name : {"Side A_2.mp3", "Side A_1.mp3", "cover.jpg", ".hidden"})
            EXPECT_TRUE(touch(folder + QLatin1Char('/') + QString::fromUtf8(name)));
        return folder;
    }
    // The list is sorted with capitals before small letters, which puts "Side A_2.mp3" before
    // "cover.jpg". The picture is listed like the tracks, while .hidden and the sub-folder are
    // left out. Track 2 was made before track 1, so this order does not come from the order of
    // creation.
    QString expectedList(const QString& folder) {
        return folder + "/Side A_1.mp3\r\n" + folder + "/Side A_2.mp3\r\n" + folder +
               "/cover.jpg\r\n";
    }

    QTemporaryDir temp;

private:
    std::unique_ptr<ScopedEnv> m_runtime;
};

TEST_F(HandOffTest, AfterAnMp3ExportTheAudioWriterStartsThreeSecondsAfterTheList) {
    start();
    const QString folder = exportFolder();
    listing().File1->setPath(folder + QLatin1Char('/'));
    state().LastExportFormat = QStringLiteral("MP3");
    QElapsedTimer clock;
    clock.start();
    listing().mnuAudioWriter_Click();
    EXPECT_EQ(QString::fromUtf8(contentOf(listFile())), expectedList(folder));
    EXPECT_EQ(modeOf(listFile()), 0600);
    EXPECT_EQ(modeOf(listFolder()), 0700);
    // The list is complete while the timer still runs and nothing has started, so the writer
    // program finds it there when it opens.
    EXPECT_TRUE(listing().Timer3->isActive());
    EXPECT_TRUE(sh.startedPrograms.isEmpty());
    // qWaitFor runs the event loop, without which the timer could not fire. Its limit of 5 s lies
    // above the 4.5 s allowed below, so a start that is a little late is still measured and fails
    // on the time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sh.startedPrograms.isEmpty(); }, 5000));
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_LT(clock.elapsed(), 4500);
    EXPECT_EQ(sh.startedPrograms,
              QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/Orvalo")});
    EXPECT_EQ(sh.startedArguments, QList<QStringList>{QStringList{listFile()}});
    EXPECT_FALSE(listing().Timer3->isActive());
    EXPECT_EQ(state().LastExportFormat, QStringLiteral("MP3"));
    // The list stays for the writer; closing the main window takes it away.
    EXPECT_TRUE(QFile::exists(listFile()));
    listing().close();
    EXPECT_FALSE(QFile::exists(listFile()));
}

TEST_F(HandOffTest, WavOfAnotherFormatIsRefusedAndTheSecondTryStartsAtOnce) {
    start();
    const QString folder = exportFolder();
    listing().File1->setPath(folder);
    ASSERT_TRUE(QDir().mkpath(listFolder()));
    ASSERT_TRUE(touch(listFile(), "stale\r\n"));
    state().LastExportFormat = QStringLiteral("WAV");
    state().WavExportCdFormat = FlagClear; // a 22050 Hz export
    listing().mnuAudioWriter_Click();
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text,
              QStringLiteral("INFO: The CD Writer only supports the writing of 44100 freq, "
                             "stereo, 16-bit sample rate.\r\n\r\nERROR: Cancelled this action. "
                             "due to wrong WAV sample rate."));
    EXPECT_FALSE(QFile::exists(listFile()));
    // The refusal clears the format, and an empty format means StartAtOnce. That is how the second
    // click gets past the check without a new export: no further message, no wait and no list.
    EXPECT_TRUE(state().LastExportFormat.isEmpty());
    EXPECT_FALSE(listing().Timer3->isActive());
    EXPECT_TRUE(sh.startedPrograms.isEmpty());

    listing().mnuAudioWriter_Click();
    EXPECT_EQ(sh.startedPrograms,
              QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/Orvalo")});
    EXPECT_FALSE(QFile::exists(listFile()));
    EXPECT_EQ(sh.messages.size(), 1);

    // A CD-format WAV export lists the folder and starts the writer later.
    sh.startedPrograms.clear();
    state().LastExportFormat = QStringLiteral("WAV");
    state().WavExportCdFormat = FlagSet;
    listing().mnuAudioWriter_Click();
    EXPECT_EQ(QString::fromUtf8(contentOf(listFile())), expectedList(folder));
    EXPECT_TRUE(listing().Timer3->isActive());
    EXPECT_TRUE(sh.startedPrograms.isEmpty());
}

TEST_F(HandOffTest, DataWriterBeforeAnyExportListsTheCurrentFolder) {
    const QString folder = exportFolder();
    const QString before = QDir::currentPath();
    // The current folder is changed before start() and put back after it, so a list of this folder
    // shows that the file box took its path at the start and not at the click.
    ASSERT_TRUE(QDir::setCurrent(folder));
    start();
    QDir::setCurrent(before);
    QElapsedTimer clock;
    clock.start();
    listing().mnuDataWriter_Click();
    // The current folder is reported with its links resolved, so the expected paths are built from
    // the canonical one; the two would differ where the temporary folder is reached through a
    // link.
    EXPECT_EQ(QString::fromUtf8(contentOf(listFile())), expectedList(QDir(folder).canonicalPath()));
    EXPECT_TRUE(listing().Timer4->isActive());
    EXPECT_TRUE(sh.startedPrograms.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sh.startedPrograms.isEmpty(); }, 5000));
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_EQ(sh.startedPrograms,
              QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/Quenfel")});
    EXPECT_FALSE(listing().Timer4->isActive());
    EXPECT_TRUE(sh.messages.isEmpty());
}

TEST_F(HandOffTest, AListThatCannotBeWrittenIsToldAndNoWriterStarts) {
    start();
    const QString folder = exportFolder();
    listing().File1->setPath(folder);
    ASSERT_TRUE(QDir().mkpath(listFolder()));
    const QString reason = makeUnwritable(listFolder());
    state().LastExportFormat = QStringLiteral("MP3");
    listing().mnuAudioWriter_Click();
    listing().mnuDataWriter_Click();
    ASSERT_EQ(sh.messages.size(), 2);
    for (const auto& m : sh.messages) {
        EXPECT_TRUE(m.text.startsWith(
            QStringLiteral("The list of files for the CD writer could not be written: ")))
            << m.text.toStdString();
        EXPECT_TRUE(m.text.contains(reason)) << m.text.toStdString();
        EXPECT_TRUE(m.text.endsWith(QStringLiteral("The CD writer was not started.")))
            << m.text.toStdString();
    }
    EXPECT_FALSE(listing().Timer3->isActive());
    EXPECT_FALSE(listing().Timer4->isActive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(sh.startedPrograms.isEmpty());
    EXPECT_FALSE(QFile::exists(listFile()));
}

TEST_F(HandOffTest, ALinkLeftAtTheListsPlaceIsNotFollowed) {
    start();
    const QString folder = exportFolder();
    listing().File1->setPath(folder);
    const QString victim = work.path() + QStringLiteral("/victim.txt");
    ASSERT_TRUE(touch(victim, "keep me"));
    ASSERT_TRUE(QDir().mkpath(listFolder()));
    ASSERT_TRUE(QFile::link(victim, listFile()));
    listing().mnuDataWriter_Click();
    EXPECT_EQ(contentOf(victim), QByteArray("keep me"));
    EXPECT_TRUE(isPlainFile(listFile()));
    EXPECT_EQ(QString::fromUtf8(contentOf(listFile())), expectedList(folder));
    EXPECT_TRUE(listing().Timer4->isActive());
    EXPECT_TRUE(sh.messages.isEmpty());
}

namespace {
/// Starts programs for real, everything else scripted.
class StartingShell : public ScriptedShell {
public:
    // Records the call in the same lists as a scripted start, so the tests can read them as usual,
    // then hands it to a QtShell that lives for this one statement. The started program has to run
    // on without it.
    bool startProgram(const QString& path, const QStringList& arguments) override {
        startedPrograms << path;
        startedArguments << arguments;
        return QtShell().startProgram(path, arguments);
    }
};
} // namespace

TEST_F(HandOffTest, TheWriterProgramIsStartedDetachedWithTheListItIsHanded) {
    StartingShell starting;
    Shell* previous = setShell(&starting);
    start();
    // Stand-ins for the writer programs in the program's folder record how they were started.
    const QString marker = work.path() + QStringLiteral("/started.txt");
    const QString standIn = QCoreApplication::applicationDirPath() + QStringLiteral("/Orvalo");
    // The script writes the number of its arguments, the first argument and the content of the
    // file it names. arg() fills in %1 alone, so $# and $1 reach the shell untouched, and the
    // single quotes allow for blanks in the marker's path.
    ASSERT_TRUE(touch(
        standIn,
        QStringLiteral("#!/bin/sh\necho \"$# $1 $(cat \"$1\")\" >> '%1'\n").arg(marker).toUtf8()));
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString folder = exportFolder();
    listing().File1->setPath(folder);
    state().LastExportFormat = QStringLiteral("MP3");
    listing().mnuAudioWriter_Click();
    const bool ran = QTest::qWaitFor([&] { return QFile::exists(marker); }, 6000);
    QFile::remove(standIn);
    ASSERT_TRUE(ran);
    // The shell creates the marker when it opens it for output, a moment before echo writes the
    // text, so its existence alone does not mean that the content is there.
    QTest::qWait(100);
    // One argument, the list, which was there when it started.
    EXPECT_TRUE(QString::fromUtf8(contentOf(marker)).startsWith(QStringLiteral("1 ") + listFile()))
        << contentOf(marker).toStdString();
    EXPECT_TRUE(QString::fromUtf8(contentOf(marker)).contains(folder + "/Side A_1.mp3"));
    EXPECT_TRUE(starting.messages.isEmpty());

    // A writer program that is not there is told, and the program goes on.
    state().LastExportFormat.clear();
    listing().mnuAudioWriter_Click();
    ASSERT_EQ(starting.messages.size(), 1);
    EXPECT_EQ(starting.messages[0].text,
              QStringLiteral("The CD writer program %1 was not found.").arg(standIn));
    setShell(previous);
}
