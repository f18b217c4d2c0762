#include "TrackListing.h"

#include "ActiveSoundEditor.h"
#include "SharedState.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"

#include <QRegularExpression>

#include <algorithm>

namespace wavelot {

const QString& SoundFileFilter() {
    static const QString filter = QStringLiteral(
        "Supported sound formats (*.mp3;*.mp2;*.wav;*.ogg;*.aiff;*.wma;*.wmv;*.asx;*.asf;"
        "*.m4a;*.mp4;*.flac;*.aac;*.ac3;*.wv;"
        "*.au;*.aif;*.w64;*.voc;*.sf;*.paf;*.pvf;*.caf;*.svx ;"
        "*.it;*.xm;*.s3m;*.mod;*.mtm;*.mo3;*.cda)|"
        "*.mp3;*.mp2;*.wav;*.ogg;*.aiff;*.wma;*.wmv;*.asx;*.asf;"
        "*.m4a;*.mp4;*.flac;*.aac;*.ac3;*.wv;"
        "*.au;*.aif;*.w64;*.voc;*.sf;*.paf;*.pvf;*.caf;*.svx;*.ape;*.mpc;*.spx;"
        "*.it;*.xm;*.s3m;*.mod;*.mtm;*.mo3;*.cda|"
        "MP3 and MP2 sounds (*.mp3;*.mp2)|*.mp3;*.mp2|"
        "AAC and MP4 sounds (*.aac;*.mp4)|*.aac;*.mp4|"
        "WAV sounds (*.wav)|*.wav|"
        "OGG Vorbis sounds (*.ogg)|*.ogg|"
        "AIFF sounds (*.aiff)|*.aiff|"
        "Windows Media sounds (*.wma;*.wmv;*.asx;*.asf)|*.wma;*.wmv;*.asx;*.asf|"
        "AC3 sounds (*.ac3)|*.ac3|"
        "ALAC sounds (*.m4a)|*.m4a|"
        "FLAC sounds (*.flac)|*.flac|"
        "WavPack sounds (*.wv)|*.wv|"
        "MOD music (*.it;*.xm;*.s3m;*.mod;*.mtm;*.mo3)|*.it;*.xm;*.s3m;*.mod;*.mtm;*.mo3|"
        "CD tracks (*.cda)|*.cda|"
        "All files (*)|*");
    return filter;
}

QString trackBaseNameFor(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.left(dot)) + QLatin1Char('_');
}

double leadingNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

std::optional<DetectionRequest> detectionRequestFrom(const QString& thresholdText,
                                                     const QString& lengthText) {
    const auto threshold = roundToInt32(leadingNumber(thresholdText));
    const auto length = roundToInt32(leadingNumber(lengthText));
    if (!threshold || *threshold > 32767 || *threshold < -32768 || !length)
        return std::nullopt;
    return DetectionRequest{*threshold, *length};
}

std::optional<TrackLayout> layoutForSilence(std::span<const int32_t> portionStarts,
                                            int32_t durationMs) {
    if (portionStarts.size() > std::size_t(MaxListedSilentPortions))
        return std::nullopt;
    const int c = int(portionStarts.size());
    TrackLayout layout;
    std::vector<int32_t>& lines = layout.linePositions;
    lines.reserve(std::size_t(c) + 2);
    lines.push_back(300);
    // Line k + 2 stands 1.5 s into portion k. The last portion's line, C + 1, is placed a
    // second time at the portion's start when the last track is closed; a number that holds
    // a line keeps it, so the second placement changes nothing.
    for (const int32_t s : portionStarts)
        lines.push_back(int32_t(int64_t(s) + 1500));
    lines.push_back(int32_t(int64_t(durationMs) - 300));
    layout.rows.reserve(lines.size() - 1);
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
        layout.rows.push_back({lines[k], lines[k + 1]});
    layout.splitLineCount = int16_t(c + 3);
    return layout;
}

QString tooManyPortionsMessage(int found) {
    return QStringLiteral("The silence detection found %1 silent portions, more than the %2 "
                          "one listing can hold. Choose a longer minimum silence length or a "
                          "lower threshold.")
        .arg(found)
        .arg(MaxListedSilentPortions);
}

