#pragma once

#include "SampleDetail.h"
#include "ViewGeometry.h"
#include "WaveformRenderer.h"
#include "WaveformView.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

class QScrollBar;

namespace wavelot {

/// Draws a WaveformView and lets the user work on it with the mouse: drag split lines, drag
/// out a selection (while mouse selection is on), click to place the cursor, Ctrl+wheel to
/// zoom at the pointer, wheel or scroll bar to move through a zoomed view.
///
/// The ruler and the waveform are drawn once into a cached image for the current visible
/// range, size, look and sound; lines, selection and cursor are painted over it, and a change
/// to one of them repaints only the columns it touched. Zoomed in finer than the summary's
/// finest block, the picture is drawn from the decoded frames, read from the store only when
/// the view moves past the frames read last.
class WaveformWidget : public QWidget, public WaveformSurface {
    Q_OBJECT
public:
    static constexpr int RulerHeight = 18;
    static constexpr double GrabTolerancePx = 4.0;
    /// A press that moves less than this many pixels before release is a click.
    static constexpr int DragThresholdPx = 3;

    explicit WaveformWidget(WaveformView& view, QWidget* parent = nullptr);
    ~WaveformWidget() override;

    void moveSurface(int left, int top, int width, int height) override;

    /// The time <-> column mapping as currently laid out (the full widget width).
    ViewGeometry viewGeometry() const;
    /// The area the waveform is drawn in: below the ruler, above the scroll bar when shown.
    QRect waveArea() const;
    QScrollBar* scrollBar() const { return m_scrollBar; }
    /// How many times the waveform image has been drawn; lines, selection and cursor never
    /// cause a redraw of it.
    int waveformDrawCount() const { return m_drawCount; }
    /// How many times decoded frames were read from the sound's store for a deep zoom.
    int sampleReadCount() const { return m_samples.readCount(); }
    /// Where the number of line `number` is shown: a tag at the top of the wave area beside
    /// the line (to its right, or to its left at the right edge); empty without that line.
    QRect lineLabelRect(int number) const;

    /// How far the marks reach down into the wave area from its top edge.
    static constexpr int MarkHeight = 7;
    /// Small ticks at the top edge of the wave area, one at each of `ms` (the clicks found):
    /// drawn over the waveform, under the lines; a new sound takes them away.
    void setMarks(std::vector<double> ms);
    const std::vector<double>& marks() const { return m_marks; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class Gesture { None, Line, Pending, Selecting };

    struct CacheKey {
        double startMs = 0;
        double endMs = 0;
        QSize size;
        quint32 waveColour = 0;
        bool centreLine = false;
        int channelMode = 0;
        const WaveformSummary* summary = nullptr;
        const SampleStore* samples = nullptr;
        quint64 generation = 0;
        bool operator==(const CacheKey&) const = default;
    };

    void ensureCache();
    void layoutScrollBar();
    void syncScrollBar();
    void onScrollBarMoved(int value);
    /// Repaints the strips of the line `changed`, or of every line that changed (-1).
    void onLinesChanged(int changed);
    void onSelectionChanged();
    void onCursorChanged();
    void onPlaybackMoved();
    void onRangeOrSizeChanged();
    void invalidateWaveform();
    void onSoundChanged();
    /// Remembers where lines, selection and cursor stand now, for the next partial repaint.
    void rememberOverlay();
    void updateColumns(int first, int last);
    std::vector<LineSpot> lineSpots() const;
    QRect labelRectFor(int number, const ViewGeometry::Strip& line) const;
    /// The columns line `number` paints: the line and its number's tag.
    ViewGeometry::Strip lineArea(int number, const SplitLine& line,
                                 const ViewGeometry& geometry) const;
    /// A time picked with the pointer as whole ms inside the sound, drawn in the pointer's
    /// column.
    int clampMs(double ms) const;
    void updateHoverCursor(int x);

    QPointer<WaveformView> m_view;
    QScrollBar* m_scrollBar = nullptr; // child, owned by this widget
    QImage m_cache;
    CacheKey m_cacheKey;
    bool m_cacheValid = false;
    quint64 m_generation = 0;
    int m_drawCount = 0;
    std::vector<MinMax> m_scratch;
    SampleReader m_samples;
    bool m_syncingScrollBar = false;

    std::map<int, ViewGeometry::Strip> m_lineStrips;
    ViewGeometry::Strip m_cursorStrip;
    ViewGeometry::Strip m_playbackStrip;
    ViewGeometry::Strip m_selectionStrip;

    Gesture m_gesture = Gesture::None;
    int m_dragLine = 0;
    double m_grabOffsetMs = 0;
    int m_pressX = 0;
    double m_anchorMs = 0;
    std::vector<double> m_marks; ///< sorted
};

/// Makes CreateView put a WaveformWidget on the given window (a QWidget, which then owns it).
/// Call once at program start, and in window tests.
void registerWaveformWidget();

} // namespace wavelot
