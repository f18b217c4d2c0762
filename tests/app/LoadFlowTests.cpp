// Loads that fail, overlap or are stopped, through the real windows: what is left behind, what
// a second open does to a running load, and Escape. Slow loads come from a named pipe whose
// writer stalls until the test lets it go on.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "Fixtures.h"
#include "LoadedSound.h"
#include "PipeFeeder.h"
#include "QtShell.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "WaveformView.h"
#include "frmMain.h"
#include "frmMerge.h"
#include "frmStatus.h"
#include "frmTrackListing.h"
#include "frmTracks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QSlider>
#include <QTest>

#include <functional>
#include <memory>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

/// The tab-separated table as wavelot-split prints it.
QString tableText(const TrackTable& table) {
    // Each line ends in a newline, the headings included, and the tests compare the whole text, so
    // an empty table still gives one line and a missing last newline counts as a difference.
    QString out = TrackTable::headings().join(QLatin1Char('\t')) + QLatin1Char('\n');
    // Rows count from 1, so the loop runs up to and including count().
    for (int r = 1; r <= table.count(); ++r) {
        QStringList cells(table.row(r).text.begin(), table.row(r).text.end());
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

// The exit code stays -1 when the tool gave no result in time. Tests that compare only `out` fail
// then too: it is empty, while tableText() holds at least the headings.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};
// Blocks the test thread until the tool ends; the application's own events are not handled
// meanwhile, so windows and engine signals wait until the next qWait or qWaitFor.
ToolRun runTool(const QStringList& arguments) {
    QProcess cli;
    cli.start(QStringLiteral(WAVELOT_SPLIT_PATH), arguments);
    ToolRun r;
    // False both when the program could not start and when a minute went by; the destructor of
    // QProcess ends one that still runs.
    if (!cli.waitForFinished(60000))
        return r;
    r.exitCode = cli.exitCode();
    r.out = QString::fromUtf8(cli.readAllStandardOutput());
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// Reads the whole file into memory. A file that cannot be opened answers the same empty vector as
// an empty file.
std::vector<char> bytesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return std::vector<char>(all.begin(), all.end());
}

// A test writes a sound with makeWav, loads it with open or openStalled, lets events run in a
// wait, and compares the listing with what runTool prints for the same file. The queues in `sh`
// answer the dialogs, and `sh.messages` gathers the texts shown to the user.
class LoadFlowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        // Long enough that a queued engine event surely arrives while a dialog is up.
        sh.modalMs = 200;
        // The pipe gets the WAV's own file name, so it needs a folder of its own beside it. A
        // fatal failure here keeps the test body from running.
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("piped")));
    }
    // These accessors go through `app`, so they hold only once start() has run in SetUp.
    TrackTable& table() { return app->windows().frmTrackListing().trackTable(); }
    ActiveSoundEditor& engine() { return app->windows().frmMain().ActiveSoundEditor1(); }
    frmStatus& popup() { return app->windows().frmStatus(); }
    const QString& statusText() { return app->windows().frmMain().status().text; }

    /// Three tracks of tone with two gaps; `seconds` of music in each.
    QString makeWav(const QString& name, int musicMs = 4000) {
        // The length is in milliseconds for each track: the default gives 3 x 4000 + 2 x 2500 =
        // 17000 ms, and 6000 gives 23000 ms. Tests with two files use different lengths so that
        // their tables differ.
        const QString path = work.path() + QLatin1Char('/') + name;
        // An ASSERT cannot stand in a function that returns a value, so a failed write is only
        // recorded and the path is returned all the same.
        EXPECT_TRUE(writeWav(path,
                             synthesize({{Segment::Music, musicMs, 0.5, 330},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, musicMs, 0.4, 220},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, musicMs, 0.5, 440}},
                                        44100, 2),
                             44100, 2));
        return path;
    }
    void open(const QString& path) {
        // Both answers are queued before the click, because the dialogs it raises take theirs from
        // the queues. The yes is for the question asked before a listed side is replaced.
        sh.fileAnswers.enqueue(path);
        sh.yesNoAnswers.enqueue(true);
        app->windows().frmTrackListing().mnuOpen_Click();
    }
    // A message ends the wait as well, so a failed load does not use up the whole minute. True
    // therefore does not prove that rows came: callers check the messages or the count next. Rows
    // or messages left from an earlier load end it at once.
    bool waitForRows() {
        return QTest::qWaitFor([&] { return table().count() > 0 || !sh.messages.isEmpty(); },
                               60000);
    }
    /// Starts the load of `wav` fed through a pipe of the same name (so the same titles) that
    /// stalls after its first bytes, and waits until the load is under way.
    std::unique_ptr<PipeFeeder> openStalled(const QString& wav) {
        const QString pipe = work.path() + QStringLiteral("/piped/") + QFileInfo(wav).fileName();
        auto feeder =
            std::make_unique<PipeFeeder>(QFile::encodeName(pipe).toStdString(), bytesOf(wav));
        EXPECT_TRUE(feeder->made());
        // 200 * 1024 is 204800 bytes, while the shortest sound made here has 17 x 44100 x 2 =
        // 1499400 sample values, so the load cannot reach its end before release().
        feeder->start(200 * 1024);
        open(pipe);
        // Both are needed: the writer has reached its stall, and the window has shown the load.
        // The wait handles events, without which the pop-up could not appear.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return feeder->holding() && popup().isVisible(); }, 30000));
        EXPECT_TRUE(engine().IsBusy());
        EXPECT_EQ(table().count(), 0);
        // The caller owns the feeder and must keep it while the load is to stay stalled.
        return feeder;
    }
};

