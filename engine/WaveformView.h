#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace wavelot {

class SampleStore;
class WaveformSummary;

/// One split line on the waveform: a numbered vertical marker the user can drag.
struct SplitLine {
    int positionMs = 0;
    quint32 colour = 255; ///< 0x00BBGGRR: 255 red, 0xFF0000 blue
    int width = 2;
    int kind = 4; ///< 4: a line the user can drag
};

/// What the waveform widget shows besides the lines: picked from the engine's display settings.
struct WaveformLook {
    quint32 waveColour = 0x00FFFF; ///< 0x00BBGGRR, yellow unless set otherwise
    bool centreLine = true;
    int channelMode = 2; ///< 2: each channel in its own lane, 1: channels mixed into one lane
};

/// Something that draws a WaveformView on a window (the waveform widget). The engine library
/// does not paint; the widget library registers a factory that makes one of these.
class WaveformSurface {
public:
    virtual ~WaveformSurface() = default;
    virtual void moveSurface(int left, int top, int width, int height) = 0;
};

using WaveformSurfaceFactory = std::function<WaveformSurface*(
    class WaveformView& view, QObject* window, int left, int top, int width, int height)>;

/// The waveform view's model: split lines by number, the selection, the visible range and the
/// sound's summary. It works without any widget (command line, tests); CreateView puts a
/// widget on a window that draws it. All members are used on the user-interface thread.
class WaveformView : public QObject {
    Q_OBJECT
public:
    explicit WaveformView(QObject* parent = nullptr);
    ~WaveformView() override;

    /// Installed once by the widget library; without one, CreateView draws nothing.
    static void setSurfaceFactory(WaveformSurfaceFactory factory);

    // --- operations of the engine interface ---
    void CreateView(QObject* window, int left, int top, int width, int height);
    void MoveView(int left, int top, int width, int height);
    /// Shows the range [startMs, endMs]; an end of -1 means the end of the sound.
    void DisplayRange(int startMs, int endMs);
    void ZoomFull();
    /// Zooms into the selection when there is one, otherwise into the middle of the view, by
    /// ZoomStep.
    void ZoomIn();
    void ZoomOut();
    void EnableMouseSelection(int enable);
    void GetSelection(bool& exists, int& beginMs, int& endMs) const;
    void SetSelection(bool exists, int beginMs, int endMs);
    /// Places line `number`. A number that already holds a line leaves that line where it is.
    void AddLine(int number, int positionMs, quint32 colour, int width, int kind);
    /// Removes line `number`; -1 removes every line.
    void RemoveLine(int number);
    /// Starts a batch of line changes: until the matching endLineBatch, AddLine, RemoveLine and
    /// moveLine change the store at once but report nothing, and endLineBatch reports them all
    /// as one change, so a listing of thousands of tracks is drawn once, not once per line.
    /// Batches nest; the outermost end reports. Prefer LineBatch, which cannot miss the end.
    void beginLineBatch();
    void endLineBatch();
    bool inLineBatch() const { return m_lineBatchDepth > 0; }
    /// The line's position; 0 for a number that holds no line.
    int LinePosition(int number) const;
    void RefreshWaveform();
    /// Redraws after a batch of line changes (called before and after the equal split lays its
    /// lines).
    void UpdateView();

    // --- used by the engine and the widget ---
    static constexpr double ZoomStep = 4.0;
    // Deep enough to see single samples as dots on any screen.
    static constexpr int MinimumSpanMs = 2;

    /// Shows a new sound (or none: 0 and null). `samples`, when given, are the decoded frames
    /// the widget reads at zooms finer than the summary's finest block; without them it draws
    /// the summary at every zoom.
    void setSound(int durationMs, std::shared_ptr<const WaveformSummary> summary,
                  std::shared_ptr<const SampleStore> samples = nullptr);
    int durationMs() const { return m_durationMs; }
    const std::shared_ptr<const WaveformSummary>& summary() const { return m_summary; }
    const std::shared_ptr<const SampleStore>& samples() const { return m_samples; }
    const std::map<int, SplitLine>& lines() const { return m_lines; }
    /// Moves an existing line (a drag); returns false for a number that holds no line.
    bool moveLine(int number, int positionMs);
    bool mouseSelectionEnabled() const { return m_selectionEnabled; }
    bool hasSelection() const { return m_selectionExists; }
    int selectionBegin() const { return m_selectionBegin; }
    int selectionEnd() const { return m_selectionEnd; }
    double viewStartMs() const { return m_viewStart; }
    double viewEndMs() const { return m_viewEnd; }
    /// Sets the visible range, clamped to the sound and to MinimumSpanMs.
    void setVisibleRange(double startMs, double endMs);
    /// Zooms by `factor` (> 1 in, < 1 out) keeping the time under `anchorMs` in place.
    void zoomAround(double anchorMs, double factor);
    int cursorMs() const { return m_cursorMs; }
    void setCursorMs(int ms);
    /// Where playback is heard now; -1 while nothing plays or is paused.
    int playbackMs() const { return m_playbackMs; }
    void setPlaybackMs(int ms);
    const WaveformLook& look() const { return m_look; }
    void setLook(const WaveformLook& look);
    /// The widget reports user actions here; the engine forwards them as WaveformViewEvent.
    void reportViewEvent(int kind, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0);

signals:
    /// Line `number` came, went or moved; -1 when more may have changed (at the end of a batch
    /// of line changes, or when every line was removed).
    void linesChanged(int number);
    void selectionChanged();
    void visibleRangeChanged();
    void soundChanged();
    void cursorChanged();
    void playbackMoved();
    void lookChanged();
    void repaintRequested();
    void viewEvent(int kind, int a, int b, int c, int d, int e);

private:
    void reportLineChanged(int number);

    std::map<int, SplitLine> m_lines;
    int m_lineBatchDepth = 0;
    bool m_linesChangedInBatch = false;
    std::shared_ptr<const WaveformSummary> m_summary;
    std::shared_ptr<const SampleStore> m_samples;
    int m_durationMs = 0;
    bool m_selectionEnabled = false;
    bool m_selectionExists = false;
    int m_selectionBegin = 0;
    int m_selectionEnd = 0;
    double m_viewStart = 0;
    double m_viewEnd = 0;
    int m_cursorMs = -1;
    int m_playbackMs = -1;
    WaveformLook m_look;
    QPointer<QObject> m_surfaceObject;
    WaveformSurface* m_surface = nullptr;
};

/// A batch of line changes for the lifetime of this object (WaveformView::beginLineBatch).
class LineBatch {
public:
    explicit LineBatch(WaveformView& view) : m_view(view) { m_view.beginLineBatch(); }
    ~LineBatch() { m_view.endLineBatch(); }
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;

private:
    WaveformView& m_view;
};

} // namespace wavelot
