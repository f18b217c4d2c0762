#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wavelot {

/// Time <-> pixel maths of the waveform view: a visible range [startMs, endMs) spread over
/// `width` pixel columns. Column x covers the times [msForX(x), msForX(x + 1)); a time is drawn
/// in the column that covers it, and a pointer over column x stands for the time at the
/// column's centre, so a line dropped at the pointer is drawn exactly under it.
class ViewGeometry {
public:
    ViewGeometry() = default;
    ViewGeometry(double startMs, double endMs, int width);

    double startMs() const { return m_startMs; }
    double endMs() const { return m_endMs; }
    int width() const { return m_width; }
    double spanMs() const { return m_endMs - m_startMs; }
    /// False for an empty range or a widget without width: nothing can be drawn or hit.
    bool isValid() const { return m_width > 0 && m_endMs > m_startMs; }
    double msPerPixel() const;

    /// The (fractional) x of a time; time startMs is at 0, endMs at width.
    double xForMs(double ms) const;
    /// The column that draws the time `ms` (may lie outside 0..width-1).
    int columnForMs(double ms) const;
    /// The time at a (fractional) x.
    double msForX(double x) const;
    /// The time a pointer over column `x` stands for: the centre of that column.
    double msAtColumn(int x) const { return msForX(x + 0.5); }

    /// The whole millisecond nearest to `ms` that is still drawn in the same column as `ms`
    /// (plain rounding when the column holds no whole millisecond), so that a time picked with
    /// the pointer and stored in whole ms stays under the pointer.
    double wholeMsNear(double ms) const;

    /// Frames of a sound at `sampleRate` for the summary query of column `x` and onwards.
    double frameForColumn(int x, int sampleRate) const;
    double framesPerColumn(int sampleRate) const;

    /// The columns [first, last] a vertical line `lineWidth` pixels wide at `ms` covers.
    struct Strip {
        int first = 0;
        int last = -1;
        bool empty() const { return last < first; }
    };
    Strip lineStrip(double ms, int lineWidth) const;

private:
    double m_startMs = 0;
    double m_endMs = 0;
    int m_width = 0;
};

/// A line as the hit test sees it.
struct LineSpot {
    int number = 0;
    double positionMs = 0;
};

/// The line a press at column `x` grabs: the nearest line whose drawn column lies within
/// `tolerancePx` of x. On a tie the higher number wins, because it is painted on top. None when
/// no line is that close.
std::optional<int> hitLine(const ViewGeometry& geometry, std::span<const LineSpot> lines, int x,
                           double tolerancePx = 4.0);

/// The distance between ruler ticks for a view of `msPerPixel`, so that ticks stand at least
/// `minSpacingPx` apart: a round step (10 ms ... 1 h).
int64_t rulerStepMs(double msPerPixel, int minSpacingPx);

/// A ruler label: "mm:ss" (minutes not wrapped at the hour), with tenths, hundredths or
/// thousandths of a second when the ruler step is finer than a second.
std::string rulerLabel(int64_t ms, int64_t stepMs);

/// A major tick of the ruler and its label.
struct RulerMark {
    int64_t ms = 0;
    int x = 0;               ///< the tick's column
    std::string label;       ///< rulerLabel of ms
    int labelLeft = 0;       ///< the label's first column
    bool labelShown = false; ///< false when the label fits nowhere beside its tick
    bool operator==(const RulerMark&) const = default;
};

/// The major ticks inside the view, every `stepMs`, and where their labels go: just right of
/// the tick, or just left of it where the right side would run past the end of the view, and
/// not at all where neither fits without leaving the view or touching the label before it.
/// So every label shown lies wholly inside the view. `textWidth` measures a label in pixels.
std::vector<RulerMark> rulerMarks(const ViewGeometry& geometry, int64_t stepMs,
                                  const std::function<int(const std::string&)>& textWidth);

/// Pixels between a tick and its label, and at least between two labels.
inline constexpr int RulerLabelGapPx = 3;

} // namespace wavelot
