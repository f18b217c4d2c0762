// The playback cursor on the waveform: drawn where playback is heard, and moving it paints
// only the columns it leaves and reaches.
#include "SummaryFixture.h"
#include "WaveformWidget.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace wavelot;

namespace {
// Installed as an event filter on a widget, it adds up the regions of the paint events, so a test
// can ask afterwards whether a given pixel was repainted.
class PaintRegions : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // False passes the event on; true would swallow it and the widget would not paint.
        return false;
    }
};
} // namespace

TEST(PlaybackCursor, IsDrawnWhereItStandsAndRepaintsOnlyItsColumns) {
    WaveformView view;
    const std::vector<test::Stretch> sound = {{4000, 0.0f}, {4000, 0.8f, 440}, {2000, 0.0f}};
    view.setSound(10000, test::makeSummary(8000, 1, sound));
    WaveformWidget widget(view);
    widget.resize(1000, 200); // 10 ms per column
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const int y = widget.waveArea().top() + 3;
    const QImage plain = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QApplication::processEvents();
    // Read after the pending paints have run, so that a later change in the count comes from the
    // cursor moves.
    const int draws = widget.waveformDrawCount();

    PaintRegions spy;
    widget.installEventFilter(&spy);
    // At 10 ms per column these land in columns 200 and 250. Events are processed only after both
    // calls, so the repaint has to cover the column left as well as the one reached.
    view.setPlaybackMs(2000);
    view.setPlaybackMs(2500);
    QApplication::processEvents();
    widget.removeEventFilter(&spy);
    EXPECT_TRUE(spy.painted.contains(QPoint(200, y)));
    EXPECT_TRUE(spy.painted.contains(QPoint(250, y)));
    for (int x : {100, 230, 400, 800})
        EXPECT_FALSE(spy.painted.contains(QPoint(x, y))) << "column " << x << " repainted";
    EXPECT_EQ(widget.waveformDrawCount(), draws);

    const QImage marked = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(marked.pixel(250, y), plain.pixel(250, y));
    EXPECT_EQ(marked.pixel(200, y), plain.pixel(200, y)) << "the old place is clean again";
    view.setPlaybackMs(-1);
    const QImage gone = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(gone.pixel(250, y), plain.pixel(250, y));
}
