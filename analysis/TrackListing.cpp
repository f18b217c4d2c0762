#include "TrackListing.h"

#include "ActiveSoundEditor.h"
#include "SharedState.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"

#include <QRegularExpression>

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

void listTracksBySilence(SharedState& state, TrackTable& table, ActiveSoundEditor& engine) {
    WaveformView& view = engine.waveformView();
    const int c = engine.GetSilencePortionCount();
    state.SilencePortionCount = c;
    engine.SetEngineOption(1);
    engine.SetEngineOption(1);
    for (int n = 0; n <= state.SplitLineCount; ++n)
        view.RemoveLine(n);
    state.SplitLineCount = 0;

    const int32_t d = engine.DurationMs();
    auto addLine = [&view](int number, int32_t position) {
        view.AddLine(number, position, LineRed, LineWidth, LineKindDraggable);
    };

    if (c == 0) {
        // Nothing silent: the whole recording is one track.
        table.addRow(defaultTitle(state, 1), 0, d);
        addLine(1, 300);
        addLine(2, d - 300);
        state.SplitLineCount = 3;
        updateFromLines(state, table, engine);
        return;
    }

    int32_t prev = 0;
    for (int i = 0; i < c; ++i) {
        int s = 0;
        int e = 0;
        engine.GetSilencePortion(i, s, e);
        table.addRow(defaultTitle(state, i + 1), prev, s);
        if (i == 0)
            addLine(1, 300);
        addLine(i + 2, s + 1500);
        prev = s;
    }
    // The last track runs from the last gap to the end. Line C + 1 already stands 1.5 s into
    // that gap and keeps its place.
    table.addRow(defaultTitle(state, c + 1), prev, d);
    addLine(c + 1, prev);
    addLine(c + 2, d - 300);
    state.SplitLineCount = int16_t(c + 3);
    updateFromLines(state, table, engine);
}

void splitIntoEqualTracks(int trackCount, SharedState& state, TrackTable& table,
                          ActiveSoundEditor& engine) {
    WaveformView& view = engine.waveformView();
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
    auto addLine = [&view](int number, int32_t position) {
        view.AddLine(number, position, LineRed, LineWidth, LineKindDraggable);
    };
    for (int k = 0; k < n; ++k) {
        if (k == 0) {
            table.addRow(defaultTitle(state, 1), 0, l);
            state.ExportStartMs = 0;
            state.ExportEndMs = l;
            addLine(1, 300);
            addLine(2, l);
            continue;
        }
        state.ExportStartMs = state.ExportEndMs;
        state.ExportEndMs += l;
        state.CurrentTrackLengthMs = l;
        table.addRow(defaultTitle(state, k + 1), state.ExportStartMs, state.ExportEndMs);
        addLine(k + 2, k == n - 1 ? state.ExportEndMs - 300 : state.ExportEndMs);
    }
    state.SplitLineCount = int16_t(n + 2);
    updateFromLines(state, table, engine);
    view.UpdateView();
}

} // namespace wavelot
