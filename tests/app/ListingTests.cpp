// From a recording on disk to the track table: the load, the silence listing, the equal split
// and the command-line tool, with real decoding.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "Fixtures.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "frmTrackListing.h"
#include "frmTracks.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace wavelot;
using namespace wavelot::testing;

// Only the last extension goes, so "a.b.ogg" keeps its inner dot and becomes "a.b_". The
// underscore is there even when the name has no extension, because the track number follows it, as
// in the title "Side A_3" listed below.
TEST(TrackBaseName, IsTheNameWithoutItsExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"Side A.mp3", "Side A_"},         {"Side A.flac", "Side A_"}, {"Side A.wv", "Side A_"},
        {"no extension", "no extension_"}, {"a.b.ogg", "a.b_"},        {"x", "x_"},
    };
    for (const auto& [name, base] : cases)
        EXPECT_EQ(trackBaseNameFor(QString::fromUtf8(name)), QString::fromUtf8(base)) << name;
}

// Text without a leading number reads as 0 rather than being refused. The one refusal here is for
// a number beyond 16 bits: 32767 passes and 32768 gives no request at all.
TEST(DetectionRequest, ReadsLeadingNumbersAndRefusesWhatDoesNotFit) {
    auto r = detectionRequestFrom(QStringLiteral(" 800"), QStringLiteral("1500"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->threshold, 800);
    r = detectionRequestFrom(QStringLiteral("12ab"), QStringLiteral("x"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->threshold, 12);
    // The length field follows the same rule as the threshold: "x" has no leading number, so the
    // request still exists and asks for a minimum of 0 ms.
    EXPECT_EQ(r->minimumLengthMs, 0);
    EXPECT_EQ(detectionRequestFrom(QStringLiteral("abc"), QStringLiteral("1500"))->threshold, 0);
    EXPECT_EQ(detectionRequestFrom(QStringLiteral("2.5"), QStringLiteral("1500"))->threshold, 2);
    EXPECT_FALSE(detectionRequestFrom(QStringLiteral("32768"), QStringLiteral("1500")));
    EXPECT_TRUE(detectionRequestFrom(QStringLiteral("32767"), QStringLiteral("1500")));
}

// Runs the whole application against generated recordings. The tests put the user's answers into
// the queues of sh before they act, and read back the messages and chooser titles it collected.
// Windows, engine and state belong to one application, so what a first open leaves behind is still
// there for a second open in the same test.
class ListingTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    TrackTable& table() { return app->windows().frmTrackListing().trackTable(); }
    ActiveSoundEditor& engine() { return app->windows().frmMain().ActiveSoundEditor1(); }

    // The file name matters as well as the sound, since the track titles are built from it. A
    // failed write is reported but does not stop the test, so the first failure listed is the one
    // to look at.
    QString makeWav(const QString& name, const std::vector<Segment>& segments, int rate = 44100,
                    int channels = 2) {
        const QString path = work.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWav(path, synthesize(segments, rate, channels), rate, channels));
        return path;
    }
    /// Opens a file through the main window's silence listing and waits for the table.
    void openForSilence(const QString& path) {
        // Both answers have to be queued before the click, because the questions are asked while
        // the command runs. A file question that finds no queued answer counts as a cancelled
        // dialog.
        sh.fileAnswers.enqueue(path);
        sh.yesNoAnswers.enqueue(true);
        app->windows().frmTrackListing().mnuOpen_Click();
        waitForTable();
    }
    // Ends on rows or on a message, so a refused file does not sit out the full 60 seconds. Rows
    // already in the table satisfy it at once. After a re-open over a listed table, wait for
    // something only the new run can produce, as the run with 20 tracks does with its count.
    void waitForTable() {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return table().count() > 0 || !sh.messages.isEmpty(); }, 60000));
    }
    // Table rows count from 1, so the loop includes count() itself, while the returned vector
    // counts from 0: row 1 is element 0.
    std::vector<std::pair<int, int>> rowTimes() {
        std::vector<std::pair<int, int>> out;
        for (int r = 1; r <= table().count(); ++r)
            out.emplace_back(table().row(r).number(TrackRow::StartMs),
                             table().row(r).number(TrackRow::EndMs));
        return out;
    }
};

