/*
 * Shows a WaveformView on screen and turns mouse and wheel input into calls on it. The view holds
 * the range, lines, selection and cursors; its signals come back here and either repaint the few
 * columns that changed or discard the cached waveform image. paintEvent refreshes that cache if
 * needed, copies the dirty part and draws the overlays on top, so a moving cursor does not render
 * the waveform again. The remembered strips must match what was last painted, since they tell
 * which columns to erase. Mouse input runs as a small state machine in m_gesture, from press to
 * release.
 */
#include "WaveformWidget.h"

#include "WaveformSummary.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace wavelot {

namespace {
constexpr double WheelZoomPerNotch = 1.25;
/// A wheel notch without Ctrl moves the view by this share of the visible span.
constexpr double WheelScrollPerNotch = 0.1;
/// More changed line strips than this repaint the whole view instead.
constexpr std::size_t MaxStripRepaints = 64;

/// The small bold face of the lines' numbers.
QFont labelFont() {
    // labelRectFor measures with this font and paintEvent draws with it, so the two must keep
    // sharing it for the tags to fit their numbers.
    QFont font;
    font.setPointSize(8);
    font.setBold(true);
    return font;
}
// The fourth value is alpha: the selection is blended over the waveform, while cursors and marks
// are opaque.
const QColor SelectionFill(90, 150, 255, 70);
const QColor SelectionEdge(120, 175, 255, 200);
const QColor CursorColour(255, 255, 255);
const QColor PlaybackColour(80, 255, 120);
const QColor MarkColour(255, 70, 200);
} // namespace

WaveformWidget::WaveformWidget(WaveformView& view, QWidget* parent)
    : QWidget(parent), m_view(&view), m_scrollBar(new QScrollBar(Qt::Horizontal, this)) {
    // Qt no longer clears the background before a paint, so paintEvent has to cover the dirty area
    // itself, which the cached image does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and the pointer shape could not
    // change when hovering over a line.
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &WaveformWidget::onScrollBarMoved);

    // Line, selection and cursor signals repaint single columns. A range change repaints
    // everything and relies on the cache key to notice the new range. Sound, look and explicit
    // repaint requests discard the cached image.
    connect(&view, &WaveformView::linesChanged, this, &WaveformWidget::onLinesChanged);
    connect(&view, &WaveformView::selectionChanged, this, &WaveformWidget::onSelectionChanged);
    connect(&view, &WaveformView::cursorChanged, this, &WaveformWidget::onCursorChanged);
    connect(&view, &WaveformView::playbackMoved, this, &WaveformWidget::onPlaybackMoved);
    connect(&view, &WaveformView::visibleRangeChanged, this, &WaveformWidget::onRangeOrSizeChanged);
    connect(&view, &WaveformView::soundChanged, this, &WaveformWidget::onSoundChanged);
    connect(&view, &WaveformView::lookChanged, this, &WaveformWidget::invalidateWaveform);
    connect(&view, &WaveformView::repaintRequested, this, &WaveformWidget::invalidateWaveform);
    // The view may go before the window that holds this widget: draw nothing from then on.
    connect(&view, &QObject::destroyed, this, [this] {
        m_gesture = Gesture::None;
        m_samples.clear();
        m_scrollBar->hide();
        update();
    });
    // The view may already have a range and lines by now, and no signal will announce them, so the
    // starting state is read once here.
    syncScrollBar();
    rememberOverlay();
}

WaveformWidget::~WaveformWidget() = default;

void WaveformWidget::moveSurface(int left, int top, int width, int height) {
    setGeometry(left, top, std::max(0, width), std::max(0, height));
}

ViewGeometry WaveformWidget::viewGeometry() const {
    // With the view gone, the default geometry is invalid, which makes hit tests and drawing do
    // nothing.
    if (!m_view)
        return {};
    return ViewGeometry(m_view->viewStartMs(), m_view->viewEndMs(), width());
}

QRect WaveformWidget::waveArea() const {
    // While the scroll bar is shown the waves end at its top edge, so the bar must be laid out
    // before this is read.
    const int bottom = m_scrollBar->isVisible() ? m_scrollBar->y() : height();
    return QRect(0, RulerHeight, width(), std::max(0, bottom - RulerHeight));
}

