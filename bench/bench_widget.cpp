// Drawing cost of the waveform widget for an hour-long stereo recording at 1920 px wide: the
// full repaint after a change of range or look (waveform picture redrawn from the summary), and
// the repaint while a line is dragged (cached picture, only the lines painted over it). Deep
// zoom (fewer than 256 frames per column) over a two-minute sound held in a memory store and
// in a temporary-file store: the redraw from frames already read, and the redraw after a jump
// that reads the store again. Thousands of split lines placed and removed, one at a time and in
// one batch, and the rebuild of table and lines from positions.

#include "ActiveSoundEditor.h"
#include "SampleStore.h"
#include "SharedState.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"
#include "WaveformSummary.h"
#include "WaveformWidget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int SampleRate = 44100;
constexpr int Channels = 2;
constexpr int HourMs = 60 * 60 * 1000;

/// An hour of music-like noise: a random walk under a slow loudness envelope, with a quiet gap
/// every few minutes, fed in decoder-sized blocks.
std::shared_ptr<const wavelot::WaveformSummary> hourSummary() {
    static const std::shared_ptr<const wavelot::WaveformSummary> summary = [] {
        auto s = std::make_shared<wavelot::WaveformSummary>(SampleRate, Channels);
        const int64_t frames = int64_t(HourMs) * SampleRate / 1000;
        constexpr int64_t Block = 4608;
        std::vector<float> block(size_t(Block * Channels));
        uint32_t noise = 12345;
        float walk = 0;
        for (int64_t done = 0; done < frames; done += Block) {
            const int64_t n = std::min(Block, frames - done);
            const double seconds = double(done) / SampleRate;
            const bool gap = std::fmod(seconds, 240.0) < 2.0;
            const float envelope =
                gap ? 0.002f : float(0.3 + 0.25 * std::sin(seconds * 0.05) + 0.1);
            for (int64_t f = 0; f < n; ++f) {
                noise = noise * 1664525u + 1013904223u;
                const float white = float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 23);
                walk = 0.97f * walk + 0.3f * white;
                block[size_t(f * 2)] = envelope * walk;
                block[size_t(f * 2 + 1)] = envelope * (0.6f * walk + 0.4f * white);
            }
            s->append(block.data(), n);
        }
        s->finish();
        return s;
    }();
    return summary;
}

struct Scene {
    wavelot::WaveformView view;
    wavelot::WaveformWidget widget{view};
    QImage target{1920, 400, QImage::Format_RGB32};

    Scene() {
        view.setSound(HourMs, hourSummary());
        for (int n = 1; n <= 20; ++n)
            view.AddLine(n, n * (HourMs / 21), n % 5 == 0 ? 0xFF0000u : 255u, 2, 4);
        widget.resize(1920, 400);
    }
    void paint() {
        QPainter painter(&target);
        widget.render(&painter);
    }
};

/// A full paint after the picture was invalidated: summary query, lanes, ruler, overlay.
void BM_PaintWholeHour(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.view.RefreshWaveform();
        scene.paint();
        benchmark::ClobberMemory();
    }
    state.counters["draws"] = scene.widget.waveformDrawCount();
}
BENCHMARK(BM_PaintWholeHour)->Unit(benchmark::kMillisecond);

/// The same in one mixed lane.
void BM_PaintWholeHourMixed(benchmark::State& state) {
    Scene scene;
    wavelot::WaveformLook look = scene.view.look();
    look.channelMode = 1;
    scene.view.setLook(look);
    for (auto _ : state) {
        scene.view.RefreshWaveform();
        scene.paint();
    }
}
BENCHMARK(BM_PaintWholeHourMixed)->Unit(benchmark::kMillisecond);

/// Only the picture into the cache image, without the widget's overlay and blit.
void BM_RenderPictureOnly(benchmark::State& state) {
    QImage image(1920, 380, QImage::Format_RGB32);
    wavelot::WaveformPicture picture;
    picture.geometry = wavelot::ViewGeometry(0, HourMs, 1920);
    picture.summary = hourSummary().get();
    picture.durationMs = HourMs;
    std::vector<wavelot::MinMax> scratch;
    for (auto _ : state) {
        wavelot::renderWaveform(image, picture, scratch);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderPictureOnly)->Unit(benchmark::kMillisecond);

/// A paint while a line is dragged: the cached picture stays, the lines are painted over it.
void BM_PaintWhileDraggingALine(benchmark::State& state) {
    Scene scene;
    scene.paint();
    int step = 0;
    for (auto _ : state) {
        scene.view.moveLine(10, 10 * (HourMs / 21) + (step++ % 100) * 2000);
        scene.paint();
    }
    state.counters["draws"] = scene.widget.waveformDrawCount();
}
BENCHMARK(BM_PaintWhileDraggingALine)->Unit(benchmark::kMillisecond);

/// Two minutes of the same music-like noise, in a store of the given kind and a summary.
struct DeepSound {
    std::shared_ptr<const wavelot::SampleStore> store;
    std::shared_ptr<const wavelot::WaveformSummary> summary;
    int durationMs = 2 * 60 * 1000;
};

DeepSound deepSound(wavelot::StorageMode mode) {
    DeepSound sound;
    std::shared_ptr<wavelot::SampleStore> store =
        wavelot::makeSampleStore(mode, SampleRate, Channels);
    auto summary = std::make_shared<wavelot::WaveformSummary>(SampleRate, Channels);
    const int64_t frames = int64_t(sound.durationMs) * SampleRate / 1000;
    constexpr int64_t Block = 4608;
    std::vector<float> block(size_t(Block * Channels));
    uint32_t noise = 777;
    float walk = 0;
    for (int64_t done = 0; done < frames; done += Block) {
        const int64_t n = std::min(Block, frames - done);
        for (int64_t f = 0; f < n; ++f) {
            noise = noise * 1664525u + 1013904223u;
            const float white = float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 23);
            walk = 0.97f * walk + 0.3f * white;
            block[size_t(f * 2)] = 0.4f * walk;
            block[size_t(f * 2 + 1)] = 0.4f * (0.6f * walk + 0.4f * white);
        }
        store->append(block.data(), n);
        summary->append(block.data(), n);
    }
    store->finish();
    summary->finish();
    sound.store = std::move(store);
    sound.summary = std::move(summary);
    return sound;
}

