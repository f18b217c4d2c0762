// A listing saved as a cue sheet and opened again, through the windows (the File menu's two
// commands, the scripted shell and save dialog) and through wavelot-split --write-cue and
// --cue: the same rows, titles and split lines to the frame, and the same sheet when written
// again.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "CueCommands.h"
#include "CueTestSupport.h"
#include "Fixtures.h"
#include "SharedState.h"
#include "TrackTable.h"
#include "WaveformView.h"
#include "frmMain.h"
#include "frmTrackListing.h"
#include "frmWAV_Export.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

/// One frame of 1/75 s, in ms, rounded up.
constexpr int FrameMs = 14;

// One listed track, in the shape that both the window's table and the program's printed table are
// turned into, so that expectSameToTheFrame can compare either.
struct Row {
    QString title;
    int startMs = 0;
    int endMs = 0;
};

std::vector<Row> rowsOf(const TrackTable& table) {
    std::vector<Row> rows;
    // Table rows are numbered from 1, so the loop runs up to and including count(); the vector
    // that comes back is numbered from 0.
    for (int r = 1; r <= table.count(); ++r)
        rows.push_back({table.row(r).text[TrackRow::Title], table.row(r).number(TrackRow::StartMs),
                        table.row(r).number(TrackRow::EndMs)});
    return rows;
}

/// Rows read back from a sheet: the same titles, each time at most one frame earlier.
void expectSameToTheFrame(const std::vector<Row>& back, const std::vector<Row>& original) {
    // The sizes must agree before original[i] is read below. A failed ASSERT leaves this helper
    // but not the test that called it.
    ASSERT_EQ(back.size(), original.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(back[i].title, original[i].title);
        // The check is one-sided because a sheet's times are rounded down to frames. A start of
        // 300 ms is 22.5 frames and is written as 00:00:22; frame 22 is 293.3 ms and reads back as
        // 294 ms, 6 ms early. One frame is 13.3 ms, so in whole ms the difference is 0 to 13,
        // which the strict comparison with 14 lets through.
        EXPECT_LE(back[i].startMs, original[i].startMs);
        EXPECT_GT(back[i].startMs, original[i].startMs - FrameMs);
        EXPECT_LE(back[i].endMs, original[i].endMs);
        EXPECT_GT(back[i].endMs, original[i].endMs - FrameMs);
    }
}

/// Three tracks of music with gaps, at the CD rate.
QString makeSide(const QString& path) {
    // EXPECT and not ASSERT, since gtest's fatal checks can stand only in functions that return
    // void. The parts add up to 16500 ms of sound.
    EXPECT_TRUE(writeWav(path,
                         synthesize({{Segment::Music, 4000, 0.5, 330},
                                     {Segment::Silence, 2500},
                                     {Segment::Music, 3500, 0.4, 220},
                                     {Segment::Silence, 2500},
                                     {Segment::Music, 4000, 0.5, 440}},
                                    44100, 2),
                         44100, 2));
    return path;
}

// Starts the program before each test and reaches its windows through `app`. Answers to dialogs
// are queued in `sh` before the command that asks for them, and what the dialogs showed is read
// from `sh` afterwards.
class CueWindowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    // Looked up anew on each call: a test may end the program and start it again, and a reference
    // kept from before would then point at a destroyed window.
    TrackTable& table() { return app->windows().frmTrackListing().trackTable(); }
    ActiveSoundEditor& engine() { return app->windows().frmMain().ActiveSoundEditor1(); }
    /// The File menu's entry of that caption (without its "&").
    QAction* menuEntry(const QString& caption) {
        for (QAction* a : app->windows().frmTrackListing().mnuFile->actions())
            if (QString(a->text()).remove(QLatin1Char('&')) == caption)
                return a;
        return nullptr;
    }
    bool waitForRows() {
        // A message ends the wait as well as a finished listing, so that a failed load does not
        // use up the whole minute. True therefore doesn't mean that rows are there: callers check
        // sh.messages too, and a message left from earlier makes this return at once.
        return QTest::qWaitFor(
            [&] { return (table().count() > 0 && !engine().IsBusy()) || !sh.messages.isEmpty(); },
            60000);
    }
    std::vector<int> lines() {
        // Lines are numbered from 1 and SplitLineCount is one more than the last number: three
        // tracks with gaps in this recording have four lines, so the count is 5.
        std::vector<int> out;
        for (int k = 1; k < state().SplitLineCount; ++k)
            out.push_back(engine().waveformView().LinePosition(k));
        return out;
    }
    void openCueSheet(const QString& sheet) {
        // The answer must be queued first, because the file chooser is asked for while trigger()
        // runs. This doesn't wait for the load; the caller does that.
        sh.fileAnswers.enqueue(sheet);
        QAction* open = menuEntry(QStringLiteral("Open Cue Sheet, then List"));
        ASSERT_TRUE(open);
        open->trigger();
    }
};