bool listTracksBySilence(SharedState& state, TrackTable& table, ActiveSoundEditor& engine) {
    WaveformView& view = engine.waveformView();
    const LineBatch batch(view);
    const int c = engine.GetSilencePortionCount();
    state.SilencePortionCount = c;
    engine.SetEngineOption(1);
    engine.SetEngineOption(1);
    for (int n = 0; n <= state.SplitLineCount; ++n)
        view.RemoveLine(n);
    state.SplitLineCount = 0;

    std::vector<int32_t> starts;
    if (c <= MaxListedSilentPortions) {
        starts.reserve(std::size_t(std::max(c, 0)));
        for (int i = 0; i < c; ++i) {
            int s = 0;
            int e = 0;
            engine.GetSilencePortion(i, s, e);
            starts.push_back(s);
        }
    }
    const std::optional<TrackLayout> layout =
        c <= MaxListedSilentPortions ? layoutForSilence(starts, engine.DurationMs()) : std::nullopt;
    if (!layout) {
        // Rows past the 16-bit line numbers would get wrong times: list nothing at all.
        table.clear();
        return false;
    }
    for (std::size_t j = 0; j < layout->rows.size(); ++j)
        table.addRow(defaultTitle(state, int(j) + 1), layout->rows[j].startMs,
                     layout->rows[j].endMs);
    for (std::size_t k = 0; k < layout->linePositions.size(); ++k)
        view.AddLine(int(k) + 1, layout->linePositions[k], LineRed, LineWidth, LineKindDraggable);
    state.SplitLineCount = layout->splitLineCount;
    updateFromLines(state, table, engine);
    return true;
}

TrackLayout layoutForEqualSplit(int trackCount, int32_t durationMs) {
    TrackLayout layout;
    const int n = std::clamp(trackCount, 0, MaxListedSilentPortions);
    if (n == 0)
        return layout;
    const int64_t l = durationMs / n;
    std::vector<int32_t>& lines = layout.linePositions;
    lines.push_back(300);
    for (int k = 1; k <= n; ++k)
        lines.push_back(int32_t(k * l - (k == n && n > 1 ? 300 : 0)));
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
        layout.rows.push_back({lines[k], lines[k + 1]});
    layout.splitLineCount = int16_t(n + 2);
    return layout;
}

void splitIntoEqualTracks(int trackCount, SharedState& state, TrackTable& table,
                          ActiveSoundEditor& engine) {
    WaveformView& view = engine.waveformView();
    const LineBatch batch(view);
    engine.SetEngineOption(1);
    for (int n = 0; n <= state.SplitLineCount; ++n)
        view.RemoveLine(n);
    state.EqualTrackCount = 0;
    state.RecordingLengthMs = 0;
    state.EqualTrackLengthMs = 0;
    state.ExportStartMs = 0;
    state.CurrentTrackLengthMs = 0;
    state.ExportEndMs = 0;
    state.SplitLineCount = 0;
    view.UpdateView();

    const int n = trackCount;
    state.EqualTrackCount = int16_t(n);
    state.RecordingLengthMs = engine.DurationMs();
    if (n <= 0)
        return;
    const int32_t l = state.RecordingLengthMs / n;
    state.EqualTrackLengthMs = l;
    // What the export variables hold after the cut: the last track's span and length.
    state.ExportEndMs = int32_t(int64_t(l) * n);
    state.ExportStartMs = n > 1 ? state.ExportEndMs - l : 0;
    state.CurrentTrackLengthMs = n > 1 ? l : 0;
    const TrackLayout layout = layoutForEqualSplit(n, state.RecordingLengthMs);
    for (std::size_t j = 0; j < layout.rows.size(); ++j)
        table.addRow(defaultTitle(state, int(j) + 1), layout.rows[j].startMs, layout.rows[j].endMs);
    for (std::size_t k = 0; k < layout.linePositions.size(); ++k)
        view.AddLine(int(k) + 1, layout.linePositions[k], LineRed, LineWidth, LineKindDraggable);
    state.SplitLineCount = layout.splitLineCount;
    updateFromLines(state, table, engine);
    view.UpdateView();
}

} // namespace wavelot