void WaveformWidget::invalidateWaveform() {
    // The generation is part of the cache key, so the picture is drawn anew even when range, size,
    // look and data pointers are all unchanged.
    ++m_generation;
    m_cacheValid = false;
    syncScrollBar();
    rememberOverlay();
    update();
}

void WaveformWidget::onSoundChanged() {
    // The frames read for the old sound are of no use; let go of its store too.
    m_samples.clear();
    // Marks are times in the old sound and mean nothing in the new one.
    m_marks.clear();
    invalidateWaveform();
}

void WaveformWidget::setMarks(std::vector<double> ms) {
    // paintEvent finds the first visible mark by binary search, which needs ascending order.
    std::sort(ms.begin(), ms.end());
    m_marks = std::move(ms);
    update();
}

void WaveformWidget::onRangeOrSizeChanged() {
    syncScrollBar();
    // A new scale or size moves every overlay, so all strips are recorded again and the whole
    // widget is repainted. The cache is not discarded here; ensureCache sees the changed range or
    // size in its key.
    rememberOverlay();
    update();
}

void WaveformWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutScrollBar();
    onRangeOrSizeChanged();
}

void WaveformWidget::layoutScrollBar() {
    const int barHeight = m_scrollBar->sizeHint().height();
    m_scrollBar->setGeometry(0, height() - barHeight, width(), barHeight);
}

void WaveformWidget::syncScrollBar() {
    const bool zoomed =
        m_view && m_view->viewEndMs() - m_view->viewStartMs() < m_view->durationMs();
    if (zoomed) {
        const double span = m_view->viewEndMs() - m_view->viewStartMs();
        // The bar works in whole milliseconds. A 5000 ms view of a 60000 ms sound gets a page of
        // 5000 and a range of 0 to 55000, so the bar's end shows the last page. The page is at
        // least 1 even at the deepest zoom.
        const int page = std::max(1, static_cast<int>(std::lround(span)));
        // setRange and setValue can emit valueChanged. The flag stops onScrollBarMoved from
        // writing the rounded start back into the view, which would shift a view that starts
        // between two milliseconds.
        m_syncingScrollBar = true;
        m_scrollBar->setRange(0, std::max(0, m_view->durationMs() - page));
        m_scrollBar->setPageStep(page);
        m_scrollBar->setSingleStep(std::max(1, page / 10));
        m_scrollBar->setValue(static_cast<int>(std::lround(m_view->viewStartMs())));
        m_syncingScrollBar = false;
    }
    // Showing or hiding the bar changes the height of the wave area, so everything is repainted.
    // The bar gets its place first because waveArea reads its y.
    if (zoomed != m_scrollBar->isVisible()) {
        layoutScrollBar();
        m_scrollBar->setVisible(zoomed);
        update();
    }
}

void WaveformWidget::onScrollBarMoved(int value) {
    if (m_syncingScrollBar || !m_view)
        return;
    // Only the start comes from the bar; the span is kept as it was, so scrolling never changes
    // the zoom.
    const double span = m_view->viewEndMs() - m_view->viewStartMs();
    m_view->setVisibleRange(value, value + span);
}

std::vector<LineSpot> WaveformWidget::lineSpots() const {
    std::vector<LineSpot> spots;
    if (!m_view)
        return spots;
    spots.reserve(m_view->lines().size());
    for (const auto& [number, line] : m_view->lines())
        spots.push_back({number, double(line.positionMs)});
    return spots;
}

// Records where each overlay is about to be drawn. The repaint handlers that call this update the
// whole widget afterwards, so the old strips need no update of their own. An overlay that is
// absent keeps the default strip, which is empty and which updateColumns skips.
void WaveformWidget::rememberOverlay() {
    m_lineStrips.clear();
    m_cursorStrip = {};
    m_playbackStrip = {};
    m_selectionStrip = {};
    if (!m_view)
        return;
    const ViewGeometry geometry = viewGeometry();
    for (const auto& [number, line] : m_view->lines())
        m_lineStrips[number] = lineArea(number, line, geometry);
    // A negative time means that there is no cursor to draw; the playback time below follows the
    // same rule.
    if (m_view->cursorMs() >= 0)
        m_cursorStrip = geometry.lineStrip(m_view->cursorMs(), 1);
    if (m_view->playbackMs() >= 0)
        m_playbackStrip = geometry.lineStrip(m_view->playbackMs(), 1);
    if (m_view->hasSelection()) {
        m_selectionStrip.first = geometry.columnForMs(m_view->selectionBegin());
        m_selectionStrip.last = geometry.columnForMs(m_view->selectionEnd());
    }
}

