#include "WaveformWidget.h"
#include "SummaryFixture.h"
#include "WaveformSummary.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace wavelot;
using wavelot::test::makeSummary;
using wavelot::test::Stretch;

namespace {

struct ViewEvent {
    int kind, a, b;
};

/// Collects the rectangles the widget is asked to repaint.
class PaintSpy : public QObject {
public:
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

/// A 10 s stereo sound at 8 kHz: silence, a loud tone on both channels from 2 s to 4 s, a
/// tone on the left channel only from 5 s to 6 s, silence to the end. The widget is 1000 px
/// wide, so the whole view is 10 ms per column.
class WaveformWidgetTest : public ::testing::Test {
protected:
    static constexpr int Width = 1000;
    static constexpr int Height = 300;
    static constexpr int DurationMs = 10000;

    void SetUp() override {
        const std::vector<Stretch> sound = {
            {2000, 0.0f}, {2000, 0.8f, 440}, {1000, 0.0f}, {1000, 0.8f, 300, 0b01}, {4000, 0.0f}};
        ASSERT_EQ(wavelot::test::totalMs(sound), DurationMs);
        view.setSound(DurationMs, makeSummary(8000, 2, sound));
        widget = std::make_unique<WaveformWidget>(view);
        widget->resize(Width, Height);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        QObject::connect(&view, &WaveformView::viewEvent,
                         [this](int kind, int a, int b, int, int, int) {
                             events.push_back({kind, a, b});
                         });
    }

    int rowInWave() const { return widget->waveArea().center().y(); }
    QPoint at(int x) const { return QPoint(x, rowInWave()); }
    int columnOf(double ms) const { return widget->viewGeometry().columnForMs(ms); }

    void drag(int fromX, std::initializer_list<int> throughX, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(widget.get(), Qt::LeftButton, mods, at(fromX));
        int last = fromX;
        for (int x : throughX) {
            QTest::mouseMove(widget.get(), at(x));
            last = x;
        }
        QTest::mouseRelease(widget.get(), Qt::LeftButton, mods, at(last));
    }

    void hover(int x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at(x)), widget->mapToGlobal(QPointF(at(x))),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &move);
    }

    void wheel(int x, int angle, Qt::KeyboardModifiers mods = {}) {
        const QPointF pos(x, rowInWave());
        QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                          mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget.get(), &event);
    }

    int countKind(int kind) const {
        int n = 0;
        for (const ViewEvent& e : events)
            n += e.kind == kind;
        return n;
    }

    WaveformView view;
    std::unique_ptr<WaveformWidget> widget;
    std::vector<ViewEvent> events;
};

TEST_F(WaveformWidgetTest, DraggingALineMovesItUnderThePointerAndClampsToTheSound) {
    view.AddLine(1, 3000, 255, 2, 4);
    view.AddLine(2, 8000, 255, 2, 4);
    drag(300, {320, 380, 421});
    EXPECT_EQ(columnOf(view.LinePosition(1)), 421);
    EXPECT_NEAR(view.LinePosition(1), 4215, 10); // within one column's worth
    EXPECT_EQ(view.LinePosition(2), 8000);

    // Pressing a few pixels beside a line does not make it jump; the drag keeps the offset.
    const int before = view.LinePosition(2);
    QTest::mousePress(widget.get(), Qt::LeftButton, {}, at(803));
    QTest::mouseMove(widget.get(), at(803));
    EXPECT_EQ(view.LinePosition(2), before);
    QTest::mouseMove(widget.get(), at(853));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, at(853));
    EXPECT_NEAR(view.LinePosition(2), before + 500, 10);

    // Dragged past either end of the view, a line stops at the sound's ends.
    drag(columnOf(view.LinePosition(2)), {1100, 1400});
    EXPECT_EQ(view.LinePosition(2), DurationMs);
    drag(columnOf(view.LinePosition(1)), {-30, -300});
    EXPECT_EQ(view.LinePosition(1), 0);
}