TEST_F(CueWindowTest, SavedSheetOpensAgainAsTheSameListing) {
    const QString recording = makeSide(work.filePath(QStringLiteral("Side A.wav")));
    sh.fileAnswers.enqueue(recording);
    app->windows().frmTrackListing().mnuOpen_Click();
    ASSERT_TRUE(waitForRows());
    ASSERT_TRUE(sh.messages.isEmpty());
    ASSERT_EQ(table().count(), 3);
    // Letters beyond ASCII and curly quotes must come back unchanged. Straight quotes would not do
    // here, as the writer turns them into apostrophes. Row 2 keeps the title the program gave it.
    table().setTitle(1, QStringLiteral("Prélude"));
    table().setTitle(3, QStringLiteral("Coda “fin”"));
    const std::vector<Row> original = rowsOf(table());
    const std::vector<int> originalLines = lines();
    const int16_t originalLineCount = state().SplitLineCount;
    ASSERT_EQ(originalLines.size(), 4u);
    // A last track that ran to the end of the recording would need no end in the sheet. This one
    // stops earlier, so its end has to be saved and read back too.
    ASSERT_LT(original.back().endMs, engine().DurationMs()); // the closing line before the end

    // The entries sit where they belong in the File menu.
    const QList<QAction*> actions = app->windows().frmTrackListing().mnuFile->actions();
    QAction* save = menuEntry(QStringLiteral("Save Split Points as Cue Sheet"));
    ASSERT_TRUE(save);
    EXPECT_EQ(actions.indexOf(save),
              actions.indexOf(menuEntry(QStringLiteral("Save Tracks as WAV"))) + 1);
    const int openCue =
        int(actions.indexOf(menuEntry(QStringLiteral("Open Cue Sheet, then List"))));
    EXPECT_EQ(openCue, actions.indexOf(menuEntry(
                           QStringLiteral("Open File, Find the Tracks by Themselves, then List"))) +
                           1);
    EXPECT_LT(openCue, actions.indexOf(menuEntry(QStringLiteral("Open/ Select Tracks to Merge"))));

    // Cancelled: nothing written.
    save->trigger();
    // No answer was queued, which the scripted dialog takes as Cancel, yet it still records the
    // path, title and filter it was offered.
    ASSERT_EQ(sh.saveInitialPaths.size(), 1);
    const QString sheet = work.filePath(QStringLiteral("Side A.cue"));
    EXPECT_EQ(sh.saveInitialPaths[0], sheet); // beside the recording, named like it
    EXPECT_EQ(sh.saveTitles[0], QStringLiteral("Save Split Points as Cue Sheet"));
    EXPECT_TRUE(sh.saveFilters[0].contains(QStringLiteral("*.cue")));
    EXPECT_FALSE(QFileInfo::exists(sheet));

    // The artist typed in the WAV Save dialog is the sheet's performer.
    app->windows().frmWAV_Export().txtArtist->setText(QStringLiteral("Band"));
    sh.saveAnswers.enqueue(sheet);
    save->trigger();
    // The raw bytes are compared, so the checks below also hold the CRLF line ends and the UTF-8
    // encoding in place.
    const QByteArray written = fileBytes(sheet);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(written.startsWith("PERFORMER \"Band\"\r\n"));
    EXPECT_TRUE(written.contains("FILE \"Side A.wav\" WAVE\r\n"));
    EXPECT_TRUE(written.contains("TITLE \"Prélude\"\r\n"));
    EXPECT_TRUE(written.contains("TITLE \"Side A_2\"\r\n"));
    EXPECT_TRUE(sh.warnings.isEmpty());

    // A new start of the program, and the sheet opened.
    app.reset();
    // The rows and lines kept above are copies and outlive the first run. `save` and `actions`
    // point into the menu of the program that was just ended and must not be used from here on, so
    // the entry is looked up again further down.
    start();
    openCueSheet(sheet);
    // The load runs on the engine's worker: the command has returned while it works.
    EXPECT_TRUE(engine().IsBusy());
    EXPECT_EQ(table().count(), 0);
    ASSERT_TRUE(waitForRows());
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages[0].text.toStdString();
    // The sheet holds just "Side A.wav"; the full path comes from looking for it in the sheet's
    // own folder.
    EXPECT_EQ(state().SoundFilePath, recording);
    expectSameToTheFrame(rowsOf(table()), original);
    EXPECT_EQ(state().SplitLineCount, originalLineCount);
    const std::vector<int> back = lines();
    ASSERT_EQ(back.size(), originalLines.size());
    for (std::size_t k = 0; k < back.size(); ++k) {
        EXPECT_LE(back[k], originalLines[k]) << k;
        EXPECT_GT(back[k], originalLines[k] - FrameMs) << k;
    }
    // No detection or split came after: the rows stay the sheet's.
    QTest::qWait(500);
    expectSameToTheFrame(rowsOf(table()), original);

    // Saved again, with the same artist: the very same sheet.
    app->windows().frmWAV_Export().txtArtist->setText(QStringLiteral("Band"));
    const QString again = work.filePath(QStringLiteral("again.cue"));
    sh.saveAnswers.enqueue(again);
    menuEntry(QStringLiteral("Save Split Points as Cue Sheet"))->trigger();
    // The bytes can be equal because a time read back falls in the frame it was read from: frame
    // 22 gives 294 ms, and 294 * 75 / 1000 rounds down to 22 again.
    EXPECT_EQ(fileBytes(again), written);
}

