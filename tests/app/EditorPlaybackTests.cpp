// The editor's split-line commands and playback, the quick guide and the preview player,
// driven through their handlers and with real mouse and key events, on a decoded recording
// (playback on the silent output: the test program runs without a sound server).
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "Fixtures.h"
#include "TrackTable.h"
#include "WaveformWidget.h"
#include "frmHelp.h"
#include "frmMain.h"
#include "frmPlayer.h"
#include "frmRemoveLine.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

/// Five tracks of 12 s with 3 s of silence between them: 72 s in all.
std::vector<Segment> fiveTracks() {
    std::vector<Segment> s;
    for (int i = 0; i < 5; ++i) {
        // Silence goes before every track but the first, so the music starts at 0, 15000, 30000,
        // 45000 and 60000 ms and the sum is 5 * 12000 + 4 * 3000 = 72000 ms.
        if (i > 0)
            s.push_back({Segment::Silence, 3000});
        s.push_back({Segment::Music, 12000, 0.5, 220.0 + 110 * i});
    }
    return s;
}

// Each test starts with the recording loaded, five rows in the table and the editor not yet shown;
// tests that need its window call openEditor() first. Changing fiveTracks() shifts the row counts,
// the 72000 ms and the literal positions used below.
class EditorTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        const QString path = work.filePath(QStringLiteral("Side.wav"));
        // synthesize() and writeWav() must be given the same rate and channel count, or the file
        // would not last the 72000 ms asserted below.
        ASSERT_TRUE(writeWav(path, synthesize(fiveTracks(), 8000, 1), 8000, 1));
        // The answer has to be queued before the menu handler runs, because the scripted chooser
        // is asked during it. No yes/no answer is needed, as nothing is listed yet.
        sh.fileAnswers.enqueue(path);
        main().mnuOpen_Click();
        // The rows arrive only while events are processed, so the test waits for all five instead
        // of counting straight after the click. A failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return table().count() == 5; }, 30000))
            << table().count();
        ASSERT_EQ(engine().DurationMs(), 72000);
        // The editor opens on the whole sound, so every line is in view.
        editor().Check1->setChecked(false);
    }
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    frmMain& editor() { return app->windows().frmMain(); }
    TrackTable& table() { return main().trackTable(); }
    ActiveSoundEditor& engine() { return editor().ActiveSoundEditor1(); }
    WaveformWidget* widget() { return editor().findChild<WaveformWidget*>(); }

    // Start and end of each row as pairs, to compare the whole table before and after a command.
    // TrackTable numbers its rows from 1 and the vector counts from 0, so rows()[2] is row 3.
    std::vector<std::pair<int, int>> rows() {
        std::vector<std::pair<int, int>> out;
        for (int r = 1; r <= table().count(); ++r)
            out.emplace_back(table().row(r).number(TrackRow::StartMs),
                             table().row(r).number(TrackRow::EndMs));
        return out;
    }
    // Goes through the main window's own button handler, then waits until the window is exposed
    // and pending events are handled, because dragLine() reads the widget's geometry. A failed
    // ASSERT here ends only this helper, not the calling test.
    void openEditor() {
        main().Button3_Click();
        ASSERT_TRUE(editor().isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor()));
        QApplication::processEvents();
    }
    /// Drags line `number` by `dx` pixels with the mouse.
    void dragLine(int number, int dx) {
        WaveformWidget* w = widget();
        const int y = w->waveArea().center().y();
        // The pixel column comes from the line's current position and the current zoom, so the
        // line must lie in the visible range. SetUp() ensures this by unticking Check1.
        const int x = w->viewGeometry().columnForMs(engine().waveformView().LinePosition(number));
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, y));
        // Moving in two steps, half way and then the full distance, gives the widget real movement
        // between press and release, as a hand would.
        QTest::mouseMove(w, QPoint(x + dx / 2, y));
        QTest::mouseMove(w, QPoint(x + dx, y));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x + dx, y));
    }
    // The engine reports 0 when stopped, 1 when playing and 2 when paused. The parameter hides the
    // fixture's state() inside this function, so the shared flags cannot be read here.
    bool waitForPlayback(int state, int timeoutMs = 3000) {
        return QTest::qWaitFor([&] { return engine().PlaybackState() == state; }, timeoutMs);
    }
};

} // namespace