void WaveformWidget::updateColumns(int first, int last) {
    // Strips can lie far outside the widget, as columnForMs returns values up to a billion either
    // way. Cutting them to the width makes an overlay out of view cost no repaint.
    first = std::max(first, 0);
    last = std::min(last, width() - 1);
    if (last < first)
        return;
    const int bottom = m_scrollBar->isVisible() ? m_scrollBar->y() : height();
    // The rectangle starts at row 0 because split lines run through the ruler as well, and it ends
    // above the scroll bar.
    update(QRect(first, 0, last - first + 1, bottom));
}

void WaveformWidget::onLinesChanged(int changed) {
    if (!m_view)
        return;
    const ViewGeometry geometry = viewGeometry();
    // A number of zero or more names the one line that changed; a negative one means that all
    // lines have to be compared.
    if (changed >= 0) {
        // One line came, went or moved: only its old and new strips change.
        const auto line = m_view->lines().find(changed);
        const auto was = m_lineStrips.find(changed);
        // The old strip is repainted before it is erased, because erasing invalidates the
        // iterator.
        if (was != m_lineStrips.end()) {
            updateColumns(was->second.first, was->second.last);
            m_lineStrips.erase(was);
        }
        // The strip is repainted even if its columns are the same as before, so that a new colour
        // shows too.
        if (line != m_view->lines().end()) {
            const ViewGeometry::Strip strip = lineArea(changed, line->second, geometry);
            updateColumns(strip.first, strip.last);
            m_lineStrips[changed] = strip;
        }
        return;
    }
    std::map<int, ViewGeometry::Strip> now;
    for (const auto& [number, line] : m_view->lines())
        now[number] = lineArea(number, line, geometry);
    // A line that moved, came or went repaints where it was and where it is; the others stay.
    auto unchanged = [](const ViewGeometry::Strip& a, const ViewGeometry::Strip& b) {
        return a.first == b.first && a.last == b.last;
    };
    std::vector<ViewGeometry::Strip> dirty;
    // This pass collects the old places of lines that moved or went, the next one the new places
    // of lines that moved or came. A moved line therefore counts twice towards MaxStripRepaints.
    for (const auto& [number, strip] : m_lineStrips) {
        const auto it = now.find(number);
        if (it == now.end() || !unchanged(it->second, strip))
            dirty.push_back(strip);
    }
    for (const auto& [number, strip] : now) {
        const auto it = m_lineStrips.find(number);
        if (it == m_lineStrips.end() || !unchanged(it->second, strip))
            dirty.push_back(strip);
    }
    m_lineStrips = std::move(now);
    // A batch that changed many lines repaints the whole view at once: a region of thousands
    // of strips costs more to build than the repaint it saves.
    if (dirty.size() > MaxStripRepaints) {
        updateColumns(0, width() - 1);
        return;
    }
    for (const ViewGeometry::Strip& strip : dirty)
        updateColumns(strip.first, strip.last);
}

void WaveformWidget::onCursorChanged() {
    if (!m_view)
        return;
    ViewGeometry::Strip now;
    if (m_view->cursorMs() >= 0)
        now = viewGeometry().lineStrip(m_view->cursorMs(), 1);
    // Times within one column cause no repaint: with 2000 ms over 500 pixels, 100 and 103 both
    // fall in column 25.
    if (now.first != m_cursorStrip.first || now.last != m_cursorStrip.last) {
        updateColumns(m_cursorStrip.first, m_cursorStrip.last);
        updateColumns(now.first, now.last);
    }
    m_cursorStrip = now;
}

