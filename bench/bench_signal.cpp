// Speed of the signal maths the engine runs on every decoded block: the per-millisecond level
// track, the silence finder over it, the waveform summary build, and the summary query that
// draws a whole hour at full-HD width. Single-threaded; bytes/s counts the float samples read.

#include "LevelTrack.h"
#include "SilenceFinder.h"
#include "TrackGaps.h"
#include "WaveformSummary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace wavelot;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int64_t kDecodedBlock = 4608; // frames per decoded block, about what FFmpeg hands out

/// Ten minutes of stereo music-like noise (a swelling envelope) with a 2.5 s gap holding a
/// faint hiss and a click every two minutes.
const std::vector<float>& tenMinutes() {
    static const std::vector<float> sound = [] {
        const int64_t frames = int64_t{kRate} * 600;
        std::vector<float> s(static_cast<size_t>(frames * kChannels));
        uint64_t state = 0x2545F4914F6CDD1Dull;
        for (int64_t f = 0; f < frames; ++f) {
            const double t = static_cast<double>(f) / kRate;
            const double inMinute = std::fmod(t, 120.0);
            const bool gap = inMinute >= 117.5;
            const double env =
                gap ? 0.004 : 0.3 + 0.25 * std::sin(2.0 * std::numbers::pi * 0.37 * t);
            for (int c = 0; c < kChannels; ++c) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const double u = static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
                s[static_cast<size_t>(f * kChannels + c)] = static_cast<float>(env * u);
            }
            if (gap && std::fabs(inMinute - 118.7) < 0.001) {
                s[static_cast<size_t>(f * kChannels)] = 0.9f;
            }
        }
        return s;
    }();
    return sound;
}

template <class Builder> void feedInDecodedBlocks(Builder& builder, const std::vector<float>& s) {
    const int64_t frames = static_cast<int64_t>(s.size()) / kChannels;
    for (int64_t f = 0; f < frames; f += kDecodedBlock) {
        builder.append(s.data() + f * kChannels, std::min(kDecodedBlock, frames - f));
    }
}

void setBytes(benchmark::State& state, const std::vector<float>& s) {
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size() * sizeof(float)));
}

void BM_LevelTrackAppend(benchmark::State& state) {
    const std::vector<float>& s = tenMinutes();
    for (auto _ : state) {
        LevelTrack levels(kRate, kChannels);
        feedInDecodedBlocks(levels, s);
        levels.finish();
        benchmark::DoNotOptimize(levels.peaks().data());
    }
    setBytes(state, s);
}
BENCHMARK(BM_LevelTrackAppend)->Unit(benchmark::kMillisecond);

void BM_LevelTrackAndFindSilence(benchmark::State& state) {
    const std::vector<float>& s = tenMinutes();
    size_t portions = 0;
    for (auto _ : state) {
        LevelTrack levels(kRate, kChannels);
        feedInDecodedBlocks(levels, s);
        levels.finish();
        portions = findSilence(levels, 800, 1500).size();
        benchmark::DoNotOptimize(portions);
    }
    setBytes(state, s);
    state.counters["portions"] = static_cast<double>(portions);
}
BENCHMARK(BM_LevelTrackAndFindSilence)->Unit(benchmark::kMillisecond);

void BM_FindSilenceOnly(benchmark::State& state) {
    LevelTrack levels(kRate, kChannels);
    feedInDecodedBlocks(levels, tenMinutes());
    levels.finish();
    for (auto _ : state) {
        auto portions = findSilence(levels, 800, 1500);
        benchmark::DoNotOptimize(portions.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(levels.peaks().size()));
}
BENCHMARK(BM_FindSilenceOnly)->Unit(benchmark::kMicrosecond);

// The choice of the gaps between a given number of tracks over the same levels.
void BM_ChooseTrackGaps(benchmark::State& state) {
    LevelTrack levels(kRate, kChannels);
    feedInDecodedBlocks(levels, tenMinutes());
    levels.finish();
    for (auto _ : state) {
        auto choice = chooseTrackGaps(levels, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(choice.gaps.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(levels.peaks().size()));
}
BENCHMARK(BM_ChooseTrackGaps)->Arg(4)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_WaveformSummaryAppend(benchmark::State& state) {
    const std::vector<float>& s = tenMinutes();
    for (auto _ : state) {
        WaveformSummary summary(kRate, kChannels);
        feedInDecodedBlocks(summary, s);
        summary.finish();
        benchmark::DoNotOptimize(summary.levelCount());
    }
    setBytes(state, s);
}
BENCHMARK(BM_WaveformSummaryAppend)->Unit(benchmark::kMillisecond);

/// A 60-minute stereo summary, built once from six passes over the ten minutes.
const WaveformSummary& sixtyMinutes() {
    static const std::unique_ptr<WaveformSummary> summary = [] {
        auto s = std::make_unique<WaveformSummary>(kRate, kChannels);
        for (int i = 0; i < 6; ++i) {
            feedInDecodedBlocks(*s, tenMinutes());
        }
        s->finish();
        return s;
    }();
    return *summary;
}

// Drawing the whole hour 1920 columns wide; argument: channel (-1 = all mixed).
void BM_SummaryQueryWholeHour(benchmark::State& state) {
    const WaveformSummary& summary = sixtyMinutes();
    const int channel = static_cast<int>(state.range(0));
    constexpr int kColumns = 1920;
    std::vector<MinMax> out(kColumns);
    const double fpc = static_cast<double>(summary.frameCount()) / kColumns;
    for (auto _ : state) {
        summary.query(channel, 0.0, fpc, kColumns, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["summary_MB"] = static_cast<double>(summary.memoryBytes()) / 1.0e6;
}
BENCHMARK(BM_SummaryQueryWholeHour)->Arg(0)->Arg(-1)->Unit(benchmark::kMicrosecond);

// The worst column width for block combining: just under the next level's block, so every
// column combines about four blocks; ten seconds to the whole hour.
void BM_SummaryQueryZoomed(benchmark::State& state) {
    const WaveformSummary& summary = sixtyMinutes();
    constexpr int kColumns = 1920;
    std::vector<MinMax> out(kColumns);
    const double fpc = static_cast<double>(state.range(0)) - 1.0;
    for (auto _ : state) {
        summary.query(-1, 12345.0, fpc, kColumns, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SummaryQueryZoomed)->Arg(1024)->Arg(65536)->Arg(262144)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
