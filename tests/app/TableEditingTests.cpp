// The user's work in the track table through the real windows: pasted titles and ticks kept
// through the editor's "Hide Me", dragged, added and removed lines; titles edited in the table
// with F2 or a click, Space and Ctrl+A on the rows.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "Fixtures.h"
#include "TrackTable.h"
#include "WaveformView.h"
#include "frmEditTracks.h"
#include "frmMain.h"
#include "frmRemoveLine.h"
#include "frmTrackListing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTreeView>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

class TableEditingTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    TrackTable& table() { return main().trackTable(); }
    frmMain& editor() { return app->windows().frmMain(); }
    WaveformView& view() { return editor().ActiveSoundEditor1().waveformView(); }

    /// Six tracks of 8 s with gaps of 2.5 s (about 63 s), listed by silence.
    void listSixTracks() {
        std::vector<Segment> segments;
        for (int t = 0; t < 6; ++t) {
            if (t > 0)
                segments.push_back({Segment::Silence, 2500});
            segments.push_back({Segment::Music, 8000, 0.5, 220.0 + 55 * t});
        }
        const QString path = work.path() + QStringLiteral("/vinyl.wav");
        ASSERT_TRUE(writeWav(path, synthesize(segments, 22050, 2), 22050, 2));
        sh.fileAnswers.enqueue(path);
        main().mnuOpen_Click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return table().count() == 6; }, 60000));
        ASSERT_TRUE(sh.messages.isEmpty());
    }
    /// "Paste Titles" with `names` on the clipboard, then OK.
    void pasteTitles(const QString& names) {
        sh.clipboard = names;
        main().show();
        main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
        main().Button8_Click();
        frmEditTracks& names_ = app->windows().frmEditTracks();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&names_));
        QCoreApplication::processEvents();
        names_.Command1_Click();
    }
    QStringList titles() {
        QStringList out;
        for (int k = 1; k <= table().count(); ++k)
            out << table().row(k).text[TrackRow::Title];
        return out;
    }
    std::vector<bool> ticks() {
        std::vector<bool> out;
        for (int k = 1; k <= table().count(); ++k)
            out.push_back(table().row(k).checked);
        return out;
    }
    std::vector<std::pair<int, int>> times() {
        std::vector<std::pair<int, int>> out;
        for (int k = 1; k <= table().count(); ++k)
            out.emplace_back(table().row(k).number(TrackRow::StartMs),
                             table().row(k).number(TrackRow::EndMs));
        return out;
    }
    /// The line that stands at `ms`, or 0.
    int lineAt(int ms) {
        for (const auto& [number, line] : view().lines())
            if (line.positionMs == ms)
                return number;
        return 0;
    }
};

} // namespace

TEST_F(TableEditingTest, TitlesAndTicksSurviveHideMeDraggedAddedAndRemovedLines) {
    listSixTracks();
    pasteTitles(QStringLiteral("Overture\nAria\nDuet\nChorus\nFinale\nEncore\n"));
    const QStringList pasted{"Overture", "Aria", "Duet", "Chorus", "Finale", "Encore"};
    ASSERT_EQ(titles(), pasted);
    table().setChecked(1, false);
    table().setChecked(5, false);
    const std::vector<bool> ticked{false, true, true, true, false, true};
    const auto listed = times();

    // "Edit Visually", then "Hide Me" with nothing changed: nothing changes.
    main().Button3_Click();
    ASSERT_TRUE(editor().isVisible());
    editor().Button7_Click();
    EXPECT_FALSE(editor().isVisible());
    EXPECT_EQ(titles(), pasted);
    EXPECT_EQ(ticks(), ticked);
    EXPECT_EQ(times(), listed);

    // A line dragged 700 ms later: the rows on both sides of it keep their titles and ticks.
    main().Button3_Click();
    const int third = listed[2].first;
    ASSERT_TRUE(view().moveLine(lineAt(third), third + 700));
    editor().Button7_Click();
    EXPECT_EQ(titles(), pasted);
    EXPECT_EQ(ticks(), ticked);
    EXPECT_EQ(table().row(2).number(TrackRow::EndMs), third + 700);
    EXPECT_EQ(table().row(3).number(TrackRow::StartMs), third + 700);

    // "Line - Add" at 20 s before the middle splits the row there: its first part keeps the
    // title, the second gets the default one for its number, the rows after keep theirs.
    main().Button3_Click();
    const int added = editor().ActiveSoundEditor1().DurationMs() / 2 - 20000;
    int split = 0;
    for (int k = 1; k <= table().count(); ++k)
        if (table().row(k).number(TrackRow::StartMs) < added &&
            table().row(k).number(TrackRow::EndMs) > added)
            split = k;
    ASSERT_GT(split, 0);
    editor().Button10_Click();
    ASSERT_EQ(table().count(), 7);
    QStringList afterSplit = pasted;
    afterSplit.insert(split, QStringLiteral("vinyl_%1").arg(split + 1));
    EXPECT_EQ(titles(), afterSplit);
    std::vector<bool> ticksAfterSplit = ticked;
    ticksAfterSplit.insert(ticksAfterSplit.begin() + split, ticked[std::size_t(split - 1)]);
    EXPECT_EQ(ticks(), ticksAfterSplit);

    // "Line - Del" of that line: the two parts merge and keep the first title.
    frmRemoveLine& remove = app->windows().frmRemoveLine();
    remove.showCentred();
    remove.Combo1->setEditText(QString::number(lineAt(added)));
    remove.CommandOK_Click();
    editor().Button7_Click();
    EXPECT_EQ(titles(), pasted);
    EXPECT_EQ(ticks(), ticked);
}