void WaveformWidget::onPlaybackMoved() {
    if (!m_view)
        return;
    // Only the column the playback cursor left and the one it reached are painted again.
    ViewGeometry::Strip now;
    // When playback has no position, now stays empty: the old column is repainted and no new one
    // is.
    if (m_view->playbackMs() >= 0)
        now = viewGeometry().lineStrip(m_view->playbackMs(), 1);
    if (now.first != m_playbackStrip.first || now.last != m_playbackStrip.last) {
        updateColumns(m_playbackStrip.first, m_playbackStrip.last);
        updateColumns(now.first, now.last);
    }
    m_playbackStrip = now;
}

void WaveformWidget::onSelectionChanged() {
    if (!m_view)
        return;
    ViewGeometry::Strip now;
    if (m_view->hasSelection()) {
        const ViewGeometry geometry = viewGeometry();
        now.first = geometry.columnForMs(m_view->selectionBegin());
        now.last = geometry.columnForMs(m_view->selectionEnd());
    }
    // This is a reference to the remembered strip, so m_selectionStrip may be overwritten only
    // after the last use of was.
    const ViewGeometry::Strip& was = m_selectionStrip;
    // Going from columns 100-200 to 120-200 repaints 100 to 120 and column 200. Selections that do
    // not overlap are covered too: from 10-20 to 50-60 the two ranges are 10 to 50 and 20 to 60.
    if (!was.empty() && !now.empty()) {
        // Only the columns between the old and the new edges change.
        updateColumns(std::min(was.first, now.first), std::max(was.first, now.first));
        updateColumns(std::min(was.last, now.last), std::max(was.last, now.last));
    } else {
        updateColumns(was.first, was.last);
        updateColumns(now.first, now.last);
    }
    m_selectionStrip = now;
}

void WaveformWidget::ensureCache() {
    // The cached image holds ruler and lanes, from row 0 down to the scroll bar or the widget's
    // bottom edge.
    const QRect area(0, 0, width(), waveArea().bottom() + 1);
    // The key gathers what the picture is drawn from. An input that is not listed, such as the
    // duration, takes effect only through invalidateWaveform, so a new one must be added here or
    // be announced that way. The data pointers are only compared, never followed.
    CacheKey key;
    if (m_view) {
        key.startMs = m_view->viewStartMs();
        key.endMs = m_view->viewEndMs();
        key.waveColour = m_view->look().waveColour;
        key.centreLine = m_view->look().centreLine;
        key.channelMode = m_view->look().channelMode;
        key.summary = m_view->summary().get();
        key.samples = m_view->samples().get();
    }
    key.size = area.size();
    key.generation = m_generation;
    if (m_cacheValid && key == m_cacheKey)
        return;
    // The image is allocated again only for a new size. Format_RGB32 has the 32-bit pixels that
    // renderWaveform writes. A widget without width gives a null image, and rendering is skipped.
    if (m_cache.size() != key.size)
        m_cache = QImage(key.size, QImage::Format_RGB32);
    if (!m_cache.isNull()) {
        WaveformPicture picture;
        picture.geometry = viewGeometry();
        picture.rulerHeight = RulerHeight;
        if (m_view) {
            const WaveformSummary* summary = m_view->summary().get();
            picture.summary = summary;
            picture.durationMs = m_view->durationMs();
            picture.look = m_view->look();
            if (summary && m_view->samples()) {
                // Frames are requested for the full width, while renderWaveform may use fewer
                // columns where the sound ends. If picture.samples stays null, it draws from the
                // summary.
                const FrameSpan wanted =
                    detailFramesFor(picture.geometry, picture.geometry.width(),
                                    summary->sampleRate(), summary->frameCount());
                if (!wanted.empty())
                    picture.samples = m_samples.cover(m_view->samples(), wanted);
            }
        }
        renderWaveform(m_cache, picture, m_scratch);
        ++m_drawCount;
    }
    m_cacheKey = key;
    m_cacheValid = true;
}