TEST_F(WaveformWidgetTest, DragWorksInAZoomedView) {
    view.AddLine(1, 3000, 255, 2, 4);
    view.setVisibleRange(2500, 3500); // 1 ms per column
    const int column = columnOf(3000);
    ASSERT_EQ(column, 500);
    drag(column, {600, 700});
    EXPECT_EQ(view.LinePosition(1), 3200);
    EXPECT_EQ(columnOf(view.LinePosition(1)), 700);
}

TEST_F(WaveformWidgetTest, PressGrabsTheNearestLineWithinFourPixelsAndReportsKind3) {
    view.AddLine(1, 3000, 255, 2, 4);      // column 300
    view.AddLine(2, 3060, 0xFF0000, 2, 4); // column 306
    struct Case {
        int x;
        int grabbed; // 0: none
    };
    for (const Case c : {Case{300, 1}, Case{296, 1}, Case{302, 1}, Case{304, 2}, Case{310, 2},
                         Case{295, 0}, Case{311, 0}}) {
        events.clear();
        QTest::mousePress(widget.get(), Qt::LeftButton, {}, at(c.x));
        QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, at(c.x));
        if (c.grabbed == 0) {
            EXPECT_EQ(countKind(3), 0) << "x " << c.x;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << "x " << c.x;
        EXPECT_EQ(events[0].kind, 3);
        EXPECT_EQ(events[0].a, c.grabbed) << "x " << c.x;
        EXPECT_EQ(events[0].b, view.LinePosition(c.grabbed));
    }
    // A press and release without moving leaves the lines where they were.
    EXPECT_EQ(view.LinePosition(1), 3000);
    EXPECT_EQ(view.LinePosition(2), 3060);
}

TEST_F(WaveformWidgetTest, HoveringOverALineShowsTheResizeArrow) {
    view.AddLine(1, 3000, 255, 2, 4);
    hover(302);
    EXPECT_EQ(widget->cursor().shape(), Qt::SizeHorCursor);
    hover(600);
    EXPECT_NE(widget->cursor().shape(), Qt::SizeHorCursor);
}

TEST_F(WaveformWidgetTest, WithSelectionOffPressingElsewhereChangesNothing) {
    view.AddLine(1, 3000, 255, 2, 4);
    view.SetSelection(true, 6000, 7000);
    view.setCursorMs(1234);
    int selectionSignals = 0;
    QObject::connect(&view, &WaveformView::selectionChanged, [&] { ++selectionSignals; });
    QTest::mouseClick(widget.get(), Qt::LeftButton, {}, at(500));
    drag(100, {150, 250});

    bool exists = false;
    int begin = 0, end = 0;
    view.GetSelection(exists, begin, end);
    EXPECT_TRUE(exists);
    EXPECT_EQ(begin, 6000);
    EXPECT_EQ(end, 7000);
    EXPECT_EQ(selectionSignals, 0);
    EXPECT_EQ(view.cursorMs(), 1234);
    EXPECT_EQ(view.LinePosition(1), 3000);
    EXPECT_TRUE(events.empty());
}

TEST_F(WaveformWidgetTest, WithSelectionOnADragSelectsAndAClickPlacesTheCursor) {
    view.EnableMouseSelection(1);
    drag(500, {450, 300, 200}); // right to left
    bool exists = false;
    int begin = 0, end = 0;
    view.GetSelection(exists, begin, end);
    ASSERT_TRUE(exists);
    EXPECT_EQ(columnOf(begin), 200);
    EXPECT_EQ(columnOf(end), 500);
    EXPECT_EQ(countKind(3), 0);

    // A click elsewhere: cursor there, selection gone.
    events.clear();
    QTest::mouseClick(widget.get(), Qt::LeftButton, {}, at(700));
    view.GetSelection(exists, begin, end);
    EXPECT_FALSE(exists);
    EXPECT_EQ(columnOf(view.cursorMs()), 700);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 1);
    EXPECT_EQ(events[0].a, view.cursorMs());

    // A line still wins over the selection when pressed.
    view.AddLine(1, 3000, 255, 2, 4);
    drag(300, {340, 360});
    EXPECT_EQ(columnOf(view.LinePosition(1)), 360);
    view.GetSelection(exists, begin, end);
    EXPECT_FALSE(exists);
}