TEST_F(EditorTest, DraggingALineThenHideMeMovesExactlyThatSplit) {
    const auto before = rows();
    openEditor();
    dragLine(3, 40);
    const int moved = engine().waveformView().LinePosition(3);
    // At the full view 40 pixels must stand for more than a second; this shows that the mouse
    // really caught the line before the commit is examined.
    EXPECT_GT(moved, before[2].first + 1000);
    EXPECT_EQ(rows(), before) << "nothing reaches the table before the commit";
    editor().Button7->click();
    EXPECT_FALSE(editor().isVisible());
    auto expected = before;
    expected[1].second = moved;
    expected[2].first = moved;
    EXPECT_EQ(rows(), expected);
}

TEST_F(EditorTest, TheWindowManagersCloseButtonCommitsAsX) {
    const auto before = rows();
    openEditor();
    dragLine(2, -30);
    const int moved = engine().waveformView().LinePosition(2);
    editor().close();
    EXPECT_FALSE(editor().isVisible());
    // Closing only hides the editor. The form stays loaded, so its engine and the decoded sound
    // are still there for the next opening.
    EXPECT_TRUE(app->windows().isLoaded<frmMain>());
    EXPECT_EQ(rows()[0].second, moved);
    EXPECT_EQ(rows()[1].first, moved);
    EXPECT_EQ(rows()[3], before[3]);
}

TEST_F(EditorTest, LineAddTwiceGivesATrackOfLengthZero) {
    openEditor();
    const int16_t count = state().SplitLineCount;
    // Taken before the click, because the command rebuilds the lines and raises the shared count
    // itself.
    editor().Button10->click();
    EXPECT_EQ(state().NewLineHighlight, FlagSet);
    EXPECT_EQ(state().SplitLineCount, count + 1);
    EXPECT_TRUE(editor().isVisible()) << "the editor opens again";
    ASSERT_EQ(table().count(), 6);
    // 20 s before the middle, blue between the first and the last line.
    int blue = 0;
    // The new line belongs at 72000 / 2 - 20000 = 16000 ms. The result stays 0 if no line is there
    // and becomes -1 if one is there in another colour, so the check for more than 1 also catches
    // both failures.
    for (const auto& [number, line] : engine().waveformView().lines())
        if (line.positionMs == 16000)
            blue = line.colour == 0xFF0000 ? number : -1;
    EXPECT_GT(blue, 1);
    // The second press places another line at the same 16000 ms. The track between the two equal
    // lines starts and ends there, and it must be kept as a row with the duration "0" rather than
    // dropped.
    editor().Button10->click();
    ASSERT_EQ(table().count(), 7);
    int empty = 0;
    for (int r = 1; r <= table().count(); ++r)
        if (table().row(r).number(TrackRow::StartMs) == 16000 &&
            table().row(r).number(TrackRow::EndMs) == 16000) {
            ++empty;
            EXPECT_EQ(table().row(r).text[TrackRow::DurationMs], QStringLiteral("0"));
        }
    // Exactly one such row may exist: two lines at one position enclose a single empty track.
    EXPECT_EQ(empty, 1);
}