TEST(SoundFileChooser, FilterEndsWithAllFiles) {
    EXPECT_TRUE(SoundFileFilter().endsWith(QStringLiteral("|All files (*)|*")));
    EXPECT_TRUE(SoundFileFilter().startsWith(QStringLiteral("Supported sound formats (")));
    // The bar-separated pairs of name and pattern become Qt's form, with ";;" between entries and
    // the separate pattern dropped: "|All files (*)|*" turns into ";;All files (*)".
    EXPECT_TRUE(toQtFileFilter(SoundFileFilter()).endsWith(QStringLiteral(";;All files (*)")));
}

// Three loads in a row: a good one puts rows and lines in place, a failing one must take them
// away, and a good one of another length must list as if the first two had not been.
TEST_F(LoadFlowTest, FailedLoadLeavesNothingAndTheNextListingIsTheTools) {
    const QString first = makeWav(QStringLiteral("First.wav"));
    open(first);
    ASSERT_TRUE(waitForRows());
    ASSERT_EQ(table().count(), 3);
    // Without lines here, the check for none after the failure would prove nothing.
    ASSERT_FALSE(engine().waveformView().lines().empty());

    // A WAV header without samples opens but decodes to nothing.
    const unsigned char emptyWav[] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                      'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                      2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                      0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    const QString empty = work.path() + QStringLiteral("/No data.wav");
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(emptyWav), sizeof emptyWav);
    // Closing writes out what QFile still buffers, before the application opens the file.
    f.close();
    open(empty);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sh.messages.isEmpty(); }, 30000));
    // Events that come late, such as a second message or stray rows, get time to show before the
    // counts are checked.
    QTest::qWait(300);
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text,
              QStringLiteral("Cannot complete the operation due to the following error: 8\n"
                             "This file holds no sound that can be read."));
    EXPECT_EQ(table().count(), 0);
    EXPECT_TRUE(engine().waveformView().lines().empty());
    EXPECT_EQ(engine().DurationMs(), 0);
    EXPECT_EQ(statusText(), EditorStatus::Idle);

    const QString next = makeWav(QStringLiteral("Next.wav"), 5000);
    open(next);
    // waitForRows() would return at once here, since the failure's message is still in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table().count() > 0; }, 30000));
    const ToolRun tool = runTool({next});
    EXPECT_EQ(tool.exitCode, 0);
    EXPECT_EQ(tableText(table()), tool.out);
    EXPECT_EQ(engine().waveformView().lines().size(), 4u);
}