TEST_F(WaveformWidgetTest, CtrlWheelZoomsAroundThePointer) {
    for (const auto& [x, notches] :
         std::array<std::pair<int, int>, 4>{{{250, 1}, {800, 3}, {123, -2}, {640, 2}}}) {
        const ViewGeometry before = widget->viewGeometry();
        const double underPointer = before.msForX(x);
        wheel(x, 120 * notches, Qt::ControlModifier);
        const ViewGeometry after = widget->viewGeometry();
        EXPECT_NEAR(after.spanMs(), before.spanMs() / std::pow(1.25, notches), 1e-6)
            << x << " " << notches;
        EXPECT_NEAR(after.msForX(x), underPointer, 1e-6) << x << " " << notches;
    }
    // Zooming out past the whole sound shows the whole sound.
    wheel(500, -120 * 20, Qt::ControlModifier);
    EXPECT_EQ(view.viewStartMs(), 0);
    EXPECT_EQ(view.viewEndMs(), DurationMs);
}

TEST_F(WaveformWidgetTest, WheelAloneScrollsAZoomedView) {
    view.setVisibleRange(2000, 4000);
    wheel(500, -120); // towards the user: later
    EXPECT_DOUBLE_EQ(view.viewStartMs(), 2200);
    EXPECT_DOUBLE_EQ(view.viewEndMs(), 4200);
    wheel(500, 240);
    EXPECT_DOUBLE_EQ(view.viewStartMs(), 1800);
    EXPECT_DOUBLE_EQ(view.viewEndMs(), 3800);
    wheel(500, 120 * 50); // far back: stops at the start, span kept
    EXPECT_DOUBLE_EQ(view.viewStartMs(), 0);
    EXPECT_DOUBLE_EQ(view.viewEndMs(), 2000);
}

TEST_F(WaveformWidgetTest, ScrollBarAppearsWhenZoomedAndMovesTheRange) {
    QScrollBar* bar = widget->scrollBar();
    EXPECT_FALSE(bar->isVisible());
    const int fullHeight = widget->waveArea().height();

    view.setVisibleRange(2000, 4000);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 2000);
    EXPECT_EQ(bar->pageStep(), 2000);
    EXPECT_EQ(bar->maximum(), DurationMs - 2000);
    EXPECT_LT(widget->waveArea().height(), fullHeight);
    EXPECT_LE(widget->waveArea().bottom(), bar->geometry().top());

    bar->setValue(5000);
    EXPECT_DOUBLE_EQ(view.viewStartMs(), 5000);
    EXPECT_DOUBLE_EQ(view.viewEndMs(), 7000);
    // Paging with the bar moves the range by one visible span.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_DOUBLE_EQ(view.viewStartMs(), 7000);

    view.ZoomFull();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(widget->waveArea().height(), fullHeight);
}

