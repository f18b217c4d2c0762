/*
 * Holds what a waveform display shows and turns each change into a signal, without painting
 * anything. Zoom and range calls all end in setVisibleRange, which fits the range to the sound,
 * while line changes go through reportLineChanged, which either emits at once or waits for the
 * outermost batch to end. A new sound resets selection, cursor and range directly but keeps the
 * lines. The drawing surface comes from one factory shared by all views, which has to be installed
 * before CreateView can have an effect.
 */
#include "WaveformView.h"

#include <algorithm>
#include <cmath>

namespace wavelot {

namespace {
// Being local to the function, the factory is constructed on first use, so it can be installed
// even during another file's static initialisation.
WaveformSurfaceFactory& surfaceFactory() {
    static WaveformSurfaceFactory factory;
    return factory;
}
} // namespace

WaveformView::WaveformView(QObject* parent) : QObject(parent) {}
WaveformView::~WaveformView() = default;

void WaveformView::setSurfaceFactory(WaveformSurfaceFactory factory) {
    surfaceFactory() = std::move(factory);
}

void WaveformView::CreateView(QObject* window, int left, int top, int width, int height) {
    if (m_surfaceObject || !surfaceFactory())
        return;
    m_surface = surfaceFactory()(*this, window, left, top, width, height);
    // WaveformSurface is no QObject, so the cast finds the widget's QObject side for the QPointer.
    // Qt clears that pointer when the widget is destroyed, while m_surface keeps its old value;
    // hence both checks test m_surfaceObject first.
    m_surfaceObject = dynamic_cast<QObject*>(m_surface);
}

void WaveformView::MoveView(int left, int top, int width, int height) {
    if (m_surfaceObject && m_surface)
        m_surface->moveSurface(left, top, width, height);
}

void WaveformView::DisplayRange(int startMs, int endMs) {
    setVisibleRange(startMs, endMs < 0 ? double(m_durationMs) : double(endMs));
}

void WaveformView::ZoomFull() {
    setVisibleRange(0, m_durationMs);
}

void WaveformView::ZoomIn() {
    if (m_selectionExists && m_selectionEnd > m_selectionBegin) {
        setVisibleRange(m_selectionBegin, m_selectionEnd);
        return;
    }
    zoomAround((m_viewStart + m_viewEnd) / 2, ZoomStep);
}

void WaveformView::ZoomOut() {
    zoomAround((m_viewStart + m_viewEnd) / 2, 1.0 / ZoomStep);
}

void WaveformView::zoomAround(double anchorMs, double factor) {
    if (factor <= 0)
        return;
    const double span = m_viewEnd - m_viewStart;
    const double newSpan = span / factor;
    // The anchor keeps its relative place: with 0 to 8000 shown, anchor 2000 and factor 4, the
    // ratio is 0.25 and the new range 1500 to 3500. An empty span takes 0.5 to avoid dividing by
    // zero.
    const double ratio = span > 0 ? (anchorMs - m_viewStart) / span : 0.5;
    const double start = anchorMs - ratio * newSpan;
    setVisibleRange(start, start + newSpan);
}

void WaveformView::setVisibleRange(double startMs, double endMs) {
    const double duration = m_durationMs;
    if (endMs < startMs)
        std::swap(startMs, endMs);
    // The lower bound is capped at the duration because std::clamp needs its bounds in order; a 1
    // ms sound gets a span of 1.
    double span = std::clamp(endMs - startMs, std::min<double>(MinimumSpanMs, duration), duration);
    // A range past the end is shifted, not cut: 9000 to 12000 in a 10000 ms sound becomes 7000 to
    // 10000.
    startMs = std::clamp(startMs, 0.0, std::max(0.0, duration - span));
    if (startMs == m_viewStart && startMs + span == m_viewEnd)
        return;
    m_viewStart = startMs;
    m_viewEnd = startMs + span;
    emit visibleRangeChanged();
}

void WaveformView::EnableMouseSelection(int enable) {
    m_selectionEnabled = enable != 0;
}

void WaveformView::GetSelection(bool& exists, int& beginMs, int& endMs) const {
    exists = m_selectionExists;
    beginMs = m_selectionExists ? m_selectionBegin : 0;
    endMs = m_selectionExists ? m_selectionEnd : 0;
}

void WaveformView::SetSelection(bool exists, int beginMs, int endMs) {
    if (endMs < beginMs)
        std::swap(beginMs, endMs);
    m_selectionExists = exists;
    m_selectionBegin = exists ? beginMs : 0;
    m_selectionEnd = exists ? endMs : 0;
    emit selectionChanged();
}

void WaveformView::AddLine(int number, int positionMs, quint32 colour, int width, int kind) {
    if (m_lines.count(number))
        return;
    m_lines.emplace(number, SplitLine{positionMs, colour, width, kind});
    reportLineChanged(number);
}

void WaveformView::RemoveLine(int number) {
    if (number == -1) {
        if (m_lines.empty())
            return;
        m_lines.clear();
    } else if (m_lines.erase(number) == 0) {
        return;
    }
    reportLineChanged(number);
}

int WaveformView::LinePosition(int number) const {
    const auto it = m_lines.find(number);
    return it == m_lines.end() ? 0 : it->second.positionMs;
}

bool WaveformView::moveLine(int number, int positionMs) {
    const auto it = m_lines.find(number);
    if (it == m_lines.end())
        return false;
    it->second.positionMs = positionMs;
    reportLineChanged(number);
    return true;
}

void WaveformView::beginLineBatch() {
    ++m_lineBatchDepth;
}

void WaveformView::endLineBatch() {
    if (m_lineBatchDepth == 0)
        return;
    // The decrement must come first, so that an inner end still counts down: with two batches
    // open, the first end leaves 1 and returns, the second reaches 0 and reports.
    if (--m_lineBatchDepth > 0 || !m_linesChangedInBatch)
        return;
    // Cleared before the signal, so a slot that opens its own batch starts with a clean flag.
    m_linesChangedInBatch = false;
    emit linesChanged(-1);
}

void WaveformView::reportLineChanged(int number) {
    if (m_lineBatchDepth > 0)
        m_linesChangedInBatch = true;
    else
        emit linesChanged(number < 0 ? -1 : number);
}

void WaveformView::RefreshWaveform() {
    emit repaintRequested();
}
void WaveformView::UpdateView() {
    emit repaintRequested();
}

void WaveformView::setSound(int durationMs, std::shared_ptr<const WaveformSummary> summary,
                            std::shared_ptr<const SampleStore> samples) {
    m_durationMs = std::max(0, durationMs);
    m_summary = std::move(summary);
    m_samples = std::move(samples);
    m_selectionExists = false;
    m_selectionBegin = m_selectionEnd = 0;
    m_cursorMs = -1;
    m_viewStart = 0;
    m_viewEnd = m_durationMs;
    // Signals come only after every field is set, so slots never see the new sound with the old
    // range. The selection and cursor resets send no signals of their own.
    emit soundChanged();
    emit visibleRangeChanged();
}

void WaveformView::setCursorMs(int ms) {
    if (ms == m_cursorMs)
        return;
    m_cursorMs = ms;
    emit cursorChanged();
}

void WaveformView::setPlaybackMs(int ms) {
    if (ms == m_playbackMs)
        return;
    m_playbackMs = ms;
    emit playbackMoved();
}

void WaveformView::setLook(const WaveformLook& look) {
    m_look = look;
    emit lookChanged();
}

void WaveformView::reportViewEvent(int kind, int a, int b, int c, int d, int e) {
    emit viewEvent(kind, a, b, c, d, e);
}

} // namespace wavelot