// The spaces and the accented letter in the name must come through whole, both in the window's
// message and in the tool's UTF-8 error output.
TEST_F(LoadFlowTest, RefusedFileNamesThePathTheCodeAndTheReason) {
    const QString path = work.path() + QStringLiteral("/not really sound é.flac");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("This is a text file with a sound file's name.\n");
    f.close();
    open(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sh.messages.isEmpty(); }, 30000));
    QTest::qWait(300);
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text, QStringLiteral("Cannot load file ") + path +
                                       QStringLiteral(" due to error 5\n"
                                                      "This file is not a sound file."));
    EXPECT_EQ(table().count(), 0);
    EXPECT_EQ(engine().DurationMs(), 0);

    // The command line gives the same reason after the code.
    const ToolRun tool = runTool({path});
    // A run that never finished would show -1 here, so 3 also proves that the tool ended by
    // itself.
    EXPECT_EQ(tool.exitCode, 3);
    EXPECT_TRUE(tool.out.isEmpty());
    // The window puts the reason on a second line; the tool keeps it on the same line after a
    // colon and ends with a newline.
    EXPECT_EQ(tool.err, QStringLiteral("Cannot load file ") + path +
                            QStringLiteral(" due to error 5: This file is not a sound file.\n"));
}

TEST(SplitToolRace, FailedLoadNeverPrintsATable) {
    QTemporaryDir dir;
    const unsigned char emptyWav[] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                      'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                      2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                      0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    const QString path = dir.filePath(QStringLiteral("nodata.wav"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(emptyWav), sizeof emptyWav);
    f.close();
    // The failure and the detection's answer race; each run must end the same.
    for (int i = 0; i < 10; ++i) {
        const ToolRun tool = runTool({path});
        EXPECT_EQ(tool.exitCode, 3) << i;
        EXPECT_TRUE(tool.out.isEmpty()) << tool.out.toStdString();
        EXPECT_EQ(tool.err,
                  QStringLiteral("Cannot complete the operation due to the following error: 8: "
                                 "This file holds no sound that can be read.\n"));
    }
}

// The second open finds no file queued, so it is cancelled while the first load hangs in its pipe.
// The shared state is checked during the stall, the listing after it.
TEST_F(LoadFlowTest, CancellingASecondOpenLeavesTheRunningLoadAlone) {
    const QString wav = makeWav(QStringLiteral("Side A.wav"));
    auto feeder = openStalled(wav);
    // A copy, not a reference, so that later changes to the shared state show against it.
    const SharedState before = state();

    app->windows().frmTrackListing().mnuOpen_Click(); // no file answer: the dialog is cancelled
    EXPECT_TRUE(engine().IsBusy());
    EXPECT_EQ(state().SoundFilePath, before.SoundFilePath);
    // The base name comes from the file name: "Side A.wav" gives "Side A_".
    EXPECT_EQ(state().TrackBaseName, QStringLiteral("Side A_"));

    feeder->release();
    ASSERT_TRUE(waitForRows());
    // waitForRows() also ends on a message, so this tells a listing from a failure. value(0)
    // answers an empty entry when the list is empty.
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    const ToolRun tool = runTool({wav});
    // The application read the pipe and the tool the plain file; the same bytes and the same file
    // name must give the same table, titles included.
    EXPECT_EQ(tableText(table()), tool.out);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup().isVisible(); }, 2000));
}

TEST_F(LoadFlowTest, ACancelledEqualSplitOpenKeepsTheRunningLoadASilenceListing) {
    const QString wav = makeWav(QStringLiteral("Side B.wav"));
    auto feeder = openStalled(wav);

    frmTracks& tracks = app->windows().frmTracks();
    // A setting other than the running load's: if the cancelled command left its mode behind, the
    // stalled load would end in equal parts instead of tracks found by silence.
    tracks.Slider1->setValue(5);
    tracks.CommandOK_Click(); // no file answer: the dialog is cancelled
    EXPECT_TRUE(engine().IsBusy());
    EXPECT_EQ(state().EqualSplitMode, FlagClear);

    feeder->release();
    ASSERT_TRUE(waitForRows());
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    QTest::qWait(300); // the reload after the load
    EXPECT_EQ(tableText(table()), runTool({wav}).out);
}

