/*
 * Checks the arithmetic that ties time to pixels in a waveform view, without creating a widget. A
 * ViewGeometry built from a start, an end and a width in pixels turns milliseconds into columns
 * and back, and the line strips, hit tests and ruler marks are checked against such a view. The
 * expected values are mostly written out in tables of round numbers, often 10 ms per column, so a
 * failing row can be worked out by hand. The cases lean towards the edges: exact column borders,
 * ties, views without width or duration, and labels with no room.
 */
#include "ViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

using wavelot::hitLine;
using wavelot::LineSpot;
using wavelot::rulerLabel;
using wavelot::RulerMark;
using wavelot::rulerMarks;
using wavelot::rulerStepMs;
using wavelot::ViewGeometry;

namespace {

// One row of the time-to-column table. The column is not clamped to the view: -1 stands for a time
// just before the start, and a column equal to the width for the end itself.
struct ColumnCase {
    double startMs, endMs;
    int width;
    double ms;
    int column;
};

// GoogleTest finds this overload through the argument's type and uses it to describe the parameter
// of a failing case.
void PrintTo(const ColumnCase& c, std::ostream* os) {
    *os << c.startMs << ".." << c.endMs << " over " << c.width << " px, " << c.ms << " ms";
}

class ColumnForMs : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnForMs, MapsTimeToTheColumnThatCoversIt) {
    const ColumnCase c = GetParam();
    const ViewGeometry g(c.startMs, c.endMs, c.width);
    EXPECT_EQ(g.columnForMs(c.ms), c.column) << "ms " << c.ms;
    // The column's own span really holds the time.
    EXPECT_LE(g.msForX(c.column), c.ms);
    // Strictly greater, because a column owns its first instant but not its last: at 10 ms per
    // column, 9.99 is in column 0 and 10 already in column 1.
    EXPECT_GT(g.msForX(c.column + 1), c.ms);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColumnForMs,
    ::testing::Values(ColumnCase{0, 10000, 1000, 0, 0}, ColumnCase{0, 10000, 1000, 9.99, 0},
                      ColumnCase{0, 10000, 1000, 10, 1}, ColumnCase{0, 10000, 1000, 9999, 999},
                      ColumnCase{0, 10000, 1000, 10000, 1000}, ColumnCase{0, 10000, 1000, -1, -1},
                      ColumnCase{5000, 6000, 500, 5001, 0}, ColumnCase{5000, 6000, 500, 5002, 1},
                      ColumnCase{5000, 6000, 500, 4999, -1}, ColumnCase{0, 1000, 3, 333, 0},
                      ColumnCase{0, 1000, 3, 334, 1}, ColumnCase{0, 1000, 3, 999, 2},
                      // zoomed far in: 20 ms over 1920 columns
                      ColumnCase{120000, 120020, 1920, 120010, 960},
                      // an hour over 1920 columns
                      ColumnCase{0, 3600000, 1920, 1800000, 960}));

TEST(ViewGeometry, PointerColumnRoundTripsThroughWholeMilliseconds) {
    // A line dropped at the pointer is stored in whole ms; it must still be drawn under the
    // pointer whenever a column spans at least a millisecond.
    const std::vector<ViewGeometry> views = {{0, 10000, 1000},
                                             {0, 3600000, 1920},
                                             {1234.5, 9876.25, 893},
                                             {0, 893, 893},
                                             {500, 40700, 777}};
    // The views run from exactly 1 ms per column (893 over 893) to 1875 ms, several with uneven
    // widths or fractional starts, so that rounding errors at column borders would show up.
    for (const ViewGeometry& g : views) {
        for (int x = 0; x < g.width(); ++x) {
            ASSERT_EQ(g.columnForMs(g.msAtColumn(x)), x);
            const double whole = g.wholeMsNear(g.msAtColumn(x));
            ASSERT_EQ(whole, std::round(whole));
            // Keeping to the column may cost more than plain rounding would, but no more than half
            // a column, or half a millisecond where that is larger.
            ASSERT_LE(std::abs(whole - g.msAtColumn(x)), std::max(0.5, g.msPerPixel() / 2));
            ASSERT_EQ(g.columnForMs(whole), x)
                << "view " << g.startMs() << ".." << g.endMs() << " column " << x;
        }
    }
}

// Plain rounding can leave the column. At 10 ms per column, 19.7 lies in column 1, which covers 10
// up to 20; rounding gives 20, the start of column 2, so 19 is expected instead.
TEST(ViewGeometry, WholeMsStaysInTheColumnOrRoundsPlainly) {
    struct Case {
        ViewGeometry g;
        double ms, whole;
    };
    for (const Case c : {Case{{0, 893, 893}, 10.5, 10}, // 1 ms per column: not into column 11
                         Case{{0, 10000, 1000}, 15.0, 15}, Case{{0, 10000, 1000}, 19.7, 19},
                         Case{{0, 10000, 1000}, 10.2, 10}, Case{{0, 100, 1000}, 5.04, 5},
                         Case{{0, 100, 1000}, 5.06, 5}}) {
        EXPECT_EQ(c.g.wholeMsNear(c.ms), c.whole) << c.ms;
    }
}