void WaveformWidget::paintEvent(QPaintEvent* event) {
    ensureCache();
    QPainter painter(this);
    const QRect dirty = event->rect();
    // Copying the cached pixels first also erases the overlays drawn there before, so the
    // translucent selection does not build up over repeated paints.
    painter.drawImage(dirty.topLeft(), m_cache, dirty);
    if (!m_view)
        return;

    const ViewGeometry geometry = viewGeometry();
    const QRect wave = waveArea();
    if (!geometry.isValid())
        return;

    // Overlays are painted from bottom to top: selection, marks, number tags, lines, cursor,
    // playback cursor. Where two share a column, the later one is what the user sees.
    if (m_view->hasSelection()) {
        const int first = geometry.columnForMs(m_view->selectionBegin());
        const int last = geometry.columnForMs(m_view->selectionEnd());
        const QRect band(first, wave.top(), last - first + 1, wave.height());
        painter.fillRect(band.intersected(dirty), SelectionFill);
        painter.fillRect(QRect(first, wave.top(), 1, wave.height()), SelectionEdge);
        painter.fillRect(QRect(last, wave.top(), 1, wave.height()), SelectionEdge);
    }

    if (!m_marks.empty()) {
        // Only the marks inside the dirty columns: a side holds hundreds of clicks.
        const double from = geometry.msForX(dirty.left() - 1);
        const double to = geometry.msForX(dirty.right() + 2);
        const int height = std::min(MarkHeight, wave.height());
        for (auto it = std::lower_bound(m_marks.begin(), m_marks.end(), from);
             it != m_marks.end() && *it <= to; ++it)
            painter.fillRect(QRect(geometry.columnForMs(*it), wave.top(), 1, height), MarkColour);
    }

    const int lineBottom = wave.bottom() + 1;
    // Each line's number (what "Line - Del" asks for) on a tag of its colour at the top; the
    // lines are drawn over the tags, so that crowded lines stay visible where tags overlap.
    painter.setFont(labelFont());
    for (const auto& [number, line] : m_view->lines()) {
        const ViewGeometry::Strip strip = geometry.lineStrip(line.positionMs, line.width);
        const QRect tag = labelRectFor(number, strip);
        if (!tag.intersects(dirty))
            continue;
        const QColor colour = colourFromBgr(line.colour);
        painter.fillRect(tag, colour);
        // Bright tags get black text and dark ones white: pure yellow has a qGray of 215, pure
        // blue only 39.
        painter.setPen(qGray(colour.rgb()) > 140 ? Qt::black : Qt::white);
        painter.drawText(tag, Qt::AlignCenter, QString::number(number));
    }
    // hitLine lets the higher number win a tie because it lies on top, which holds as long as
    // lines() yields ascending numbers here.
    for (const auto& [number, line] : m_view->lines()) {
        const ViewGeometry::Strip strip = geometry.lineStrip(line.positionMs, line.width);
        if (strip.last < dirty.left() || strip.first > dirty.right())
            continue;
        painter.fillRect(QRect(strip.first, 0, strip.last - strip.first + 1, lineBottom),
                         colourFromBgr(line.colour));
    }

    if (m_view->cursorMs() >= 0) {
        const int x = geometry.columnForMs(m_view->cursorMs());
        painter.fillRect(QRect(x, wave.top(), 1, wave.height()), CursorColour);
    }
    // Painted last, so playback stays visible when it passes over the cursor or a line.
    if (m_view->playbackMs() >= 0) {
        const int x = geometry.columnForMs(m_view->playbackMs());
        painter.fillRect(QRect(x, wave.top(), 1, wave.height()), PlaybackColour);
    }
}

QRect WaveformWidget::labelRectFor(int number, const ViewGeometry::Strip& line) const {
    if (line.empty())
        return {};
    const QFontMetrics metrics(labelFont());
    // The text is centred in the tag, so the extra 6 pixels leave about 3 on each side.
    const int w = metrics.horizontalAdvance(QString::number(number)) + 6;
    const int h = metrics.height() + 2;
    // The tag stands right of its line and changes sides at the edge: in a 500 pixel widget, a
    // line on columns 490-491 with a 14 pixel tag would reach 506, so the tag starts at 476.
    int left = line.last + 1;
    if (left + w > width())
        left = line.first - w;
    return QRect(left, waveArea().top() + 2, w, h);
}