TEST_F(LoadFlowTest, ASecondOpenStopsTheRunningLoadBeforeTheNewOne) {
    const QString slow = makeWav(QStringLiteral("Slow.wav"));
    auto feeder = openStalled(slow);
    const QString other = makeWav(QStringLiteral("Other.wav"), 6000);

    open(other);
    EXPECT_EQ(state().SoundFilePath, other);
    // The stalled job gives up inside its read; the new load runs while the writer still
    // stalls.
    ASSERT_TRUE(waitForRows());
    // The writer has not moved on, which proves that the new load did not wait for the old one's
    // data.
    EXPECT_TRUE(feeder->holding());
    feeder->release();
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    EXPECT_EQ(engine().loadedSound()->path, other);
    EXPECT_EQ(tableText(table()), runTool({other}).out);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup().isVisible(); }, 2000));
    // Released only now, the old job may still end late; the table is compared again afterwards to
    // show that it added or replaced nothing.
    QTest::qWait(300);
    EXPECT_EQ(tableText(table()), runTool({other}).out);
    EXPECT_EQ(statusText(), EditorStatus::Idle);
}

// Escape in three situations: during a stalled load, sent to each of two windows; after loading
// while the detection still runs; and with nothing running.
TEST_F(LoadFlowTest, EscapeStopsALoadAtOnce) {
    const QString wav = makeWav(QStringLiteral("Long.wav"));
    for (const char* where : {"pop-up", "main window"}) {
        SCOPED_TRACE(where);
        // The first round leaves this flag set, so without clearing it the second round's check
        // would pass whether or not Escape set it.
        state().CancelRequested = FlagClear;
        auto feeder = openStalled(wav);
        // The text is compared as a string, since comparing the pointers would not compare the
        // words. The casts give both branches one type.
        QWidget* target = std::string(where) == "pop-up"
                              ? static_cast<QWidget*>(&popup())
                              : static_cast<QWidget*>(&app->windows().frmTrackListing());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent returns only after the window has handled the key, and it does not take
        // ownership, so the event may live on the stack.
        QCoreApplication::sendEvent(target, &escape);
        // Nothing is awaited: all of it holds as soon as the key was handled.
        EXPECT_FALSE(engine().IsBusy());
        EXPECT_EQ(engine().DurationMs(), 0);
        EXPECT_FALSE(engine().loadedSound());
        EXPECT_EQ(table().count(), 0);
        EXPECT_EQ(statusText(), EditorStatus::Idle);
        EXPECT_FALSE(popup().isVisible());
        EXPECT_EQ(state().CancelRequested, FlagSet); // an export would still be asked to stop

        feeder->release();
        feeder.reset(); // the stopped job reads on, gives up, and closes the pipe
        QTest::qWait(300);
        // The stopped job's late end must bring neither rows, nor a message, nor the pop-up back.
        EXPECT_EQ(table().count(), 0);
        EXPECT_TRUE(sh.messages.isEmpty());
        EXPECT_FALSE(popup().isVisible());
    }

    // Between LoadingDone and SilenceDetectionDone only the detection runs: Escape stops it.
    auto stopper = QObject::connect(&engine(), &ActiveSoundEditor::LoadingDone, [&](int success) {
        // The slot has no context object, so it runs directly inside the signal's emission. A
        // failed ASSERT leaves only this lambda; the test goes on.
        ASSERT_EQ(success, 1);
        ASSERT_TRUE(engine().IsBusy()); // the detection asked for with the load
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&app->windows().frmTrackListing(), &escape);
    });
    open(wav);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().IsBusy(); }, 30000));
    // Left connected, it would send Escape into the next load too, which has to finish.
    QObject::disconnect(stopper);
    QTest::qWait(300);
    EXPECT_EQ(table().count(), 0);
    // The sound itself had loaded, yet stopping the detection drops it as well.
    EXPECT_EQ(engine().DurationMs(), 0);
    EXPECT_EQ(statusText(), EditorStatus::Idle);
    EXPECT_TRUE(sh.messages.isEmpty());

    // With nothing running, Escape leaves a listing as it is.
    open(wav);
    ASSERT_TRUE(waitForRows());
    ASSERT_EQ(table().count(), 3);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&popup(), &escape);
    EXPECT_EQ(table().count(), 3);
    EXPECT_GT(engine().DurationMs(), 0);
}

} // namespace