/// Wave-colour pixels in one column of the grabbed picture, within rows [top, bottom).
int countColour(const QImage& image, int x, int top, int bottom, QRgb colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

TEST_F(WaveformWidgetTest, PictureShowsTheToneInTheWaveColourAndLinesInTheirColours) {
    WaveformLook look;
    look.waveColour = 0x00FFFF; // yellow in 0x00BBGGRR
    look.channelMode = 2;
    view.setLook(look);
    view.AddLine(1, 7000, 255, 2, 4);      // red
    view.AddLine(2, 8000, 0xFF0000, 2, 4); // blue
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect wave = widget->waveArea();
    const int laneHeight = wave.height() / 2;
    const QRgb yellow = qRgb(255, 255, 0);

    // Both lanes carry the 2-4 s tone (0.8 of full scale); silence is at most one pixel.
    for (int lane = 0; lane < 2; ++lane) {
        const int top = wave.top() + lane * laneHeight;
        EXPECT_GT(countColour(image, columnOf(3000), top, top + laneHeight, yellow),
                  laneHeight * 7 / 10)
            << "lane " << lane;
        EXPECT_LE(countColour(image, columnOf(1000), top, top + laneHeight, yellow), 1);
        EXPECT_LE(countColour(image, columnOf(9000), top, top + laneHeight, yellow), 1);
    }
    // The left-only tone at 5-6 s is in the first lane only.
    const int left =
        countColour(image, columnOf(5500), wave.top(), wave.top() + laneHeight, yellow);
    const int right = countColour(image, columnOf(5500), wave.top() + laneHeight,
                                  wave.top() + 2 * laneHeight, yellow);
    EXPECT_GT(left, laneHeight * 7 / 10);
    EXPECT_LE(right, 1);

    // Lines: two columns wide, full height of the wave area, in their own colours.
    for (int x : {columnOf(7000), columnOf(7000) + 1})
        EXPECT_EQ(countColour(image, x, wave.top(), wave.bottom() + 1, qRgb(255, 0, 0)),
                  wave.height());
    EXPECT_EQ(countColour(image, columnOf(8000), wave.top(), wave.bottom() + 1, qRgb(0, 0, 255)),
              wave.height());
    EXPECT_EQ(
        countColour(image, columnOf(7000) - 1, wave.top(), wave.bottom() + 1, qRgb(255, 0, 0)), 0);

    // Mixed into one lane, the left-only tone fills the one lane.
    look.channelMode = 1;
    look.waveColour = 0x00FF00; // green
    view.setLook(look);
    const QImage mixed = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(countColour(mixed, columnOf(5500), wave.top(), wave.bottom() + 1, qRgb(0, 255, 0)),
              wave.height() * 7 / 10);
    EXPECT_EQ(countColour(mixed, columnOf(3000), wave.top(), wave.bottom() + 1, yellow), 0);
}

TEST_F(WaveformWidgetTest, SelectionAndCursorArePaintedOverTheWave) {
    const QImage plain = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    view.SetSelection(true, 1000, 1500);
    view.setCursorMs(9000);
    const QImage marked = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int y = widget->waveArea().top() + 5;
    EXPECT_NE(marked.pixel(columnOf(1200), y), plain.pixel(columnOf(1200), y));
    EXPECT_EQ(marked.pixel(columnOf(2000), y), plain.pixel(columnOf(2000), y));
    EXPECT_EQ(marked.pixel(columnOf(9000), y) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(WaveformWidgetTest, MovingALineOrTheCursorRepaintsOnlyTheirStrips) {
    view.AddLine(1, 3000, 255, 2, 4);
    widget->grab();
    QApplication::processEvents();
    const int draws = widget->waveformDrawCount();

    PaintSpy spy;
    widget->installEventFilter(&spy);
    drag(300, {340, 380});
    view.setCursorMs(6000);
    view.setCursorMs(6100);
    QApplication::processEvents();
    widget->removeEventFilter(&spy);

    const int y = rowInWave();
    EXPECT_TRUE(spy.painted.contains(QPoint(300, y)));
    EXPECT_TRUE(spy.painted.contains(QPoint(380, y)));
    EXPECT_TRUE(spy.painted.contains(QPoint(610, y)));
    for (int x : {100, 200, 500, 700, 900})
        EXPECT_FALSE(spy.painted.contains(QPoint(x, y))) << "column " << x << " repainted";
    EXPECT_EQ(widget->waveformDrawCount(), draws) << "the waveform image was redrawn";

    // A new visible range does redraw it.
    view.setVisibleRange(1000, 5000);
    widget->grab();
    EXPECT_GT(widget->waveformDrawCount(), draws);
}

TEST_F(WaveformWidgetTest, ABatchOfLinesIsPaintedInOneGoWithEveryLineInPlace) {
    widget->grab();
    QApplication::processEvents();
    const int draws = widget->waveformDrawCount();
    PaintSpy spy;
    widget->installEventFilter(&spy);
    // A line every 40 ms (4 columns), red and blue by turns; every other blue one removed again
    // inside the same batch.
    const QRgb red = qRgb(255, 0, 0);
    const QRgb blue = qRgb(0, 0, 255);
    {
        const LineBatch batch(view);
        for (int n = 1; n < 250; ++n)
            view.AddLine(n, n * 40, n % 2 ? 255u : 0xFF0000u, 2, 4);
        for (int n = 2; n < 250; n += 4)
            view.RemoveLine(n);
    }
    QApplication::processEvents();
    widget->removeEventFilter(&spy);
    EXPECT_EQ(spy.paints, 1);
    EXPECT_TRUE(spy.painted.contains(QRect(0, 0, Width, widget->waveArea().bottom())));
    EXPECT_EQ(widget->waveformDrawCount(), draws) << "the waveform image was redrawn";

    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int y = widget->waveArea().top() + 3;
    for (int n = 1; n < 250; ++n) {
        const QRgb got = image.pixel(columnOf(n * 40), y);
        if (n % 4 == 2)
            EXPECT_NE(got, blue) << "removed line " << n << " drawn";
        else
            EXPECT_EQ(got, n % 2 ? red : blue) << "line " << n;
    }
}

TEST(WaveformRuler, FirstAndLastLabelsLieWhollyInsideTheView) {
    // Views that start and end a little past a major tick, at several zooms, as the editor
    // shows them after zooming and scrolling.
    const std::shared_ptr<const WaveformSummary> summary = makeSummary(8000, 1, {{600000, 0.3f}});
    std::vector<MinMax> scratch;
    for (const int width : {893, 1000, 1277}) {
        for (const double msPerPixel : {1.0, 10.0, 37.0, 250.0}) {
            const double start = 60000 + 17 * msPerPixel;
            const double end = start + width * msPerPixel;
            QImage image(width, 120, QImage::Format_RGB32);
            WaveformPicture picture;
            picture.geometry = ViewGeometry(start, end, width);
            picture.summary = summary.get();
            picture.durationMs = 600000;
            renderWaveform(image, picture, scratch);
            // Label text is any colour but the ruler's own background and tick colours; the
            // edge columns carry none (ticks reach the bottom rows, text stays above them).
            int textAtEdges = 0;
            for (int y = 0; y < picture.rulerHeight - 4; ++y) {
                for (int x : {0, 1, 2, width - 3, width - 2, width - 1}) {
                    const QRgb p = image.pixel(x, y);
                    textAtEdges += p != palette::rulerBackground && p != palette::rulerTick;
                }
            }
            EXPECT_EQ(textAtEdges, 0) << width << " px at " << msPerPixel << " ms/px";
        }
    }
}

TEST(WaveformWidgetFactory, CreateViewPutsTheWidgetOnTheWindowAndMoveViewMovesIt) {
    registerWaveformWidget();
    auto window = std::make_unique<QWidget>();
    window->resize(920, 500);
    WaveformView view;
    view.CreateView(window.get(), 8, 64, 893, 353);
    const auto children = window->findChildren<WaveformWidget*>();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0]->geometry(), QRect(8, 64, 893, 353));
    EXPECT_TRUE(children[0]->isVisibleTo(window.get()));
    view.MoveView(8, 76, 500, 200);
    EXPECT_EQ(children[0]->geometry(), QRect(8, 76, 500, 200));

    // A second CreateView does not stack another widget.
    view.CreateView(window.get(), 0, 0, 10, 10);
    EXPECT_EQ(window->findChildren<WaveformWidget*>().size(), 1);

    // The window owns the widget; moving the view after the window is gone is harmless.
    window.reset();
    view.MoveView(1, 2, 3, 4);

    // Without a window there is nothing to own the widget: none is made.
    WaveformView headless;
    QObject notAWindow;
    headless.CreateView(&notAWindow, 0, 0, 100, 100);
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(topLevels.begin(), topLevels.end(), [](QWidget* w) {
        return qobject_cast<WaveformWidget*>(w) != nullptr;
    }));
    WaveformView::setSurfaceFactory({});
}