QRect WaveformWidget::lineLabelRect(int number) const {
    if (!m_view)
        return {};
    const auto it = m_view->lines().find(number);
    if (it == m_view->lines().end())
        return {};
    // Built from the same strip and the same labelRectFor as in paintEvent, so the answer matches
    // the tag on screen.
    return labelRectFor(number, viewGeometry().lineStrip(it->second.positionMs, it->second.width));
}

ViewGeometry::Strip WaveformWidget::lineArea(int number, const SplitLine& line,
                                             const ViewGeometry& geometry) const {
    // Joins the line's columns with those of its tag. With the bare line strip, moving a line
    // would leave its old number on screen.
    ViewGeometry::Strip strip = geometry.lineStrip(line.positionMs, line.width);
    const QRect tag = labelRectFor(number, strip);
    if (!tag.isEmpty()) {
        strip.first = std::min(strip.first, tag.left());
        strip.last = std::max(strip.last, tag.right());
    }
    return strip;
}

int WaveformWidget::clampMs(double ms) const {
    const int duration = m_view ? m_view->durationMs() : 0;
    // The time is limited before rounding, so the column is looked up for a time inside the sound,
    // and again afterwards, so that no step taken by wholeMsNear can leave it. The value is whole
    // by then and the cast loses nothing. Without a view the result is 0.
    const double whole = viewGeometry().wholeMsNear(std::clamp(ms, 0.0, double(duration)));
    return static_cast<int>(std::clamp(whole, 0.0, double(duration)));
}

void WaveformWidget::updateHoverCursor(int x) {
    const std::vector<LineSpot> spots = lineSpots();
    // Uses the same test and tolerance as mousePressEvent, so the pointer shape shows exactly
    // where a press would grab a line.
    if (hitLine(viewGeometry(), spots, x, GrabTolerancePx))
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

void WaveformWidget::mousePressEvent(QMouseEvent* event) {
    // Other buttons, and presses while a gesture is running, are ignored and thereby offered to
    // the parent widget, so they cannot replace the running gesture.
    if (!m_view || event->button() != Qt::LeftButton || m_gesture != Gesture::None) {
        event->ignore();
        return;
    }
    const ViewGeometry geometry = viewGeometry();
    if (!geometry.isValid() || m_view->durationMs() <= 0)
        return;
    const int x = static_cast<int>(std::floor(event->position().x()));
    m_pressX = x;
    const std::vector<LineSpot> spots = lineSpots();
    // Lines are tried before a selection, so a press close to a line always drags that line.
    if (const std::optional<int> hit = hitLine(geometry, spots, x, GrabTolerancePx)) {
        const int position = m_view->LinePosition(*hit);
        m_gesture = Gesture::Line;
        m_dragLine = *hit;
        // Keep the line where it is under the pointer: a press a few pixels beside it must not
        // make it jump.
        m_grabOffsetMs = position - geometry.msAtColumn(x);
        setCursor(Qt::SizeHorCursor);
        // A press on a line reports code 3 with its number and position. The release handler
        // reports 1 for a click and 2 for a finished selection, and nothing itself after a line
        // drag.
        m_view->reportViewEvent(3, *hit, position, 0, 0, 0);
        return;
    }
    if (m_view->mouseSelectionEnabled()) {
        // Whether this is a click or a drag is decided later by the distance moved. With mouse
        // selection disabled the gesture stays None, so a click does not move the cursor either.
        m_gesture = Gesture::Pending;
        // The anchor keeps its fraction and is rounded only when used, so it follows the column
        // grid of the zoom in force at that moment.
        m_anchorMs = std::clamp(geometry.msAtColumn(x), 0.0, double(m_view->durationMs()));
    }
}

void WaveformWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!m_view)
        return;
    const int x = static_cast<int>(std::floor(event->position().x()));
    const ViewGeometry geometry = viewGeometry();
    switch (m_gesture) {
    case Gesture::None:
        updateHoverCursor(x);
        return;
    case Gesture::Line: {
        const int target = clampMs(geometry.msAtColumn(x) + m_grabOffsetMs);
        // The line may have been removed during the drag, so its existence is tested before its
        // position is read. An unchanged target is not sent again.
        if (m_view->lines().count(m_dragLine) && m_view->LinePosition(m_dragLine) != target)
            m_view->moveLine(m_dragLine, target);
        return;
    }
    case Gesture::Pending:
        if (std::abs(x - m_pressX) < DragThresholdPx)
            return;
        m_gesture = Gesture::Selecting;
        // The move that crosses the threshold also sets the first selection, so the band appears
        // at once, starting at the press position.
        [[fallthrough]];
    case Gesture::Selecting:
        // Anchor and pointer are passed in drag order, so the second time is the smaller one when
        // dragging to the left.
        m_view->SetSelection(true, clampMs(m_anchorMs), clampMs(geometry.msAtColumn(x)));
        return;
    }
}

void WaveformWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The gesture ends before any call into the view, so code that runs in response finds no drag
    // in progress. It also ends when the view is gone.
    const Gesture gesture = std::exchange(m_gesture, Gesture::None);
    if (!m_view)
        return;
    const int x = static_cast<int>(std::floor(event->position().x()));
    const ViewGeometry geometry = viewGeometry();
    switch (gesture) {
    case Gesture::None:
    case Gesture::Line:
        break;
    case Gesture::Pending: {
        // A click: the cursor goes there and any selection is dropped.
        const int ms = clampMs(geometry.msAtColumn(x));
        m_view->setCursorMs(ms);
        if (m_view->hasSelection())
            m_view->SetSelection(false, 0, 0);
        // Reported after cursor and selection have been updated, so whoever handles the event
        // reads the new state.
        m_view->reportViewEvent(1, ms, 0, 0, 0, 0);
        break;
    }
    case Gesture::Selecting:
        // The release can come at another position than the last move, so the selection is set
        // once more before it is reported.
        m_view->SetSelection(true, clampMs(m_anchorMs), clampMs(geometry.msAtColumn(x)));
        // The ends are read back from the view rather than taken from the drag, so the report
        // carries what the view actually stored.
        m_view->reportViewEvent(2, m_view->selectionBegin(), m_view->selectionEnd(), 0, 0, 0);
        break;
    }
    updateHoverCursor(x);
}

void WaveformWidget::wheelEvent(QWheelEvent* event) {
    if (!m_view || m_view->durationMs() <= 0) {
        event->ignore();
        return;
    }
    const QPoint angle = event->angleDelta();
    // Sideways movement counts only when there is no vertical one.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // Qt reports 120 units for a usual wheel notch; finer wheels and touchpads send less, which
    // gives fractions of a notch.
    const double notches = delta / 120.0;
    const ViewGeometry geometry = viewGeometry();
    if (event->modifiers() & Qt::ControlModifier) {
        // The time under the pointer is the centre of the zoom. Two notches forward give a factor
        // of 1.5625 and one back gives 0.8, so equal turns either way cancel out.
        m_view->zoomAround(geometry.msForX(event->position().x()),
                           std::pow(WheelZoomPerNotch, notches));
    } else {
        // Turning the wheel away from the user goes back in time, towards the user forward.
        const double shift = -notches * WheelScrollPerNotch * geometry.spanMs();
        // Both ends move by the same amount, so the span is kept: in a 10 s view one notch moves 1
        // s. No limit is applied here at the ends of the sound.
        m_view->setVisibleRange(m_view->viewStartMs() + shift, m_view->viewEndMs() + shift);
    }
    event->accept();
}

void registerWaveformWidget() {
    // The view's side reaches this widget through the WaveformSurface interface and the factory
    // set here, so this has to run before a view is asked for its surface.
    WaveformView::setSurfaceFactory([](WaveformView& view, QObject* window, int left, int top,
                                       int width, int height) -> WaveformSurface* {
        // Only a window can own the widget; without one there is nothing to draw on.
        auto* parent = qobject_cast<QWidget*>(window);
        // qobject_cast gives null both for a missing window and for an object that is not a
        // widget.
        if (!parent)
            return nullptr;
        // The parent owns the widget and deletes it along with itself, so the returned pointer
        // carries no ownership.
        auto* widget = new WaveformWidget(view, parent);
        widget->moveSurface(left, top, width, height);
        // A child added to a window that is already visible stays hidden until it is shown
        // explicitly.
        widget->show();
        return widget;
    });
}

} // namespace wavelot