// Five commands that would replace the side are each given up at the file choice, and after each
// one the listing, the sound and the shared state must be as before.
TEST_F(LoadFlowTest, CancellingTheChooserOrTheMergeKeepsTheListedSide) {
    const QString wav = makeWav(QStringLiteral("Side A.wav"));
    open(wav);
    ASSERT_TRUE(waitForRows());
    ASSERT_EQ(table().count(), 3);
    frmTrackListing& main = app->windows().frmTrackListing();
    // Edits that a fresh listing would not have, so a silent reload of the same file would show as
    // well.
    table().setTitle(2, QStringLiteral("Kept title"));
    table().setChecked(3, false);
    state().TargetFolder = work.path() + QLatin1Char('/');
    // The snapshots are taken after the edits, so they hold the changed title.
    const QString listed = tableText(table());
    const int length = engine().DurationMs();
    const SharedState before = state();

    const std::pair<const char*, std::function<void()>> commands[] = {
        {"open by silence", [&] { main.mnuOpen_Click(); }},
        {"equal split",
         [&] {
             main.mnuSplitSize_Click();
             app->windows().frmTracks().CommandOK_Click();
         }},
        {"given number",
         [&] {
             app->windows().frmTracks().setPurpose(frmTracks::Purpose::GivenCount);
             app->windows().frmTracks().CommandOK_Click();
         }},
        {"found by themselves", [&] { app->windows().frmTracks().startAutomaticListing(); }},
        {"merge",
         [&] {
             main.mnuMergeFiles_Click();
             app->windows().frmMerge().Button1_Click();
             // Carries out pending deleteLater() calls now, so that nothing from the merge waits
             // to be destroyed during the checks.
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         }},
    };
    for (const auto& [what, command] : commands) {
        sh.yesNoAnswers.enqueue(true); // "Yes" to the re-load question, then no file
        // The list grows over the loop, so the size is taken before each command. Exactly one more
        // question shows that the command got as far as asking, and did so once.
        const qsizetype asked = sh.questions.size();
        command();
        EXPECT_EQ(sh.questions.size(), asked + 1) << what;
        QTest::qWait(300); // anything a load would have started
        EXPECT_EQ(tableText(table()), listed) << what;
        // The tick is checked by itself, besides the table's text.
        EXPECT_FALSE(table().row(3).checked) << what;
        EXPECT_EQ(engine().DurationMs(), length) << what;
        EXPECT_FALSE(engine().waveformView().lines().empty()) << what;
        EXPECT_EQ(state().SoundFilePath, before.SoundFilePath) << what;
        EXPECT_EQ(state().TrackBaseName, before.TrackBaseName) << what;
        EXPECT_EQ(state().TargetFolder, before.TargetFolder) << what;
        EXPECT_EQ(state().MergeMode, FlagClear) << what;
        EXPECT_EQ(state().EqualSplitMode, before.EqualSplitMode) << what;
        EXPECT_TRUE(sh.messages.isEmpty()) << what;
    }

    // A file chosen after all: the side is replaced as before.
    const QString other = makeWav(QStringLiteral("Side B.wav"), 6000);
    open(other);
    // Side A's rows could meet the count alone; the base name tells that the new side has taken
    // over.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return table().count() > 0 && state().TrackBaseName == QStringLiteral("Side B_"); },
        60000));
    EXPECT_EQ(tableText(table()), runTool({other}).out);
}