TEST_F(CueWindowTest, ARefusedSheetChangesNothing) {
    const QString recording = makeSide(work.filePath(QStringLiteral("Side.wav")));
    sh.fileAnswers.enqueue(recording);
    app->windows().frmTrackListing().mnuOpen_Click();
    ASSERT_TRUE(waitForRows());
    const std::vector<Row> before = rowsOf(table());
    const QString sheet = work.filePath(QStringLiteral("bad.cue"));
    // Track 2 starts at 4 s, before track 1 at 5 s. The fault shows at the second INDEX, the
    // sheet's fifth line, which the message must name.
    ASSERT_TRUE(writeBytes(sheet, "FILE \"Side.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
                                  "    INDEX 01 00:05:00\r\n  TRACK 02 AUDIO\r\n"
                                  "    INDEX 01 00:04:00\r\n"));
    sh.yesNoAnswers.enqueue(true); // re-load: yes
    openCueSheet(sheet);
    EXPECT_EQ(sh.questions.size(), 1);
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_TRUE(sh.messages[0].text.contains(QStringLiteral("line 5: times run backwards")))
        << sh.messages[0].text.toStdString();
    // The sheet is refused on its text alone, before the engine is given anything to load, so the
    // recording that was open stays.
    EXPECT_FALSE(engine().IsBusy());
    EXPECT_EQ(state().SoundFilePath, recording);
    ASSERT_EQ(rowsOf(table()).size(), before.size());

    // A sheet whose tracks start past the end of its recording: loaded, said, nothing listed.
    ASSERT_TRUE(writeBytes(sheet, "FILE \"Side.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
                                  "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
                                  "    INDEX 01 20:00:00\r\n"));
    sh.yesNoAnswers.enqueue(true);
    openCueSheet(sheet);
    // waitForRows() would return at once here, since the first message is still in the list; the
    // count of messages is waited for instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sh.messages.size() == 2; }, 60000));
    // 20:00:00 is twenty minutes, in a recording of 16.5 s. That can be judged only once the
    // length is known, so this refusal comes after the load and the earlier rows are gone.
    EXPECT_TRUE(sh.messages[1].text.contains(
        QStringLiteral("line 4: track 2 starts at 20:00:00, at or past the end")))
        << sh.messages[1].text.toStdString();
    EXPECT_EQ(table().count(), 0);

    // Nothing listed: nothing to save.
    menuEntry(QStringLiteral("Save Split Points as Cue Sheet"))->trigger();
    EXPECT_TRUE(sh.saveInitialPaths.isEmpty());
    EXPECT_EQ(sh.messages.size(), 3);
}

