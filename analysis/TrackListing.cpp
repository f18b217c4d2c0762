#include "TrackListing.h"

#include "ActiveSoundEditor.h"
#include "AutoThreshold.h"
#include "GapPlacement.h"
#include "LevelTrack.h"
#include "LoadedSound.h"
#include "SharedState.h"
#include "TrackGaps.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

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

int32_t splitLineFor(const SilencePortion& portion, SplitPlacement placement,
                     std::span<const uint16_t> peaks) {
    const int64_t s = portion.startMs;
    const int64_t e = portion.endMs;
    if (placement == SplitPlacement::IntoSilence && e - s >= 1500)
        return int32_t(s + 1500);
    if (placement == SplitPlacement::Middle && !peaks.empty())
        return quietestMiddle(peaks, portion);
    return int32_t((s + e) / 2);
}

namespace {
/// Rows from line to line; SplitLineCount is one more than the number of lines (0 for none).
void rowsFromLines(TrackLayout& layout) {
    const std::vector<int32_t>& lines = layout.linePositions;
    layout.rows.clear();
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
        layout.rows.push_back({lines[k], lines[k + 1]});
    layout.splitLineCount = lines.empty() ? 0 : int16_t(lines.size() + 1);
}
} // namespace

std::optional<TrackLayout> layoutForSilence(std::span<const SilencePortion> portions,
                                            int32_t durationMs, SplitPlacement placement,
                                            std::span<const uint16_t> peaks) {
    if (portions.size() > std::size_t(MaxListedSilentPortions))
        return std::nullopt;
    TrackLayout layout;
    if (durationMs <= 0)
        return layout;
    int32_t first = 300;
    int32_t closing = durationMs - 300;
    if (closing <= first) {
        first = 0;
        closing = durationMs;
    }
    std::vector<int32_t>& lines = layout.linePositions;
    lines.reserve(portions.size() + 2);
    lines.push_back(first);
    // Line k + 2 stands in portion k. The last portion's line, C + 1, is placed a second time
    // at the portion's start when the last track is closed; a number that holds a line keeps
    // it, so the second placement changes nothing.
    for (const SilencePortion& p : portions) {
        int32_t line = splitLineFor(p, placement, peaks);
        // A fade that sinks under the hiss of the run-out (or rises out of it after the lead-in)
        // is hiss alone by its levels: the line of a lead stands two thirds of the way from
        // the music through its quietest stretch, so that the fade stays with its track.
        if (placement == SplitPlacement::Middle && !peaks.empty()) {
            if (p.startMs == 0 && p.endMs < durationMs)
                line = quietestPoint(peaks, p, 1.0 / 3.0);
            else if (p.endMs >= durationMs && p.startMs > 0)
                line = quietestPoint(peaks, p, 2.0 / 3.0);
        }
        if (line > lines.back() && line < closing)
            lines.push_back(line);
    }
    lines.push_back(closing);
    rowsFromLines(layout);
    return layout;
}

void tickRowsHoldingSound(TrackTable& table, std::span<const uint16_t> peaks, int threshold) {
    const auto n = int64_t(peaks.size());
    for (int r = 1; r <= table.count(); ++r) {
        const int64_t start = std::clamp<int64_t>(table.row(r).number(TrackRow::StartMs), 0, n);
        const int64_t end = std::clamp<int64_t>(table.row(r).number(TrackRow::EndMs), start, n);
        table.setChecked(
            r, holdsSound(peaks.subspan(std::size_t(start), std::size_t(end - start)), threshold));
    }
}

QString tooManyPortionsMessage(int found) {
    return QStringLiteral("The silence detection found %1 silent portions, more than the %2 "
                          "one listing can hold. Choose a longer minimum silence length or a "
                          "lower threshold.")
        .arg(found)
        .arg(MaxListedSilentPortions);
}

namespace {
void layDown(const TrackLayout& layout, SharedState& state, TrackTable& table, WaveformView& view) {
    for (std::size_t j = 0; j < layout.rows.size(); ++j)
        table.addRow(defaultTitle(state, int(j) + 1), layout.rows[j].startMs, layout.rows[j].endMs);
    for (std::size_t k = 0; k < layout.linePositions.size(); ++k)
        view.AddLine(int(k) + 1, layout.linePositions[k], LineRed, LineWidth, LineKindDraggable);
    state.SplitLineCount = layout.splitLineCount;
}

void removeListedLines(SharedState& state, WaveformView& view) {
    for (int n = 0; n <= state.SplitLineCount; ++n)
        view.RemoveLine(n);
    state.SplitLineCount = 0;
}

/// The one path of every listing from its portions to the table: the silence listing's
/// portions from the engine's finder, the given number's and the automatic ones from the same
/// finder over the same level track. Lays the lines and rows (each line placed over the loaded
/// sound's levels), runs the update from lines and, with a threshold above 0, unticks the rows
/// that hold no sound at it. False when the portions are more than a listing holds.
bool listPortions(std::span<const SilencePortion> portions, SharedState& state, TrackTable& table,
                  ActiveSoundEditor& engine, SplitPlacement placement, int tickThreshold) {
    const std::shared_ptr<const LoadedSound> sound = engine.loadedSound();
    const std::span<const uint16_t> peaks = sound && sound->levels
                                                ? std::span<const uint16_t>(sound->levels->peaks())
                                                : std::span<const uint16_t>();
    const std::optional<TrackLayout> layout =
        layoutForSilence(portions, engine.DurationMs(), placement, peaks);
    if (!layout)
        return false;
    layDown(*layout, state, table, engine.waveformView());
    updateFromLines(state, table, engine);
    if (tickThreshold > 0)
        tickRowsHoldingSound(table, peaks, tickThreshold);
    return true;
}
} // namespace

