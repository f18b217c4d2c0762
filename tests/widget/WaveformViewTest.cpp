// The waveform view's model without a widget: the line store and the visible range.
#include "WaveformView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace wavelot;

// Drives a bare view through its public calls and checks the stored lines, the linesChanged
// signals and the visible range. Every test builds its own view, so no state carries over between
// them. A spy counts only what is emitted after its construction, so where it is created decides
// which changes are counted.
TEST(LineStore, PlacingANumberAgainKeepsTheFirstLine) {
    WaveformView view;
    QSignalSpy changed(&view, &WaveformView::linesChanged);
    view.AddLine(3, 1500, 255, 2, 4);
    // Position and colour both differ from the first call, so overwriting either one would show
    // below.
    view.AddLine(3, 9000, 0xFF0000, 2, 4);
    EXPECT_EQ(view.LinePosition(3), 1500);
    EXPECT_EQ(view.lines().at(3).colour, 255u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(view.moveLine(3, 2000));
    EXPECT_EQ(view.LinePosition(3), 2000);
    EXPECT_FALSE(view.moveLine(4, 2000));
}

TEST(LineStore, NumbersWithoutALineAnswerZeroAndMinusOneRemovesAll) {
    WaveformView view;
    for (int n = 1; n <= 4; ++n)
        view.AddLine(n, n * 1000, 255, 2, 4);
    view.RemoveLine(2);
    view.RemoveLine(7); // no such line: nothing happens
    // Zero is also a valid position, so this answer alone cannot tell a missing line from one at
    // the start; lines() can.
    EXPECT_EQ(view.LinePosition(2), 0);
    EXPECT_EQ(view.LinePosition(0), 0);
    EXPECT_EQ(view.LinePosition(-5), 0);
    EXPECT_EQ(view.LinePosition(32767), 0);
    EXPECT_EQ(view.lines().size(), 3u);
    view.RemoveLine(-1);
    EXPECT_TRUE(view.lines().empty());
    EXPECT_EQ(view.LinePosition(1), 0);
}

TEST(LineStore, ABatchChangesAtOnceAndReportsOnceAtItsOutermostEnd) {
    WaveformView view;
    view.AddLine(1, 300, 255, 2, 4);
    QSignalSpy changed(&view, &WaveformView::linesChanged);
    view.moveLine(1, 400);
    ASSERT_EQ(changed.count(), 1);
    // takeFirst also empties the spy, so the later counts start from zero again.
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1); // a single change names its line
    {
        const LineBatch outer(view);
        EXPECT_TRUE(view.inLineBatch());
        view.RemoveLine(-1);
        {
            // This inner batch closes while the outer one is still open, so its end must not emit.
            const LineBatch inner(view);
            for (int n = 1; n <= 10000; ++n)
                view.AddLine(n, n * 10, 255, 2, 4);
        }
        EXPECT_EQ(changed.count(), 0) << "reported before the outermost end";
        // The store answers at once, inside the batch.
        EXPECT_EQ(view.LinePosition(10000), 100000);
        view.RemoveLine(5000);
        EXPECT_TRUE(view.moveLine(1, 7));
    }
    EXPECT_FALSE(view.inLineBatch());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), -1);
    EXPECT_EQ(view.lines().size(), 9999u);
    EXPECT_EQ(view.LinePosition(1), 7);

    // A batch that changes nothing reports nothing; an end without a begin is harmless.
    {
        const LineBatch idle(view);
        view.AddLine(2, 1, 255, 2, 4); // number taken: the line stays
        view.RemoveLine(5000);         // no such line
    }
    view.endLineBatch();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(view.inLineBatch());
    // A lone removal reports at once under its own number, so the surplus end has not upset the
    // batch state.
    view.RemoveLine(3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 3);
}

TEST(VisibleRange, ZoomStepsReachAboutAMinuteOfAnHourAndStayInsideTheSound) {
    WaveformView view;
    const int hour = 3600000;
    view.setSound(hour, nullptr);
    EXPECT_EQ(view.viewEndMs(), hour);
    for (int i = 0; i < 3; ++i)
        view.ZoomIn();
    // Three steps narrow the span 64-fold, which equal steps of 4 give: 3600000, 900000, 225000,
    // 56250 ms.
    const double span = view.viewEndMs() - view.viewStartMs();
    EXPECT_NEAR(span, hour / 64.0, 1.0); // 56 s
    EXPECT_NEAR((view.viewStartMs() + view.viewEndMs()) / 2, hour / 2.0, 1.0);

    // Dividing the span by 1e9 would leave far less than a millisecond, so the minimum span takes
    // over.
    view.zoomAround(hour - 1000, 1e9); // as deep as it goes, at the very end
    EXPECT_DOUBLE_EQ(view.viewEndMs() - view.viewStartMs(), WaveformView::MinimumSpanMs);
    EXPECT_LE(view.viewEndMs(), hour);
    view.setVisibleRange(-5000, 1000);
    EXPECT_EQ(view.viewStartMs(), 0);
    for (int i = 0; i < 20; ++i)
        view.ZoomOut();
    EXPECT_EQ(view.viewStartMs(), 0);
    EXPECT_EQ(view.viewEndMs(), hour);
}

TEST(VisibleRange, ZoomInShowsTheSelectionAndDisplayRangeMinusOneMeansTheEnd) {
    WaveformView view;
    view.setSound(100000, nullptr);
    // The ends are passed in reverse; GetSelection must return them in ascending order.
    view.SetSelection(true, 70000, 60000);
    bool exists = false;
    int begin = 0, end = 0;
    view.GetSelection(exists, begin, end);
    EXPECT_TRUE(exists);
    EXPECT_EQ(begin, 60000);
    EXPECT_EQ(end, 70000);
    // With a selection present, the step takes its exact bounds, 10000 ms wide, instead of a fixed
    // fraction of the view.
    view.ZoomIn();
    EXPECT_EQ(view.viewStartMs(), 60000);
    EXPECT_EQ(view.viewEndMs(), 70000);
    view.SetSelection(false, 0, 0);
    view.GetSelection(exists, begin, end);
    EXPECT_FALSE(exists);
    view.DisplayRange(0, -1);
    EXPECT_EQ(view.viewStartMs(), 0);
    EXPECT_EQ(view.viewEndMs(), 100000);
    view.setSound(0, nullptr); // an empty engine: nothing to show, nothing fails
    view.ZoomIn();
    EXPECT_EQ(view.viewEndMs(), 0);
}