// The boundary stands 1500 ms after the start of each silence. The first gap runs from 10000 to
// 13000, giving 11500, its middle. The second runs from 21000 to 23500, giving 22500, which is
// past its middle at 22250. The outer edges lie 300 ms inside the recording: 300 and 29500 - 300 =
// 29200.
TEST_F(ListingTest, SilenceListingPutsEveryBoundaryIntoItsGap) {
    const QString path = makeWav(QStringLiteral("Side A.wav"), {{Segment::Music, 10000, 0.5, 330},
                                                                {Segment::Silence, 3000},
                                                                {Segment::Music, 8000, 0.4, 220},
                                                                {Segment::Silence, 2500},
                                                                {Segment::Music, 6000, 0.5, 440}});
    openForSilence(path);
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    EXPECT_EQ(state().SoundFilePath, path);
    EXPECT_EQ(state().TrackBaseName, QStringLiteral("Side A_"));
    ASSERT_EQ(engine().GetSilencePortionCount(), 2);
    int s0 = 0, s1 = 0, e = 0;
    // Only the starts of the silences are compared, so both calls may write their ends into the
    // same variable.
    ASSERT_TRUE(engine().GetSilencePortion(0, s0, e));
    ASSERT_TRUE(engine().GetSilencePortion(1, s1, e));
    EXPECT_NEAR(s0, 10000, 10);
    EXPECT_NEAR(s1, 21000, 10);
    // Index 2 is past the last silence. The refused call must also leave s1 as it was, because the
    // expected rows below are still computed from it.
    EXPECT_FALSE(engine().GetSilencePortion(2, s1, e));
    const int d = engine().DurationMs();
    EXPECT_EQ(d, 29500);
    EXPECT_EQ(rowTimes(), (std::vector<std::pair<int, int>>{
                              {300, s0 + 1500}, {s0 + 1500, s1 + 1500}, {s1 + 1500, d - 300}}));
    // The count is two more than the tracks: three tracks have four boundary lines, and the count
    // stands one above the lines. One track gives 3 and twenty tracks give 22 in the tests below.
    EXPECT_EQ(state().SplitLineCount, 5);
    EXPECT_EQ(state().SilencePortionCount, 2);
    EXPECT_EQ(table().row(3).text[TrackRow::Title], QStringLiteral("Side A_3"));
    EXPECT_TRUE(table().row(2).checked);

    // The command-line tool prints the very rows the window lists.
    QProcess cli;
    // The tool gets nothing but the path, so its own defaults must match the settings the window
    // starts with. A default changed in just one of the two breaks the comparison below.
    cli.start(QStringLiteral(WAVELOT_SPLIT_PATH), {path});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0);
    QString expected = TrackTable::headings().join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 1; r <= table().count(); ++r) {
        QStringList cells(table().row(r).text.begin(), table().row(r).text.end());
        expected += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    // The output is compared whole: the headings, then one line per row with tabs between the
    // cells, each ending in a newline. An extra progress line on standard output would fail here.
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()), expected);

    // A late detection result while the equal split owns the table changes nothing.
    const auto before = rowTimes();
    // The mode flag is set by hand and the handler called directly, which stands for a detection
    // that finishes after the user has turned to the equal split.
    state().EqualSplitMode = FlagSet;
    app->windows().frmMain().ActiveSoundEditor1_SilenceDetectionDone();
    EXPECT_EQ(rowTimes(), before);
}

TEST_F(ListingTest, NoSilenceGivesOneTrackAndTooHighThresholdIsRefused) {
    const QString path =
        makeWav(QStringLiteral("Live set.wav"), {{Segment::Music, 7000, 0.6, 300}}, 22050, 1);
    openForSilence(path);
    // With no silence the single track spans the whole 7000 ms less 300 ms at each end.
    EXPECT_EQ(rowTimes(), (std::vector<std::pair<int, int>>{{300, 6700}}));
    EXPECT_EQ(state().SplitLineCount, 3);

    // A threshold beyond 16 bits would find nothing: the open stops at the options.
    app->windows().frmOptions().Text1->setText(QStringLiteral("40000"));
    sh.fileAnswers.enqueue(path);
    sh.yesNoAnswers.enqueue(true);
    app->windows().frmTrackListing().mnuOpen_Click();
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text,
              QStringLiteral("The silence threshold must be a whole number from 0 to 32767."));
    // Still one title, from the first open: the threshold is checked before the file dialog
    // appears, so the queued path is not asked for. The earlier listing stays as it was.
    EXPECT_EQ(sh.chooserTitles.size(), 1);
    EXPECT_EQ(rowTimes(), (std::vector<std::pair<int, int>>{{300, 6700}}));
}