bool listTracksBySilence(SharedState& state, TrackTable& table, ActiveSoundEditor& engine,
                         SplitPlacement placement, int threshold) {
    WaveformView& view = engine.waveformView();
    const LineBatch batch(view);
    const int c = engine.GetSilencePortionCount();
    state.SilencePortionCount = c;
    engine.SetEngineOption(1);
    engine.SetEngineOption(1);
    removeListedLines(state, view);

    std::vector<SilencePortion> portions;
    if (c <= MaxListedSilentPortions) {
        portions.reserve(std::size_t(std::max(c, 0)));
        for (int i = 0; i < c; ++i) {
            int s = 0;
            int e = 0;
            engine.GetSilencePortion(i, s, e);
            portions.push_back({s, e});
        }
    }
    if (c > MaxListedSilentPortions) {
        // Rows past the 16-bit line numbers would get wrong times: list nothing at all.
        table.clear();
        return false;
    }
    return listPortions(portions, state, table, engine, placement, threshold);
}

void listTracksForPortions(std::span<const SilencePortion> portions, SharedState& state,
                           TrackTable& table, ActiveSoundEditor& engine, SplitPlacement placement,
                           int tickThreshold) {
    WaveformView& view = engine.waveformView();
    const LineBatch batch(view);
    state.SilencePortionCount = int(portions.size());
    engine.SetEngineOption(1);
    removeListedLines(state, view);
    table.clear();
    listPortions(portions, state, table, engine, placement, tickThreshold);
}

AutomaticListing listTracksAutomatically(SharedState& state, TrackTable& table,
                                         ActiveSoundEditor& engine) {
    const std::shared_ptr<const LoadedSound> sound = engine.loadedSound();
    if (!sound || !sound->levels || engine.DurationMs() <= 0)
        return {};
    const AutoThresholdChoice choice = chooseThreshold(*sound->levels);
    listTracksForPortions(choice.portions, state, table, engine, SplitPlacement::Middle,
                          choice.threshold);
    return {table.count(), choice.threshold};
}

QString automaticThresholdStatus(const AutomaticListing& listing) {
    return listing.threshold <= 0 ? QStringLiteral("No gap found: one track.")
                                  : QStringLiteral("Threshold chosen: %1.").arg(listing.threshold);
}

QString automaticThresholdMessage(const AutomaticListing& listing) {
    if (listing.threshold <= 0)
        return QStringLiteral("No gap between tracks was found: the recording is listed as one "
                              "track.");
    return QStringLiteral("Tracks found at the silence threshold %1 (%2 dBFS); enter it in "
                          "Config to list by silence.")
        .arg(listing.threshold)
        .arg(20.0 * std::log10(listing.threshold / 32768.0), 0, 'f', 1);
}

TrackCountListing listTracksByCount(int trackCount, SharedState& state, TrackTable& table,
                                    ActiveSoundEditor& engine, SplitPlacement placement) {
    const std::shared_ptr<const LoadedSound> sound = engine.loadedSound();
    if (!sound || !sound->levels || engine.DurationMs() <= 0)
        return {};
    TrackGapChoice choice = chooseTrackGaps(*sound->levels, trackCount);
    // Hiss close to the music (tape at -21 dBFS under music at -8) leaves no stretch 15 dB below
    // the music: the quiet is then looked for a dB at a time closer to the music, up to 6 dB
    // below it, and the first level that holds all the gaps is taken (a higher one would take
    // in a quiet intro's plucks too).
    for (double below = TrackGapRules{}.quietBelowMusicDb - 1.0; !choice.complete && below >= 6.0;
         below -= 1.0) {
        TrackGapRules rules;
        rules.quietBelowMusicDb = below;
        TrackGapChoice retry = chooseTrackGaps(*sound->levels, trackCount, rules);
        if (retry.complete || retry.gaps.size() > choice.gaps.size())
            choice = std::move(retry);
    }
    // Lines in the middle go in the middle of the quietest part of each gap's whole stretch.
    listTracksForPortions(placement == SplitPlacement::Middle ? choice.stretches : choice.gaps,
                          state, table, engine, placement);
    return {table.count(), choice.complete && table.count() == trackCount};
}

QString trackCountShortfallMessage(int asked, int listed, int32_t durationMs) {
    const QString found = listed == 0 ? QStringLiteral("No track is listed.")
                          : listed == 1
                              ? QStringLiteral("The one track found is listed.")
                              : QStringLiteral("The %1 tracks found are listed.").arg(listed);
    if (int64_t(durationMs) < int64_t(asked) * 1000)
        return QStringLiteral("The recording is too short to hold %1 tracks: it lasts less than "
                              "%1 seconds. ")
                   .arg(asked) +
               found;
    return QStringLiteral("The recording does not hold %1 tracks: it has fewer quiet stretches "
                          "between tracks than that. ")
               .arg(asked) +
           found;
}

TrackLayout layoutForEqualSplit(int trackCount, int32_t durationMs) {
    TrackLayout layout;
    int n = std::clamp(trackCount, 0, MaxListedSilentPortions);
    if (n == 0 || durationMs <= 0)
        return layout;
    n = std::min(n, int(durationMs));
    const int64_t l = durationMs / n;
    const int32_t margin = l > 300 ? 300 : 0;
    std::vector<int32_t>& lines = layout.linePositions;
    lines.push_back(margin);
    for (int k = 1; k <= n; ++k)
        lines.push_back(int32_t(k * l - (k == n && n > 1 ? margin : 0)));
    rowsFromLines(layout);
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
    layDown(layoutForEqualSplit(n, state.RecordingLengthMs), state, table, view);
    updateFromLines(state, table, engine);
    view.UpdateView();
}

} // namespace wavelot
