/*
 * Maps times in milliseconds to pixel columns and back, and builds on that mapping the hit test
 * for lines and the ruler's steps, labels and label positions. Line strips, hit test and ruler
 * marks all take their columns from columnForMs, so they agree on where a time is drawn. A caller
 * picks a step with rulerStepMs first and hands it to rulerMarks, which words each label with
 * rulerLabel. An invalid geometry gives neutral results, such as no hit or no marks, instead of a
 * division by zero.
 */
#include "ViewGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace wavelot {

ViewGeometry::ViewGeometry(double startMs, double endMs, int width)
    : m_startMs(startMs), m_endMs(endMs), m_width(width) {}

double ViewGeometry::msPerPixel() const {
    return isValid() ? spanMs() / m_width : 0.0;
}

double ViewGeometry::xForMs(double ms) const {
    if (!isValid())
        return 0.0;
    // Multiplying before dividing keeps whole results exact, so the floor in columnForMs cannot
    // slip one column back: with 1000 ms over 500 pixels, 30 ms gives 30 * 500 / 1000 = 15.
    return (ms - m_startMs) * m_width / spanMs();
}

int ViewGeometry::columnForMs(double ms) const {
    // A plain cast would truncate towards zero and draw x = -0.5 in column 0; floor puts it in
    // column -1, outside the view.
    const double x = std::floor(xForMs(ms));
    // Far outside the view the exact column does not matter; keep it inside int.
    if (x < -1e9)
        return -1000000000;
    if (x > 1e9)
        return 1000000000;
    return static_cast<int>(x);
}

double ViewGeometry::msForX(double x) const {
    return m_startMs + x * msPerPixel();
}

double ViewGeometry::wholeMsNear(double ms) const {
    const double rounded = std::round(ms);
    if (!isValid())
        return rounded;
    const int column = columnForMs(ms);
    const int drawn = columnForMs(rounded);
    // Rounding can cross a column border. At 4 ms per pixel from 0, 3.6 rounds to 4 in column 1,
    // while 3 is still in column 0 and is returned.
    if (drawn > column && columnForMs(rounded - 1) == column)
        return rounded - 1;
    if (drawn < column && columnForMs(rounded + 1) == column)
        return rounded + 1;
    return rounded;
}

double ViewGeometry::frameForColumn(int x, int sampleRate) const {
    return msForX(x) * sampleRate / 1000.0;
}

double ViewGeometry::framesPerColumn(int sampleRate) const {
    return msPerPixel() * sampleRate / 1000.0;
}

ViewGeometry::Strip ViewGeometry::lineStrip(double ms, int lineWidth) const {
    const int width = std::max(1, lineWidth);
    const int column = columnForMs(ms);
    Strip strip;
    // An even width has its extra column on the right: width 4 at column 10 covers 9 to 12, width
    // 3 covers 9 to 11.
    strip.first = column - (width - 1) / 2;
    strip.last = strip.first + width - 1;
    return strip;
}

std::optional<int> hitLine(const ViewGeometry& geometry, std::span<const LineSpot> lines, int x,
                           double tolerancePx) {
    if (!geometry.isValid())
        return std::nullopt;
    const double pointer = x + 0.5;
    std::optional<int> best;
    double bestDistance = 0;
    for (const LineSpot& line : lines) {
        // Compare with the centre of the column the line is drawn in, so the grab zone is the
        // same on both sides of what the user sees.
        const double drawn = geometry.columnForMs(line.positionMs) + 0.5;
        const double distance = std::abs(drawn - pointer);
        if (distance > tolerancePx)
            continue;
        // Both centres end in .5, so distances are whole columns and the equality test for a tie
        // is exact.
        if (!best || distance < bestDistance || (distance == bestDistance && line.number > *best)) {
            best = line.number;
            bestDistance = distance;
        }
    }
    return best;
}