TEST(WaveformWidgetLifetime, ViewGoneBeforeTheWidgetPaintsNothingAndIgnoresInput) {
    auto view = std::make_unique<WaveformView>();
    view->setSound(4000, makeSummary(8000, 1, {{4000, 0.5f}}));
    view->AddLine(1, 2000, 255, 2, 4);
    WaveformWidget widget(*view);
    widget.resize(400, 200);
    widget.show();
    view.reset();
    const QImage image = widget.grab().toImage();
    EXPECT_EQ(image.size(), QSize(400, 200));
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(200, 100));
}

} // namespace

TEST_F(WaveformWidgetTest, EachLineShowsItsNumberAtTheTopAndTakesItAlongWhenMoved) {
    view.AddLine(7, 3000, 255, 2, 4);        // red, in the middle of the view
    view.AddLine(12, 9990, 0xFF0000u, 2, 4); // blue, at the right edge
    view.AddLine(1, 5000, 255, 2, 4);
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect wave = widget->waveArea();
    const QRect seven = widget->lineLabelRect(7);
    const QRect twelve = widget->lineLabelRect(12);
    ASSERT_FALSE(seven.isEmpty());
    EXPECT_TRUE(widget->lineLabelRect(99).isEmpty());
    // At the top of the wave, beside its line; at the right edge, on the line's left.
    EXPECT_GE(seven.top(), wave.top());
    EXPECT_LT(seven.bottom(), wave.top() + 30);
    EXPECT_GT(seven.left(), columnOf(3000));
    EXPECT_LE(seven.left(), columnOf(3000) + 3);
    EXPECT_TRUE(widget->rect().contains(twelve));
    EXPECT_LT(twelve.right(), columnOf(9990));

    // A tag in its line's colour with the number written on it.
    auto count = [&](const QRect& r, QRgb colour) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += image.pixel(x, y) == colour;
        return n;
    };
    const int area = seven.width() * seven.height();
    EXPECT_GT(count(seven, qRgb(255, 0, 0)), area / 3);
    EXPECT_GT(count(twelve, qRgb(0, 0, 255)), twelve.width() * twelve.height() / 3);
    int written = 0;
    for (int y = seven.top(); y <= seven.bottom(); ++y)
        for (int x = seven.left(); x <= seven.right(); ++x)
            written += qGray(image.pixel(x, y)) > 200;
    EXPECT_GT(written, 3);
    // Line 1's tag, in the same colour, says something else.
    const QRect one = widget->lineLabelRect(1);
    const QImage tagSeven = image.copy(seven.adjusted(1, 0, -1, 0));
    const QImage tagOne = image.copy(QRect(one.topLeft() + QPoint(1, 0), tagSeven.size()))
                              .convertToFormat(tagSeven.format());
    EXPECT_NE(tagSeven, tagOne);

    // Dragged away, the line's number goes with it: the tag's old place is painted again.
    widget->grab();
    QApplication::processEvents();
    PaintSpy spy;
    widget->installEventFilter(&spy);
    drag(300, {360, 420});
    QApplication::processEvents();
    widget->removeEventFilter(&spy);
    EXPECT_TRUE(spy.painted.contains(seven));
    const QRect moved = widget->lineLabelRect(7);
    EXPECT_GT(moved.left(), 420);
    EXPECT_TRUE(spy.painted.contains(moved));
}