// A default view, one without width and one without duration all count as invalid. The scale has
// to be 0 and positions finite, where a plain division by the zero duration would give infinity.
TEST(ViewGeometry, EmptyViewMapsNothing) {
    for (const ViewGeometry& g :
         {ViewGeometry(), ViewGeometry(0, 1000, 0), ViewGeometry(5, 5, 800)}) {
        EXPECT_FALSE(g.isValid());
        EXPECT_EQ(g.msPerPixel(), 0.0);
        EXPECT_TRUE(std::isfinite(g.xForMs(100)));
    }
    // The line at 0 ms and the press at x 0 would match exactly in a valid view, so only the
    // missing width can explain the miss.
    const std::vector<LineSpot> lines = {{1, 0}};
    EXPECT_FALSE(hitLine(ViewGeometry(0, 1000, 0), lines, 0));
}

// The view has 10 ms per column, which is 441 frames at 44100 Hz. Column 50 starts at 1500 ms,
// hence frame 66150; frames count from the start of the sound, not of the view.
TEST(ViewGeometry, SummaryFramesFollowTheView) {
    const ViewGeometry g(1000, 2000, 100);
    EXPECT_DOUBLE_EQ(g.frameForColumn(0, 44100), 44100.0);
    EXPECT_DOUBLE_EQ(g.frameForColumn(50, 44100), 66150.0);
    EXPECT_DOUBLE_EQ(g.framesPerColumn(44100), 441.0);
    EXPECT_DOUBLE_EQ(g.framesPerColumn(8000), 80.0);
}

struct StripCase {
    int lineWidth;
    int first, last; // relative to the line's column
};

// Both ends of the strip are inclusive. 4321 ms is column 432, so width 4 covers 431 to 434: an
// even width puts its extra column on the right. Zero and negative widths still give one column.
TEST(ViewGeometry, LineStripCoversTheLineWidthAroundItsColumn) {
    const ViewGeometry g(0, 10000, 1000);
    const int column = g.columnForMs(4321);
    for (const StripCase c : {StripCase{1, 0, 0}, StripCase{2, 0, 1}, StripCase{3, -1, 1},
                              StripCase{4, -1, 2}, StripCase{0, 0, 0}, StripCase{-3, 0, 0}}) {
        const ViewGeometry::Strip strip = g.lineStrip(4321, c.lineWidth);
        EXPECT_EQ(strip.first, column + c.first) << "width " << c.lineWidth;
        EXPECT_EQ(strip.last, column + c.last) << "width " << c.lineWidth;
    }
}

struct HitCase {
    int x;
    int expected; // 0: no line
};

void PrintTo(const HitCase& c, std::ostream* os) {
    *os << "press at x " << c.x << " grabs " << c.expected;
}

class HitLine : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitLine, NearestLineWithinFourPixels) {
    // 10 ms per column: line 1 in column 100, line 2 in 110, line 3 in 500, lines 4 and 5 both
    // in 300, lines 6 and 7 in 200 and 204.
    const ViewGeometry g(0, 10000, 1000);
    const std::vector<LineSpot> lines = {{1, 1000}, {2, 1105}, {3, 5000}, {4, 3000},
                                         {5, 3009}, {6, 2000}, {7, 2040}};
    const HitCase c = GetParam();
    const std::optional<int> hit = hitLine(g, lines, c.x, 4.0);
    if (c.expected == 0)
        EXPECT_FALSE(hit) << "x " << c.x << " grabbed line " << hit.value_or(0);
    else
        EXPECT_EQ(hit.value_or(0), c.expected) << "x " << c.x;
}

INSTANTIATE_TEST_SUITE_P(Table, HitLine,
                         ::testing::Values(HitCase{100, 1}, HitCase{104, 1}, HitCase{96, 1},
                                           HitCase{95, 0}, HitCase{105, 0}, HitCase{106, 2},
                                           HitCase{110, 2}, HitCase{114, 2}, HitCase{115, 0},
                                           HitCase{500, 3}, HitCase{250, 0}, HitCase{0, 0},
                                           // same column: the one painted on top
                                           HitCase{300, 5}, HitCase{297, 5},
                                           // halfway between two lines: the higher number
                                           HitCase{202, 7}, HitCase{201, 6}, HitCase{203, 7}));

struct StepCase {
    double msPerPixel;
    int spacing;
    int64_t step;
};