TEST_F(EditorTest, RemovingTheClosingLineEndsTheLastTrackAtTheLastRemainingLine) {
    const auto before = rows();
    openEditor();
    editor().Button11->click();
    frmRemoveLine& dialog = app->windows().frmRemoveLine();
    ASSERT_TRUE(dialog.isVisible());
    // Five tracks need six lines: one at each start and one that closes the last track.
    ASSERT_EQ(dialog.Combo1->count(), 6); // the lines of the last rebuild, the closing one too
    EXPECT_EQ(dialog.Combo1->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(dialog.Combo1->currentText(), QStringLiteral("1"));
    // Index 5 is the entry "6", the closing line.
    dialog.Combo1->setCurrentIndex(5);
    dialog.CommandOK->click();
    // The dialog goes away by a deferred delete, which is carried out only when such events are
    // delivered. Without this call isLoaded() could still find the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app->windows().isLoaded<frmRemoveLine>());
    EXPECT_TRUE(editor().isVisible());
    auto expected = before;
    expected.pop_back();
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(state().PlayTrackListReady, FlagClear);
}

TEST_F(EditorTest, RemoveLineEntriesThatNameNoLineRemoveNothing) {
    const auto before = rows();
    openEditor();
    // With six lines, 99 is above the last number and -1 below the first; "abc" is no number at
    // all, and 70000 does not fit the 16-bit type of the line count, whose largest value is 32767.
    for (const char* typed : {"70000", "abc", "-1", "99"}) {
        editor().Button11_Click();
        frmRemoveLine& dialog = app->windows().frmRemoveLine();
        dialog.Combo1->setEditText(QString::fromUtf8(typed));
        dialog.CommandOK_Click();
        // Delivers the dialog's deferred delete before the next round, so that each text is typed
        // into a new dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(rows(), before) << typed;
    }
}

// The first argument of reportViewEvent() is the kind. The view is used directly and the editor
// window is never shown, since the selection does not depend on it.
TEST_F(EditorTest, KindThreeClearsTheSelectionOtherKindsKeepIt) {
    WaveformView& view = engine().waveformView();
    view.SetSelection(true, 1000, 2000);
    view.reportViewEvent(1, 5);
    EXPECT_TRUE(view.hasSelection());
    view.reportViewEvent(3, 2);
    EXPECT_FALSE(view.hasSelection());
}

TEST_F(EditorTest, PlayTracksStartsAtTheNextTrackAndWrapsFromTheLast) {
    openEditor();
    editor().Button12->click(); // stopped at 0: the first track
    ASSERT_EQ(state().PlayTrackListReady, FlagSet);
    const auto r = rows();
    // The play list holds the start of each track as text, followed by the end of the last one:
    // six entries for five rows.
    QStringList expected;
    for (const auto& [start, end] : r)
        expected << QString::number(start);
    expected << QString::number(r.back().second);
    EXPECT_EQ(editor().PlayTrackList, expected);
    ASSERT_TRUE(waitForPlayback(1));
    // The position moves on while the test reads it, hence a tolerance of 60 ms instead of an
    // exact match.
    EXPECT_NEAR(engine().PlaybackPositionMs(), r[0].first, 60);

    // Starting half a second into track 2 puts the position clearly inside it, so the next press
    // must jump to the start of track 3. The same offset in track 5 makes the press wrap round to
    // track 1.
    engine().PlayRange(r[1].first + 500, r.back().second); // in track 2 of 5
    editor().Button12->click();
    EXPECT_NEAR(engine().PlaybackPositionMs(), r[2].first, 60);
    engine().PlayRange(r[4].first + 500, r.back().second); // in the last track
    editor().Button12->click();
    EXPECT_NEAR(engine().PlaybackPositionMs(), r[0].first, 60);
    editor().Button3->click();
    EXPECT_EQ(state().PlayTrackListReady, FlagClear);
    // The status text changes a little later than the click, so it is waited for, while the flag
    // above is already clear when the click returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor().status().text == "Status: Idle"; }, 1000));
}

TEST_F(EditorTest, PlaybackStatusFollowsThePositionAndThePauseButton) {
    openEditor();
    // The range lasts one second, so the pause has to come before 21000 ms for the text "00:20."
    // below to hold. The prefix "00:2" in the wait fits any second of the range.
    engine().PlayRange(20000, 21000);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor().status().text.startsWith("Status: Playing...00:2"); }, 1000));
    EXPECT_TRUE(editor().PlaybackTimer->isActive());
    editor().Button5->click();
    EXPECT_EQ(editor().Button5->text(), QStringLiteral("Cont..."));
    // The caption changes within the click, but the editor learns of the pause from an event that
    // arrives later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor().editorPaused(); }, 1000));
    EXPECT_EQ(editor().status().text, QStringLiteral("Status: Playback paused"));
    // Called by hand to get one timer step at a known moment: it replaces the plain "Playback
    // paused" by the text with the position.
    editor().PlaybackTimer_Timer();
    EXPECT_TRUE(editor().status().text.startsWith("Status: Paused at 00:20."))
        << editor().status().text.toStdString();
    editor().Button5->click();
    EXPECT_EQ(editor().Button5->text(), QStringLiteral("Pause"));
    // After continuing, the rest of the range plays out by itself. The timer must then stop, and
    // with it go the bar, the playing text and the play list flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor().PlaybackTimer->isActive(); }, 3000));
    EXPECT_EQ(editor().status().text, QStringLiteral("Status: Idle"));
    EXPECT_FALSE(editor().StatusBar->isVisible());
    EXPECT_EQ(state().PlayTrackListReady, FlagClear);

    // The caption flips whatever the engine does.
    editor().Button5->click();
    EXPECT_EQ(editor().Button5->text(), QStringLiteral("Cont..."));
}