const DeepSound& deepSoundOf(int mode) {
    static const DeepSound memory = deepSound(wavelot::StorageMode::Memory);
    static const DeepSound file = deepSound(wavelot::StorageMode::TemporaryFile);
    return mode == 0 ? memory : file;
}

/// The visible span in ms of `framesPerColumn` at 1920 px.
double deepSpanMs(double framesPerColumn) {
    return framesPerColumn * 1920 * 1000.0 / SampleRate;
}

/// Args: frames per column x 100, storage mode. A full redraw at a deep zoom, the frames being
/// already read (a refresh, a new look).
void BM_PaintDeepZoom(benchmark::State& state) {
    const double fpc = double(state.range(0)) / 100.0;
    const DeepSound& sound = deepSoundOf(int(state.range(1)));
    wavelot::WaveformView view;
    view.setSound(sound.durationMs, sound.summary, sound.store);
    wavelot::WaveformWidget widget(view);
    widget.resize(1920, 400);
    QImage target(1920, 400, QImage::Format_RGB32);
    view.setVisibleRange(60000, 60000 + deepSpanMs(fpc));
    for (auto _ : state) {
        view.RefreshWaveform();
        QPainter painter(&target);
        widget.render(&painter);
    }
    state.counters["reads"] = widget.sampleReadCount();
}
BENCHMARK(BM_PaintDeepZoom)
    ->ArgsProduct({{25000, 20000, 6000, 3000, 150, 25}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

/// The same, jumping to a new place every time so that each redraw reads the store.
void BM_PaintDeepZoomJumping(benchmark::State& state) {
    const double fpc = double(state.range(0)) / 100.0;
    const DeepSound& sound = deepSoundOf(int(state.range(1)));
    wavelot::WaveformView view;
    view.setSound(sound.durationMs, sound.summary, sound.store);
    wavelot::WaveformWidget widget(view);
    widget.resize(1920, 400);
    QImage target(1920, 400, QImage::Format_RGB32);
    int jump = 0;
    for (auto _ : state) {
        // 25 s apart: farther than any read reaches at these zooms.
        const double start = 1000.0 + (jump++ % 4) * 25000.0;
        view.setVisibleRange(start, start + deepSpanMs(fpc));
        QPainter painter(&target);
        widget.render(&painter);
    }
    state.counters["reads"] = widget.sampleReadCount();
}
BENCHMARK(BM_PaintDeepZoomJumping)
    ->ArgsProduct({{25000, 6000, 25}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

/// Split lines placed and then removed on a shown widget, the paint after each included:
/// `range(0)` lines, one at a time when `range(1)` is 0 (every change reported and drawn on
/// its own, as a handler without a batch does), in one LineBatch each way when it is 1 (as
/// the listing, the rebuild and "Hide Me" do).
void BM_PlaceAndRemoveLines(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool batched = state.range(1) != 0;
    wavelot::WaveformView view;
    view.setSound(HourMs, hourSummary());
    wavelot::WaveformWidget widget(view);
    widget.resize(1920, 400);
    widget.show();
    QApplication::processEvents();
    for (auto _ : state) {
        {
            std::optional<wavelot::LineBatch> batch;
            if (batched)
                batch.emplace(view);
            for (int n = 1; n <= count; ++n)
                view.AddLine(n, int(int64_t(n) * HourMs / (count + 1)), 255u, 2, 4);
        }
        widget.repaint();
        {
            std::optional<wavelot::LineBatch> batch;
            if (batched)
                batch.emplace(view);
            for (int n = 1; n <= count; ++n)
                view.RemoveLine(n);
        }
        widget.repaint();
    }
    state.counters["lines"] = count;
}
BENCHMARK(BM_PlaceAndRemoveLines)
    ->ArgsProduct({{1000, 8000, 10000, 16000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

/// The rebuild of table and lines from `range(0)` + 1 sorted positions (the step of "Hide Me"
/// and of the commit after adding or removing a line), twice, so that the second rebuild
/// also removes the lines of the first, on an engine whose view is drawn by a shown widget.
void BM_RebuildTableAndLines(benchmark::State& state) {
    const int rows = int(state.range(0));
    wavelot::ActiveSoundEditor engine;
    wavelot::WaveformView& view = engine.waveformView();
    view.setSound(HourMs, hourSummary());
    wavelot::WaveformWidget widget(view);
    widget.resize(1920, 400);
    widget.show();
    QApplication::processEvents();
    wavelot::SharedState shared;
    shared.TrackBaseName = QStringLiteral("Side A_");
    wavelot::TrackTable table;
    std::vector<int32_t> positions;
    for (int i = 0; i <= rows; ++i)
        positions.push_back(int32_t(300 + int64_t(i) * (HourMs - 600) / rows));
    for (auto _ : state) {
        wavelot::rebuildFromPositions(positions, shared, table, engine);
        widget.repaint();
    }
    state.counters["rows"] = table.count();
    state.counters["lines"] = double(view.lines().size());
}
BENCHMARK(BM_RebuildTableAndLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