// The step must be at least ms per pixel times spacing, and equality is enough: 12.5 * 80 is
// exactly 1000 and keeps 1000, while 12.6 * 80 = 1008 moves on to 2000.
TEST(Ruler, StepIsTheFirstRoundStepWideEnough) {
    for (const StepCase c :
         {StepCase{10, 80, 1000}, StepCase{1875, 80, 300000}, StepCase{0.01, 80, 10},
          StepCase{0.5, 80, 50}, StepCase{12.5, 80, 1000}, StepCase{12.6, 80, 2000},
          StepCase{100000, 80, 14400000}}) {
        const int64_t step = rulerStepMs(c.msPerPixel, c.spacing);
        EXPECT_EQ(step, c.step) << c.msPerPixel << " ms/px";
        EXPECT_GE(double(step), c.msPerPixel * c.spacing);
    }
}

// The step decides the decimals: none for whole seconds, one for 100 ms, two for 10, three for 5.
// Time is cut off rather than rounded, so 59999 stays "00:59", and minutes run past 60 instead of
// turning into hours.
TEST(Ruler, LabelsAreMinutesAndSeconds) {
    struct LabelCase {
        int64_t ms, step;
        const char* text;
    };
    for (const LabelCase c : {LabelCase{0, 1000, "00:00"}, LabelCase{75000, 5000, "01:15"},
                              LabelCase{3725000, 60000, "62:05"}, LabelCase{1234, 100, "00:01.2"},
                              LabelCase{1230, 10, "00:01.23"}, LabelCase{61005, 5, "01:01.005"},
                              LabelCase{59999, 1000, "00:59"}}) {
        EXPECT_EQ(rulerLabel(c.ms, c.step), c.text) << c.ms << " step " << c.step;
    }
}

// A label starts 3 px right of its tick, or ends 3 px left of it when the right side has no room.
// In the 920 px view the tick at 900 would need 903 + 40 = 943, so its label starts at 900 - 3 -
// 40 = 857. With a 500 ms step labels are 56 px wide, and the one at tick 50 would run into the
// first, which ends at 59.
TEST(Ruler, LabelsStayInsideTheViewAndApart) {
    // Every character 8 px wide: "00:09" is 40 px, "00:01.5" 56 px.
    const auto width = [](const std::string& text) { return int(text.size()) * 8; };
    struct Shown {
        int x;
        int labelLeft; // -1: no label
    };
    struct MarksCase {
        const char* what;
        double startMs, endMs;
        int width;
        int64_t step;
        std::vector<Shown> marks;
    };
    const MarksCase cases[] = {
        {"whole view",
         0,
         10000,
         1000,
         1000,
         {{0, 3},
          {100, 103},
          {200, 203},
          {300, 303},
          {400, 403},
          {500, 503},
          {600, 603},
          {700, 703},
          {800, 803},
          {900, 903}}},
        // The last label would run past the end: it goes left of its tick.
        {"last label left of its tick",
         0,
         9200,
         920,
         1000,
         {{0, 3},
          {100, 103},
          {200, 203},
          {300, 303},
          {400, 403},
          {500, 503},
          {600, 603},
          {700, 703},
          {800, 803},
          {900, 857}}},
        // Zoomed in: the tick left of the view is not drawn, the first label starts inside.
        {"view starting between ticks",
         1500,
         5300,
         380,
         1000,
         {{50, 53}, {150, 153}, {250, 253}, {350, 307}}},
        // Labels wider than the ticks are apart: every other one is left out.
        {"crowded labels", 0, 2000, 200, 500, {{0, 3}, {50, -1}, {100, 103}, {150, -1}}},
        // A tick too close to the end for its label on either side keeps no label.
        {"no room at the end", 0, 600, 60, 500, {{0, 3}, {50, -1}}},
    };
    for (const MarksCase& c : cases) {
        const ViewGeometry geometry(c.startMs, c.endMs, c.width);
        const std::vector<RulerMark> marks = rulerMarks(geometry, c.step, width);
        // An assertion that stops the test, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(marks.size(), c.marks.size()) << c.what;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].x, c.marks[i].x) << c.what << " mark " << i;
            EXPECT_EQ(marks[i].labelShown, c.marks[i].labelLeft >= 0) << c.what << " mark " << i;
            if (marks[i].labelShown) {
                EXPECT_EQ(marks[i].labelLeft, c.marks[i].labelLeft) << c.what << " mark " << i;
                EXPECT_GE(marks[i].labelLeft, 0);
                EXPECT_LE(marks[i].labelLeft + width(marks[i].label), c.width) << c.what;
            }
        }
    }
    // Index 9 is the last of the ten marks that the "whole view" case has just confirmed.
    EXPECT_EQ(rulerMarks(ViewGeometry(0, 10000, 1000), 1000, width)[9].label, "00:09");
    EXPECT_TRUE(rulerMarks(ViewGeometry(), 1000, width).empty());
}

} // namespace