TEST_F(EditorTest, PercentageWithASelectionIsOfTheSelectionsEnd) {
    openEditor();
    editor().Check2->setChecked(true);
    engine().waveformView().SetSelection(true, 60000, 70000);
    engine().PlayRange(65000, 70000);
    // Pausing holds the position near 65 s, so both percentages below are worked out from the same
    // place.
    engine().PausePlayback();
    editor().PlaybackTimer_Timer();
    // 65000 / 70000 is 92.86 %, shown as 93, so the value is rounded and not cut off. Measured
    // within the selection it would be 5000 / 10000, or 50.
    EXPECT_EQ(editor().StatusBar->value(), 93); // 65 s of a selection ending at 70 s, not 50
    engine().waveformView().SetSelection(false, 0, 0);
    editor().PlaybackTimer_Timer();
    // With the selection cleared the base is the full length: 65000 / 72000 is 90.3 %, shown as
    // 90.
    EXPECT_EQ(editor().StatusBar->value(), 90); // of the whole 72 s
    editor().Button1_Click();                   // "Play Select" without a selection: nothing
    // Still 2, so the refused command neither resumed nor stopped the paused playback.
    EXPECT_EQ(engine().PlaybackState(), 2);
    engine().waveformView().SetSelection(true, 30000, 30500);
    editor().Button1_Click();
    EXPECT_EQ(engine().PlaybackState(), 1);
    EXPECT_NEAR(engine().PlaybackPositionMs(), 30000, 30);
    // The selection is 500 ms long; playback must end at its end without a Stop.
    ASSERT_TRUE(waitForPlayback(0));
}

TEST_F(EditorTest, PausedEventWhileThePlayerIsActiveLeavesTheEditorsStatus) {
    main().mnuPreview_Click();
    frmPlayer& player = app->windows().frmPlayer();
    ASSERT_EQ(state().PlayerActive, FlagSet);
    engine().PlayRange(5000, 6000);
    QTest::qWait(50);
    const QString editorText = editor().status().text;
    // Only the handler is called; the engine itself goes on playing. The event must reach the
    // player's label and button and leave the editor's status and paused flag alone.
    editor().ActiveSoundEditor1_PlaybackPaused();
    EXPECT_EQ(editor().status().text, editorText);
    EXPECT_FALSE(editor().editorPaused());
    EXPECT_EQ(player.LabelStatus->text(), QStringLiteral("Status: Playback paused"));
    EXPECT_EQ(player.Button2->text(), QStringLiteral("..."));
    // One timer step updates both windows, each from its own paused flag. That is why the editor
    // says "Playing" and the player says "Paused" for the same position.
    editor().PlaybackTimer_Timer();
    EXPECT_TRUE(editor().status().text.startsWith("Status: Playing...00:05."));
    EXPECT_TRUE(player.LabelStatus->text().startsWith("Status: Paused at 00:05."));
    // Closing the player stops playback and gives the events back to the editor.
    player.close();
    EXPECT_EQ(state().PlayerActive, FlagClear);
    EXPECT_EQ(engine().PlaybackState(), 0);
}

TEST_F(EditorTest, PlayerListsTheRowsAndPlaysTheChosenOne) {
    // A table whose first row starts at 0.
    table().clear();
    table().addRow(QStringLiteral("One"), 0, 9000);
    table().addRow(QStringLiteral("Two"), 9000, 20000);
    table().addRow(QStringLiteral("Three"), 20000, 31000);
    main().mnuPreview_Click();
    frmPlayer& player = app->windows().frmPlayer();
    ASSERT_TRUE(player.isVisible());
    auto items = [](QComboBox* c) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    };
    EXPECT_EQ(items(player.List1), (QStringList{"One", "Two", "Three"}));
    // A start of 0 is listed as 15 ms in the player, and other starts are listed unchanged. The
    // double click in the main window uses 150 ms for the same case.
    EXPECT_EQ(items(player.List2), (QStringList{"15", "9000", "20000"}));
    EXPECT_EQ(items(player.List3), (QStringList{"9000", "20000", "31000"}));
    EXPECT_EQ(player.List1->currentIndex(), 0);
    EXPECT_EQ(player.List2->currentIndex(), 0);
    EXPECT_EQ(engine().PlaybackState(), 0) << "nothing plays yet";

    player.List1->setCurrentIndex(2);
    // The handler is called after the index is set, so that the lists of starts and ends follow
    // the chosen name.
    player.List1_Click();
    EXPECT_EQ(player.List3->currentText(), QStringLiteral("31000"));
    QTest::mouseClick(player.Button1, Qt::LeftButton);
    EXPECT_EQ(engine().PlaybackState(), 1);
    EXPECT_NEAR(engine().PlaybackPositionMs(), 20000, 30);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player.LabelStatus->text().startsWith("Status: Playing"); }, 1000));

    player.List1->setCurrentIndex(0);
    player.List1_Click();
    player.Button1_Click();
    EXPECT_NEAR(engine().PlaybackPositionMs(), 15, 30);
    QTest::mouseClick(player.Button3, Qt::LeftButton);
    EXPECT_EQ(engine().PlaybackState(), 0);
    EXPECT_EQ(player.LabelStatus->text(), QStringLiteral("Status: Idle"));

    // Typed text naming no track leaves nothing to play.
    player.List1->setEditText(QStringLiteral("Nothing like it"));
    // The edited text alone, without List1_Click(), takes the choice out of the list of starts. An
    // index of -1 then makes the play button do nothing.
    EXPECT_EQ(player.List2->currentIndex(), -1);
    player.Button1_Click();
    EXPECT_EQ(engine().PlaybackState(), 0);
}