// An open by silence that takes the place of a cue sheet's load lists by silence alone: the
// sheet's rows are not laid under it.
TEST_F(CueWindowTest, AnOpenThatTakesThePlaceOfTheSheetsLoadListsAlone) {
    const QString recording = makeSide(work.filePath(QStringLiteral("Side.wav")));
    const QString sheet = work.filePath(QStringLiteral("Side.cue"));
    // One track at 1000 ms with its own title, so that rows from the sheet cannot be mistaken for
    // the three that silence gives.
    ASSERT_TRUE(writeBytes(sheet, "FILE \"Side.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
                                  "    TITLE \"From the sheet\"\r\n    INDEX 01 00:01:00\r\n"));
    // The second open comes once before the load has reported its start and once after it. The
    // second round begins with the first round's rows in the table, so each open then asks its
    // re-load question and needs a queued yes.
    for (const bool afterTheStart : {false, true}) {
        SCOPED_TRACE(afterTheStart);
        if (table().count() > 0)
            sh.yesNoAnswers.enqueue(true);
        // Made before the command, so the signal cannot be missed, and anew in each round, so the
        // count starts from zero.
        QSignalSpy started(&engine(), &ActiveSoundEditor::LoadingStarted);
        openCueSheet(sheet);
        ASSERT_TRUE(engine().IsBusy());
        if (afterTheStart) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 30000));
        }
        // As "Recent Files" opens it: no chooser, so no event is handled in between when the
        // table is empty (no question either).
        if (table().count() > 0)
            sh.yesNoAnswers.enqueue(true);
        app->windows().frmTrackListing().openRecording(recording);
        ASSERT_TRUE(waitForRows());
        // Gives the load that was replaced time to deliver its rows late, if it still could.
        QTest::qWait(300);
        EXPECT_TRUE(sh.messages.isEmpty());
        ASSERT_EQ(table().count(), 3);
        EXPECT_EQ(table().row(1).text[TrackRow::Title], QStringLiteral("Side_1"));
        EXPECT_EQ(table().row(1).number(TrackRow::StartMs), 300);
    }
}

// ---- the command line ----

struct Printed {
    // Stays -1 when the program did not start, ran out of time or crashed, so no such run can pass
    // for a refusal with an exit code of its own.
    int exitCode = -1;
    std::vector<Row> rows;
    QString err;
};

Printed split(const QStringList& arguments) {
    const ProgramRun r = runProgram(QStringLiteral(WAVELOT_SPLIT_PATH), arguments);
    Printed p;
    p.exitCode = r.exitCode;
    p.err = r.err;
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        if (cells.size() == TrackRow::ColumnCount)
            p.rows.push_back({cells[TrackRow::Title], cells[TrackRow::StartMs].toInt(),
                              cells[TrackRow::EndMs].toInt()});
    }
    return p;
}