// The content decides, not the .mp3 ending. The accented letter in the name checks that the path
// reaches the message unharmed.
TEST_F(ListingTest, RefusedFileShowsItsPathAndCode) {
    const QString path = work.path() + QStringLiteral("/not really sound é.mp3");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("This is a text file with a sound file's name.\n");
    f.close();
    openForSilence(path);
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text, QStringLiteral("Cannot load file ") + path +
                                       QStringLiteral(" due to error 5\n"
                                                      "This file is not a sound file."));
    // A refused load leaves nothing half open: no rows, and a length of 0.
    EXPECT_EQ(table().count(), 0);
    EXPECT_EQ(engine().DurationMs(), 0);
}

TEST_F(ListingTest, CancellingTheDialogKeepsTheListedSide) {
    const QString path =
        makeWav(QStringLiteral("a.wav"),
                {{Segment::Music, 3000}, {Segment::Silence, 2000}, {Segment::Music, 3000}});
    openForSilence(path);
    ASSERT_EQ(table().count(), 2);
    const int duration = engine().DurationMs();
    // The yes is given and the file dialog then cancelled. The old listing may therefore not be
    // dropped on the yes alone, but only once a new file has been chosen.
    sh.yesNoAnswers.enqueue(true); // no file answer: the dialog is cancelled
    app->windows().frmTrackListing().mnuOpen_Click();
    EXPECT_EQ(table().count(), 2);
    EXPECT_EQ(engine().DurationMs(), duration);
    EXPECT_EQ(state().SoundFilePath, path);
    EXPECT_EQ(sh.chooserTitles.last(), QStringLiteral("Load an audio file"));
    EXPECT_EQ(sh.chooserFilters.last(), SoundFileFilter());
}

// The track length is the whole division, 10001 / 3 = 3333, and the remainder is left off the end.
// The last track ends at 3 * 3333 - 300 = 9699, not at 10001 - 300 = 9701.
TEST_F(ListingTest, EqualSplitCutsTheLengthAndKeepsItsModeSet) {
    // 10001 ms at 8000 Hz.
    const QString path =
        makeWav(QStringLiteral("Tape.wav"), {{Segment::Tone, 10001, 0.3, 440}}, 8000, 1);
    frmTracks& dialog = app->windows().frmTracks();
    dialog.Slider1->setValue(3);
    // This first run needs no yes, as nothing is listed yet. The second run, over a listed table,
    // queues one as well.
    sh.fileAnswers.enqueue(path);
    dialog.CommandOK_Click();
    waitForTable();
    ASSERT_TRUE(sh.messages.isEmpty());
    EXPECT_EQ(engine().DurationMs(), 10001);
    EXPECT_EQ(rowTimes(),
              (std::vector<std::pair<int, int>>{{300, 3333}, {3333, 6666}, {6666, 9699}}));
    EXPECT_EQ(state().EqualTrackLengthMs, 3333);
    EXPECT_EQ(state().SplitLineCount, 5);
    EXPECT_EQ(state().EqualSplitMode, FlagSet);
    EXPECT_FALSE(dialog.isVisible());

    dialog.Slider1->setValue(20);
    sh.yesNoAnswers.enqueue(true);
    sh.fileAnswers.enqueue(path);
    dialog.CommandOK_Click();
    // waitForTable() would return at once on the three rows of the first run, so this waits for
    // the new count.
    EXPECT_TRUE(QTest::qWaitFor([&] { return table().count() == 20; }, 30000));
    ASSERT_EQ(table().count(), 20);
    EXPECT_EQ(state().SplitLineCount, 22);
    EXPECT_EQ(engine().waveformView().lines().size(), 21u);
    // 10001 / 20 is cut to 500, so the last track ends at 9700.
    EXPECT_EQ(table().row(20).number(TrackRow::EndMs), 20 * 500 - 300);

    // The command-line tool agrees.
    QProcess cli;
    cli.start(QStringLiteral(WAVELOT_SPLIT_PATH),
              {QStringLiteral("--equal"), QStringLiteral("3"), path});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 4);
    // Index 0 holds the headings, so index 3 is the third track. The times show minutes, seconds
    // and hundredths, rounded: 3033 ms is 00:03:03, 6666 ms is 00:06:67 and 9699 ms is 00:09:70.
    EXPECT_EQ(lines[3], QStringLiteral("Tape_3\t00:03:03\t00:06:67\t00:09:70\t6666\t9699\t3033"));
}