TEST_F(EditorTest, DoubleClickPlaysTheRowAndStopsWhatPlaysFirst) {
    table().clear();
    table().addRow(QStringLiteral("One"), 0, 9000);
    table().addRow(QStringLiteral("Two"), 9000, 20000);
    QStringList events;
    QObject::connect(&engine(), &ActiveSoundEditor::PlaybackStarted, [&] { events << "Started"; });
    QObject::connect(&engine(), &ActiveSoundEditor::PlaybackStopped, [&] { events << "Stopped"; });
    main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    // Something must already be playing, or the double click would have nothing to stop and
    // "Stopped" would be missing from the recorded order.
    engine().PlayRange(30000, 40000);
    QTreeView* list = main().ListView;
    const QRect first = list->visualRect(table().index(0, 0));
    // Model rows count from 0, so index(0, 0) is the first track. The single click comes first, as
    // in a real double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(engine().PlaybackState(), 1);
    EXPECT_NEAR(engine().PlaybackPositionMs(), 150, 30); // a start of 0 plays from 150 ms
    // The state changes at once but the signals may come later, so their order is compared only
    // after three have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, 1000));
    EXPECT_EQ(events, (QStringList{"Started", "Stopped", "Started"}));

    list->selectionModel()->clearSelection();
    main().ListView_DblClick(); // no selected row: only the stop
    EXPECT_EQ(engine().PlaybackState(), 0);
    engine().PlayRange(1000, 2000);
    main().Button5_Click(); // "Preview Sel" without a selected row: the same
    EXPECT_EQ(engine().PlaybackState(), 0);
    // Without a selected row the command must stop playback before it creates the player form at
    // all.
    EXPECT_FALSE(app->windows().isLoaded<frmPlayer>());

    list->selectionModel()->select(table().index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    main().Button5_Click();
    frmPlayer& player = app->windows().frmPlayer();
    EXPECT_TRUE(player.isVisible());
    EXPECT_EQ(player.List1->currentText(), QStringLiteral("Two"));
    EXPECT_NEAR(engine().PlaybackPositionMs(), 9000, 30);
}

TEST_F(EditorTest, PreviewOfAnEmptyTableIsRefused) {
    table().clear();
    main().mnuPreview_Click();
    main().Button5_Click();
    ASSERT_EQ(sh.messages.size(), 2);
    EXPECT_EQ(sh.messages[0].text,
              QStringLiteral("ERROR: There are no listed tracks listed to preview. "));
    EXPECT_FALSE(app->windows().isLoaded<frmPlayer>());
}

TEST_F(EditorTest, QuickGuideShowsItsTextStaysOnTopAndItsLinkOpensTheHelpPage) {
    openEditor();
    editor().Button4->click();
    frmHelp& help = app->windows().frmHelp();
    ASSERT_TRUE(help.isVisible());
    EXPECT_EQ(help.windowTitle(), QStringLiteral("Quick Guide/ Help"));
    EXPECT_TRUE(help.Timer1->isActive());
    EXPECT_EQ(help.Label1->text(),
              QStringLiteral("What the heck is this cool look'n screen all about?"));
    const QString text = help.Label3->text();
    EXPECT_TRUE(text.startsWith(
        "This is the \"wave form\" display of your loaded/ selected file to split."));
    EXPECT_TRUE(text.contains("merely click the 'Hide Me\" button which will reset the text "
                              "display of the points  (within the main track screen)"));
    EXPECT_TRUE(text.endsWith("then just click the 'Hide Me' button - nothing will be changed;-)"));
    for (const QString& paragraph : frmHelp::guideParagraphs())
        EXPECT_TRUE(text.contains(paragraph)) << paragraph.toStdString();

    // In Qt, changing a window's flags hides it, so after the timer step the test checks that the
    // guide is shown again and has kept its place and size.
    const QRect where = help.geometry();
    editor().activateWindow();
    help.Timer1_Timer();
    EXPECT_TRUE(help.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(editor().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(help.geometry(), where);

    // The scripted shell records the page instead of opening a browser. Following the link also
    // hides the guide and stops the timer that would keep bringing it to the front.
    QTest::mouseClick(help.Label2, Qt::LeftButton);
    EXPECT_EQ(sh.openedPages, QStringList{frmHelp::HelpPage});
    EXPECT_FALSE(help.isVisible());
    EXPECT_FALSE(help.Timer1->isActive());
}

TEST_F(EditorTest, SpacePlaysAndPausesAndCtrlZTakesBackLineChangesUntilHideMe) {
    openEditor();
    editor().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor()));
    // A focused Qt button normally takes Space as a click on itself. Here the key must start
    // playback, and the next two presses must pause and continue it.
    QTest::keyClick(editor().Button2, Qt::Key_Space); // the focus on a button: still the key
    EXPECT_EQ(engine().PlaybackState(), 1);
    QTest::keyClick(&editor(), Qt::Key_Space);
    EXPECT_EQ(engine().PlaybackState(), 2);
    QTest::keyClick(&editor(), Qt::Key_Space);
    EXPECT_EQ(engine().PlaybackState(), 1);
    engine().StopPlayback();

    const int original = engine().waveformView().LinePosition(2);
    dragLine(2, 50);
    const int moved = engine().waveformView().LinePosition(2);
    ASSERT_NE(moved, original);
    editor().Button10->click(); // "Line - Add" commits and renumbers
    // Counted after the add, so that one undo must bring it down by exactly one.
    const size_t withAdded = engine().waveformView().lines().size();
    ASSERT_EQ(table().count(), 6);
    QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(engine().waveformView().lines().size(), withAdded - 1);
    EXPECT_EQ(engine().waveformView().LinePosition(2), moved);
    EXPECT_EQ(table().count(), 5) << "the added line's row goes with it";
    QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(engine().waveformView().LinePosition(2), original);
    QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(engine().waveformView().LinePosition(2), moved);
    editor().Button7->click();
    EXPECT_EQ(rows()[0].second, moved);
    openEditor();
    QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(engine().waveformView().LinePosition(2), moved) << "committed by Hide Me";
}

TEST_F(EditorTest, LineAddBringsTheLineItPlacedIntoAZoomedView) {
    editor().Check1->setChecked(true); // the editor opens zoomed in on the middle
    // After the first display of the whole sound, which would zoom it out again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor().DisplayTimer->isActive(); }, 2000));
    openEditor();
    WaveformView& view = engine().waveformView();
    const double span = view.viewEndMs() - view.viewStartMs();
    ASSERT_LT(span, 10000.0);
    const int placed = 72000 / 2 - 20000;
    // A span under 10 s around the middle at 36000 ms reaches back to about 31000 ms at most, so
    // 16000 ms must be out of view before the add; otherwise the test would prove nothing.
    ASSERT_FALSE(placed >= view.viewStartMs() && placed < view.viewEndMs());
    editor().Button10->click();
    // In view, at the zoom it had; its number on screen is the one "Line - Del" asks for.
    EXPECT_GE(placed, view.viewStartMs());
    EXPECT_LT(placed, view.viewEndMs());
    EXPECT_NEAR(view.viewEndMs() - view.viewStartMs(), span, 1.0);
    // Line numbers start at 1, so 0 means that no line was found at the placed position.
    int number = 0;
    for (const auto& [n, line] : view.lines())
        if (line.positionMs == placed)
            number = n;
    ASSERT_GT(number, 0);
    const QRect tag = widget()->lineLabelRect(number);
    EXPECT_TRUE(widget()->rect().contains(tag));
}

TEST_F(EditorTest, TheViewFollowsPlaybackPageByPageWhileFollowPlaybackIsTicked) {
    openEditor();
    // The first display after the analysis shows the whole sound; the test's view comes after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor().DisplayTimer->isActive(); }, 2000));
    EXPECT_TRUE(editor().Check3->isChecked()); // on unless the user turns it off
    WaveformView& view = engine().waveformView();
    view.setVisibleRange(0, 800);
    engine().PlayRange(0, 72000);
    // Every page the view turned to, in order.
    QList<double> pages = {view.viewStartMs()};
    auto c = QObject::connect(&view, &WaveformView::visibleRangeChanged, [&] {
        pages << view.viewStartMs();
        EXPECT_NEAR(view.viewEndMs() - view.viewStartMs(), 800, 1);
    });
    // Pages of 800 ms start at about 0, 800, 1600 and 2400, so passing 2600 ms guarantees the four
    // pages required below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().PlaybackPositionMs() > 2600; }, 10000));
    // Cut off here so that the range set by hand further down is not recorded as a turned page.
    QObject::disconnect(c);
    const int position = engine().PlaybackPositionMs();
    EXPECT_LE(view.viewStartMs(), position);
    EXPECT_GT(view.viewEndMs(), position);
    ASSERT_GE(pages.size(), 4);
    // A page begins where the one before it ended (give or take the cursor's 25 ms steps).
    for (int i = 1; i < pages.size(); ++i)
        EXPECT_NEAR(pages[i] - pages[i - 1], 800, 60) << i;

    // Off: the view stays where the user put it.
    editor().Check3->setChecked(false);
    view.setVisibleRange(0, 800);
    // Playback is already past 2600 ms, far outside the range 0 to 800, so a view that still
    // followed would have turned within this second.
    QTest::qWait(1000);
    EXPECT_EQ(view.viewStartMs(), 0);
    editor().Button3->click();
}

TEST_F(EditorTest, PlayTracksAfterStopStartsAtTheTrackUnderTheCursorKeepingZoomAndSelection) {
    openEditor();
    const auto r = rows();
    ASSERT_EQ(r.size(), 5u);
    WaveformView& view = engine().waveformView();
    editor().Check2->setChecked(true);
    engine().PlayRange(r[0].first, r[0].first + 5000);
    ASSERT_TRUE(waitForPlayback(1));
    editor().Button3->click(); // Stop
    ASSERT_TRUE(waitForPlayback(0));
    // The stop left the playback position in track 1. The view, selection and cursor are then set
    // around track 3, so a start there can only come from the cursor.
    view.setVisibleRange(r[2].first - 2000, r[2].first + 6000);
    view.SetSelection(true, r[2].first + 1000, r[2].first + 3000);
    view.setCursorMs(r[2].first + 4000); // clicked inside track 3

    editor().Button12->click();
    ASSERT_TRUE(waitForPlayback(1));
    EXPECT_NEAR(engine().PlaybackPositionMs(), r[2].first, 60);
    // Starting must not disturb what the user set up: the 8 s view, the 2 s selection and the tick
    // of Check2 are all compared with the values set above.
    EXPECT_EQ(view.viewStartMs(), r[2].first - 2000);
    EXPECT_EQ(view.viewEndMs(), r[2].first + 6000);
    bool selected = false;
    int begin = 0, end = 0;
    view.GetSelection(selected, begin, end);
    EXPECT_TRUE(selected);
    EXPECT_EQ(begin, r[2].first + 1000);
    EXPECT_EQ(end, r[2].first + 3000);
    EXPECT_TRUE(editor().Check2->isChecked());
    // While it plays, the next press goes on to the next track as before.
    editor().Button12->click();
    EXPECT_NEAR(engine().PlaybackPositionMs(), r[3].first, 60);

    // Played and stopped since the click: from the track where playback stopped.
    engine().PlayRange(r[1].first + 2000, r.back().second);
    ASSERT_TRUE(waitForPlayback(1));
    QTest::qWait(200);
    editor().Button3->click();
    ASSERT_TRUE(waitForPlayback(0));
    editor().Button12->click();
    ASSERT_TRUE(waitForPlayback(1));
    EXPECT_NEAR(engine().PlaybackPositionMs(), r[1].first, 60);
    editor().Button3->click();
}