TEST(CueCommandLine, WriteCueThenCueListsTheSameTracks) {
    QTemporaryDir dir;
    const QString recording = makeSide(dir.filePath(QStringLiteral("Side B.wav")));
    const QString sheet = dir.filePath(QStringLiteral("Side B.cue"));
    const Printed listed = split({QStringLiteral("--write-cue"), sheet, QStringLiteral("--album"),
                                  QStringLiteral("Blue"), QStringLiteral("--artist"),
                                  QStringLiteral("Band"), recording});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    ASSERT_EQ(listed.rows.size(), 3u);
    const QByteArray written = fileBytes(sheet);
    EXPECT_TRUE(written.startsWith("PERFORMER \"Band\"\r\nTITLE \"Blue\"\r\n"
                                   "FILE \"Side B.wav\" WAVE\r\n"))
        << written.constData();

    // No recording is given: the sheet names it, and naming both is refused, as the next test
    // shows.
    const Printed back = split({QStringLiteral("--cue"), sheet});
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    expectSameToTheFrame(back.rows, listed.rows);

    // Written again from the sheet: the same sheet.
    const QString again = dir.filePath(QStringLiteral("again.cue"));
    // Album and artist are given again so that both sheets are written with the same options and
    // can be compared byte by byte.
    ASSERT_EQ(split({QStringLiteral("--cue"), sheet, QStringLiteral("--write-cue"), again,
                     QStringLiteral("--album"), QStringLiteral("Blue"), QStringLiteral("--artist"),
                     QStringLiteral("Band")})
                  .exitCode,
              0);
    EXPECT_EQ(fileBytes(again), written);

    // A sheet that is there is kept unless --overwrite; from another folder the FILE is the
    // recording's absolute path.
    const Printed kept = split({QStringLiteral("--write-cue"), again, recording});
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_TRUE(kept.err.contains(QStringLiteral("is there already; --overwrite replaces it")));
    EXPECT_EQ(fileBytes(again), written);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sheets")));
    const QString elsewhere = dir.filePath(QStringLiteral("sheets/b.cue"));
    ASSERT_EQ(split({QStringLiteral("--write-cue"), elsewhere, recording}).exitCode, 0);
    EXPECT_TRUE(
        fileBytes(elsewhere).contains(QByteArray("FILE \"") + recording.toUtf8() + "\" WAVE\r\n"));
    const Printed fromElsewhere = split({QStringLiteral("--cue"), elsewhere});
    ASSERT_EQ(fromElsewhere.exitCode, 0) << fromElsewhere.err.toStdString();
    EXPECT_EQ(fromElsewhere.rows.size(), 3u);
    // Two equal parts instead of the three tracks found by silence: a count of 2 shows that the
    // old sheet was replaced and not kept or added to.
    ASSERT_EQ(split({QStringLiteral("--write-cue"), elsewhere, QStringLiteral("--overwrite"),
                     QStringLiteral("--equal"), QStringLiteral("2"), recording})
                  .exitCode,
              0);
    EXPECT_EQ(fileBytes(elsewhere).count("TRACK "), 2);
}

TEST(CueCommandLine, RefusalsAndTheirExitCodes) {
    QTemporaryDir dir;
    const QString recording = makeSide(dir.filePath(QStringLiteral("s.wav")));
    const QString bad = dir.filePath(QStringLiteral("bad.cue"));
    ASSERT_TRUE(writeBytes(bad, "FILE s.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n"));
    const QString gone = dir.filePath(QStringLiteral("gone.cue"));
    ASSERT_TRUE(writeBytes(gone, "FILE gone.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    // Exit code 3 goes with a sheet that was read and refused, 2 with arguments that do not fit
    // together or a target that is a folder. `says` is a part of the message, not all of it.
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--cue"), bad}, 3, "line 3: INDEX needs a time"},
        {{QStringLiteral("--cue"), gone}, 3, "line 1: the recording \"gone.wav\" is not there"},
        {{QStringLiteral("--cue"), bad, recording}, 2, "--cue names the recording"},
        {{QStringLiteral("--cue"), bad, QStringLiteral("--auto")},
         2,
         "--cue lists the sheet's tracks"},
        {{QStringLiteral("--cue")}, 2, "--cue needs the path of a cue sheet"},
        {{QStringLiteral("--artist"), QStringLiteral("X"), recording},
         2,
         "--artist is an export option: it needs --export DIR (or --write-cue SHEET)"},
        {{QStringLiteral("--write-cue"), dir.path(), QStringLiteral("--overwrite"), recording},
         2,
         "is there already (a folder)"},
    };
    for (const auto& c : cases) {
        const Printed p = split(c.args);
        EXPECT_EQ(p.exitCode, c.exitCode) << c.says;
        EXPECT_TRUE(p.rows.empty()) << c.says;
        EXPECT_TRUE(p.err.contains(QString::fromUtf8(c.says))) << p.err.toStdString();
    }
    // A sheet that cannot be written: the table is printed, the failure said, exit 4.
    const Printed unwritable = split(
        {QStringLiteral("--write-cue"), dir.filePath(QStringLiteral("no/such/x.cue")), recording});
    EXPECT_EQ(unwritable.exitCode, 4);
    // Unlike the refusals above, the listing itself succeeded, so its three rows are still printed
    // although the exit code reports a failure.
    EXPECT_EQ(unwritable.rows.size(), 3u);
    EXPECT_TRUE(unwritable.err.contains(QStringLiteral("cannot write the cue sheet")));
}

} // namespace