// Three tracks need two boundaries, and the recording offers three pauses. The two long ones must
// win over the 700 ms pause at 20500, which lies inside the second track.
TEST_F(ListingTest, GivenNumberOfTracksIsFoundFromTheFileMenu) {
    // Three tracks, the second with a deep pause shorter than the gaps.
    const QString path =
        makeWav(QStringLiteral("Side.wav"), {{Segment::Music, 12000},
                                             {Segment::Silence, 2500}, // 12000 - 14500
                                             {Segment::Music, 6000},
                                             {Segment::Silence, 700},
                                             {Segment::Music, 6000},
                                             {Segment::Silence, 2000}, // 27200 - 29200
                                             {Segment::Music, 10000}});
    frmTrackListing& main = app->windows().frmTrackListing();
    QAction* command = nullptr;
    QAction* equal = nullptr;
    // The entries are found by caption, so rewording one in the menu means changing it here too.
    // The check after the loop stops the test before a null pointer is used.
    for (QAction* a : main.mnuFile->actions()) {
        // The entries' captions as shown, without the "&" of their Alt keys.
        const QString caption = QString(a->text()).remove(QLatin1Char('&'));
        if (caption == QStringLiteral("Open File, Find a Given Number of Tracks, then List"))
            command = a;
        if (caption == QStringLiteral("Open File, Analyze via Equal Duration Tracks, then List"))
            equal = a;
    }
    ASSERT_TRUE(command && equal);
    // Right under the equal split.
    const QList<QAction*> actions = main.mnuFile->actions();
    EXPECT_EQ(actions.indexOf(command), actions.indexOf(equal) + 1);
    app->windows().frmOptions().selectSplitPlacement(SplitPlacement::Middle);

    // The command returns with the dialog still open, which lets the test move the slider and
    // press OK itself. The file question comes only after OK.
    command->trigger();
    frmTracks& dialog = app->windows().frmTracks();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Number of tracks on the recording:"));
    dialog.Slider1->setValue(3);
    sh.fileAnswers.enqueue(path);
    QTest::mouseClick(dialog.CommandOK, Qt::LeftButton);
    waitForTable();
    EXPECT_TRUE(sh.messages.isEmpty());
    const std::vector<std::pair<int, int>> rows = rowTimes();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_GT(rows[0].second, 12000);
    EXPECT_LT(rows[0].second, 14500);
    EXPECT_GT(rows[1].second, 27200);
    EXPECT_LT(rows[1].second, 29200);
    EXPECT_EQ(rows[2].second, engine().DurationMs() - 300);
    // Four lines for three tracks: the two outer edges and the two gaps.
    EXPECT_EQ(engine().waveformView().lines().size(), 4u);
    EXPECT_EQ(table().row(2).text[0], QStringLiteral("Side_2"));

    // Five asked for: the three there are, and a message that says so.
    dialog.Slider1->setValue(5);
    // This run starts over a listed table, so a yes is queued beside the path.
    sh.yesNoAnswers.enqueue(true);
    sh.fileAnswers.enqueue(path);
    command->trigger();
    QTest::mouseClick(dialog.CommandOK, Qt::LeftButton);
    // Waits for the message rather than for rows, because the three rows of the first run are
    // already there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sh.messages.isEmpty(); }, 30000));
    // Five tracks would need four boundaries. With three pauses in the whole recording, the 700 ms
    // one now counts too and four tracks come out; the message names both numbers.
    EXPECT_EQ(sh.messages[0].text, trackCountShortfallMessage(5, 4, engine().DurationMs()));
    EXPECT_EQ(table().count(), 4); // the deep pause is the best of what is left

    // The equal split afterwards is an equal split again.
    equal->trigger();
    // Both commands share one dialog, so each has to set the dialog's purpose anew when it opens
    // it. Otherwise the equal split would keep the wording and range of the command before it.
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Number of equal sized tracks:"));
}