int64_t rulerStepMs(double msPerPixel, int minSpacingPx) {
    static constexpr std::array<int64_t, 19> steps = {
        10,    20,    50,    100,    200,    500,    1000,   2000,    5000,   10000,
        15000, 30000, 60000, 120000, 300000, 600000, 900000, 1800000, 3600000};
    const double wanted = msPerPixel * std::max(1, minSpacingPx);
    // The table ascends, so the first step that is large enough is also the smallest: 2.5 ms per
    // pixel with 60 pixels wants 150 and gets 200.
    for (const int64_t step : steps) {
        if (static_cast<double>(step) >= wanted)
            return step;
    }
    // Beyond an hour the step doubles, so a wanted 5 hours becomes 8.
    int64_t step = steps.back();
    while (static_cast<double>(step) < wanted)
        step *= 2;
    return step;
}

std::string rulerLabel(int64_t ms, int64_t stepMs) {
    const bool negative = ms < 0;
    // Splitting the magnitude keeps the sign out of the fields: -61500 at a step of 500 becomes
    // "-01:01.5".
    const int64_t value = negative ? -ms : ms;
    const int64_t minutes = value / 60000;
    const int64_t seconds = (value / 1000) % 60;
    const int64_t thousandths = value % 1000;
    char text[48];
    const char* sign = negative ? "-" : "";
    const long long mm = minutes;
    const long long ss = seconds;
    if (stepMs % 1000 == 0)
        std::snprintf(text, sizeof text, "%s%02lld:%02lld", sign, mm, ss);
    else if (stepMs % 100 == 0)
        std::snprintf(text, sizeof text, "%s%02lld:%02lld.%01lld", sign, mm, ss,
                      static_cast<long long>(thousandths / 100));
    else if (stepMs % 10 == 0)
        std::snprintf(text, sizeof text, "%s%02lld:%02lld.%02lld", sign, mm, ss,
                      static_cast<long long>(thousandths / 10));
    else
        std::snprintf(text, sizeof text, "%s%02lld:%02lld.%03lld", sign, mm, ss,
                      static_cast<long long>(thousandths));
    return text;
}

std::vector<RulerMark> rulerMarks(const ViewGeometry& geometry, int64_t stepMs,
                                  const std::function<int(const std::string&)>& textWidth) {
    std::vector<RulerMark> marks;
    if (!geometry.isValid() || stepMs <= 0)
        return marks;
    const auto first = static_cast<int64_t>(std::ceil(geometry.startMs() / double(stepMs)));
    // Starting at -4 lets the first label begin at column 0, since a label must start after
    // previousRight + 3.
    int previousRight = -RulerLabelGapPx - 1; // the last column of the label before
    // Starting no lower than 0 leaves out ticks before the sound when the view begins earlier.
    for (int64_t k = std::max<int64_t>(0, first);; ++k) {
        const int64_t ms = k * stepMs;
        const int x = geometry.columnForMs(double(ms));
        // A tick exactly at endMs falls in column width, just outside, and is stopped by the
        // second test.
        if (double(ms) > geometry.endMs() || x >= geometry.width())
            break;
        if (x < 0)
            continue;
        RulerMark mark;
        mark.ms = ms;
        mark.x = x;
        mark.label = rulerLabel(ms, stepMs);
        const int w = textWidth(mark.label);
        const int right = x + RulerLabelGapPx;
        const int left = x - RulerLabelGapPx - w;
        auto fits = [&](int at) {
            return at >= 0 && at + w <= geometry.width() && at > previousRight + RulerLabelGapPx;
        };
        // With width 100, a tick at 80 and a 30 pixel label, the right side would end at 113, so
        // the label goes to 47, provided the label before ends by column 43.
        if (fits(right)) {
            mark.labelLeft = right;
            mark.labelShown = true;
        } else if (fits(left)) {
            mark.labelLeft = left;
            mark.labelShown = true;
        }
        // A hidden label leaves previousRight alone, so the next one is measured against the last
        // label shown.
        if (mark.labelShown)
            previousRight = mark.labelLeft + w - 1;
        marks.push_back(std::move(mark));
    }
    return marks;
}

} // namespace wavelot