TEST_F(TableEditingTest, F2AndAClickEditTheTitleEnterKeepsEscapeRestores) {
    listSixTracks();
    main().show();
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    QTreeView& list = *main().ListView;
    list.setFocus();
    auto editorOpen = [&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };

    // F2 with a time cell of row 2 current edits row 2's title; Enter keeps it, trimmed as a
    // pasted title is.
    list.setCurrentIndex(table().index(1, TrackRow::EndTime));
    QTest::keyClick(&list, Qt::Key_F2);
    QLineEdit* line = editorOpen();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("vinyl_2"));
    line->setText(QStringLiteral("\u200B\tSide Two  \uFEFF"));
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editorOpen(); }, 2000)); // closed queued
    EXPECT_EQ(table().row(2).text[TrackRow::Title], QStringLiteral("\tSide Two  ").mid(1));
    EXPECT_FALSE(editorOpen());

    // Escape gives the old title back, and asks no export to stop.
    QTest::keyClick(&list, Qt::Key_F2);
    line = editorOpen();
    ASSERT_TRUE(line);
    line->setText(QStringLiteral("thrown away"));
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editorOpen(); }, 2000));
    EXPECT_EQ(table().row(2).text[TrackRow::Title], QStringLiteral("Side Two  "));
    EXPECT_EQ(state().CancelRequested, FlagClear);

    // A click on the title of the row already selected edits it.
    const QRect title4 = list.visualRect(table().index(3, TrackRow::Title));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, title4.center());
    EXPECT_FALSE(editorOpen()); // the first click selects
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, title4.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorOpen() != nullptr; }, 3000));
    QTest::keyClick(editorOpen(), Qt::Key_End); // the whole title is selected at first
    QTest::keyClicks(editorOpen(), QStringLiteral(" (live)"));
    QTest::keyClick(editorOpen(), Qt::Key_Enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editorOpen(); }, 2000));
    EXPECT_EQ(table().row(4).text[TrackRow::Title], QStringLiteral("vinyl_4 (live)"));

    // A double click on a title previews its row and edits nothing.
    ActiveSoundEditor& engine = editor().ActiveSoundEditor1();
    QSignalSpy started(&engine, &ActiveSoundEditor::PlaybackStarted);
    const QRect title5 = list.visualRect(table().index(4, TrackRow::Title));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, title5.center());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, title5.center());
    EXPECT_TRUE(started.wait(5000));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(table().row(5).text[TrackRow::Title], QStringLiteral("vinyl_5"));
    engine.StopPlayback();
}

TEST_F(TableEditingTest, SpaceTicksOrUnticksTheSelectedRowsAndCtrlASelectsAll) {
    listSixTracks();
    main().show();
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    QTreeView& list = *main().ListView;
    list.setFocus();

    // Rows 2 and 4 picked with the mouse (Ctrl for the second): Space unticks both.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(table().index(1, TrackRow::StartTime)).center());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list.visualRect(table().index(3, TrackRow::StartTime)).center());
    ASSERT_EQ(list.selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true, false, true, true}));
    // Space again ticks them again; the selection stays.
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(ticks(), std::vector<bool>(6, true));
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 2);

    // Ctrl+A: every row; with some unticked, Space ticks them all, then unticks them all.
    table().setChecked(6, false);
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 6);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(ticks(), std::vector<bool>(6, true));
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(ticks(), std::vector<bool>(6, false));
    // Space edits no title.
    EXPECT_EQ(titles().first(), QStringLiteral("vinyl_1"));
}