// "Open File, Find the Tracks by Themselves, then List": no dialog and no setting; the lead-in
// and the run-out are listed as the silence listing lists them, unticked, the lines stand in
// the middle of each gap, and the editor's status line says which threshold was chosen.
TEST_F(ListingTest, TracksFoundByThemselvesFromTheFileMenu) {
    const QString path = makeWav(QStringLiteral("Needle drop.wav"),
                                 {{Segment::Silence, 1200},   // the needle-drop lead-in
                                  {Segment::Music, 9000},     //  1200 - 10200
                                  {Segment::Silence, 2400},   // 10200 - 12600
                                  {Segment::Music, 8000},     // 12600 - 20600
                                  {Segment::Silence, 3500}}); // the run-out groove
    frmTrackListing& main = app->windows().frmTrackListing();
    const QList<QAction*> actions = main.mnuFile->actions();
    // Gives the position in the menu rather than the action, since the order of the entries is
    // checked too, and -1 when no caption matches.
    auto find = [&](const char* text) {
        for (int i = 0; i < actions.size(); ++i)
            if (QString(actions[i]->text()).remove(QLatin1Char('&')) == QLatin1String(text))
                return i;
        return -1;
    };
    const int automatic = find("Open File, Find the Tracks by Themselves, then List");
    ASSERT_GE(automatic, 0);
    EXPECT_EQ(automatic, find("Open File, Find a Given Number of Tracks, then List") + 1);

    sh.fileAnswers.enqueue(path);
    // Only a path was queued: this command goes straight to the file dialog without showing the
    // track dialog.
    actions[automatic]->trigger();
    EXPECT_FALSE(app->windows().frmTracks().isVisible());
    waitForTable();
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    const std::vector<std::pair<int, int>> rows = rowTimes();
    ASSERT_EQ(rows.size(), 4u);
    // Worked from the segments: 1200 / 3 = 400; (10200 + 12600) / 2 = 11400; 20600 + 3500 * 2 / 3
    // = 22933. The 60 ms allow for where detection places the edges of each silence.
    EXPECT_NEAR(rows[0].second, 400, 60);   // a third into the lead-in
    EXPECT_NEAR(rows[1].second, 11400, 60); // the middle of the gap
    EXPECT_NEAR(rows[2].second, 22933, 60); // two thirds into the run-out
    EXPECT_EQ(rows[3].second, engine().DurationMs() - 300);
    const bool ticks[] = {false, true, true, false};
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(table().row(r).checked, ticks[r - 1]) << "row " << r;
    const QLabel* status = app->windows().frmMain().StatusText;
    // Only the fixed part is compared, because the chosen threshold that follows it depends on the
    // recording.
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Status: Idle. Threshold chosen: ")))
        << status->text().toStdString();
    EXPECT_TRUE(status->toolTip().contains(QStringLiteral("enter it in Config")))
        << status->toolTip().toStdString();

    // The same recording by silence, with silences from a second on: the lead rows are
    // unticked there too.
    app->windows().frmOptions().Combo2->setCurrentText(QStringLiteral("1000"));
    sh.yesNoAnswers.enqueue(true);
    openForSilence(path);
    // The lead-in of 1200 ms is longer than the 1000 ms now asked for, so it counts as a silence
    // and gets a row of its own, as does the run-out.
    ASSERT_EQ(table().count(), 4);
    EXPECT_FALSE(table().row(1).checked);
    EXPECT_TRUE(table().row(2).checked);
    EXPECT_TRUE(table().row(3).checked);
    EXPECT_FALSE(table().row(4).checked);
}

// The given-number dialog counts up to 99 tracks (an hour-long side holds more than 20); the
// equal split keeps its 2 to 20.
TEST_F(ListingTest, GivenNumberTakesUpTo99AndTheEqualSplitUpTo20) {
    frmTracks& dialog = app->windows().frmTracks();
    dialog.setPurpose(frmTracks::Purpose::GivenCount);
    EXPECT_EQ(dialog.Slider1->minimum(), 2);
    EXPECT_EQ(dialog.Slider1->maximum(), 99);
    dialog.Slider1->setValue(99);
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("99"));
    // The slider still holds 99, which the smaller range does not allow. The value must come down
    // to 20 and the text must follow, or the dialog would show a number it cannot use.
    dialog.setPurpose(frmTracks::Purpose::EqualTracks);
    EXPECT_EQ(dialog.Slider1->maximum(), 20);
    EXPECT_EQ(dialog.Slider1->value(), 20);
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("20"));
}

TEST_F(ListingTest, EditorOpensZoomedAndZoomCommandsCountSteps) {
    const QString path =
        makeWav(QStringLiteral("b.wav"),
                {{Segment::Music, 32000}, {Segment::Silence, 2000}, {Segment::Music, 30000}});
    openForSilence(path);
    ASSERT_EQ(table().count(), 2);
    frmMain& editor = app->windows().frmMain();
    WaveformView& view = engine().waveformView();
    const double d = engine().DurationMs();
    // Opened twice, since the second opening must show the same stretch as the first. ZoomLevel is
    // 0 although only 1/64 of the sound is in view: it counts the zoom steps taken, not the width
    // shown.
    for (int i = 0; i < 2; ++i) {
        app->windows().frmTrackListing().Button3_Click();
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(state().ZoomLevel, 0);
        EXPECT_NEAR(view.viewEndMs() - view.viewStartMs(), d / 64, 1.0);
    }
    editor.Button14_Click();
    EXPECT_DOUBLE_EQ(view.viewEndMs() - view.viewStartMs(), d);
    for (int i = 0; i < 5; ++i)
        editor.Button6_Click();
    EXPECT_EQ(state().ZoomLevel, 5);
    EXPECT_NEAR(view.viewEndMs() - view.viewStartMs(), d / 64, 1.0);
    // Zooming out goes from level 2 straight to 0, the whole sound, and a further press stays
    // there.
    const int expectedLevels[] = {4, 3, 2, 0, 0};
    for (int level : expectedLevels) {
        editor.Button8_Click();
        EXPECT_EQ(state().ZoomLevel, level);
    }
    EXPECT_DOUBLE_EQ(view.viewEndMs() - view.viewStartMs(), d);

    // "Hide Me" with nothing moved keeps the listing and hides the editor.
    const auto before = rowTimes();
    editor.Button7_Click();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(rowTimes(), before);
}

// Exit code 2 means bad usage and 3 a file that does not load. Every path here is missing, yet the
// bad arguments still give 2, so they are checked before the file is touched. The tool is stricter
// than the options window: "abc" as a threshold is refused here, where the window's field reads it
// as 0.
TEST(SplitTool, RefusesBadUsageAndUnloadableFiles) {
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* stderrHas;
    };
    const QString missing = QStringLiteral("/nonexistent folder/Side B.mp3");
    const Case cases[] = {
        {{}, 2, "usage: wavelot-split"},
        {{QStringLiteral("--equal"), QStringLiteral("1"), missing}, 2, "--equal"},
        {{QStringLiteral("--equal"), QStringLiteral("21"), missing}, 2, "--equal"},
        {{QStringLiteral("--threshold"), QStringLiteral("32768"), missing}, 2, "--threshold"},
        {{QStringLiteral("--threshold"), QStringLiteral("abc"), missing}, 2, "--threshold"},
        {{QStringLiteral("--bogus"), missing}, 2, "unexpected argument"},
        {{QStringLiteral("--auto"), QStringLiteral("--threshold"), QStringLiteral("800"), missing},
         2,
         "--auto needs no setting"},
        {{QStringLiteral("--auto"), QStringLiteral("--tracks"), QStringLiteral("3"), missing},
         2,
         "--auto needs no setting"},
        {{missing},
         3,
         "Cannot load file /nonexistent folder/Side B.mp3 due to error 2: There is no file by "
         "this name.\n"},
    };
    for (const Case& c : cases) {
        QProcess cli;
        cli.start(QStringLiteral(WAVELOT_SPLIT_PATH), c.arguments);
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(
            QString::fromUtf8(cli.readAllStandardError()).contains(QLatin1String(c.stderrHas)))
            << c.arguments.join(' ').toStdString();
        // Complaints go to standard error only, so a script that reads the table from standard
        // output gets nothing at all on failure.
        EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
    }
}
