// The take's bookkeeping without a device: the lost-sound check against a simulated clock,
// the dropouts' silence and time text in the written file, the run-out watch and the meters.
#include "LevelMeters.h"
#include "RecordTestSupport.h"
#include "Recorder.h"
#include "RunoutWatch.h"
#include "TakeWriter.h"
#include "TimelineKeeper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

constexpr int Rate = 44100;
constexpr int64_t BlockFrames = Rate / 50; // 20 ms

/// A sound server between a device and the recorder, 20 ms a tick: the device puts a block
/// into the server's queue every tick (a full queue drops the new block, as PulseAudio's
/// record queue does); the recorder takes everything queued each tick, except while it is held
/// up, and after that at most `drainBlocks` a tick (a backlog comes in faster than real time,
/// but not at once). The clock is the tick's time with a jitter of up to ±15 ms, plus a creep.
struct SimulatedServer {
    int queueBlocks = 1000;
    int stallFrom = -1, stallTicks = 0;
    int drainBlocks = 10;
    double creep = 0;  // frames of clock per frame of sound, beyond 1
    int ticks = 30000; // ten minutes

    struct Run {
        int64_t lostFrames = 0;
        int64_t lostAtFrame = -1; // where in the sound received the loss lies
        int64_t insertedFrames = 0;
        int64_t insertedAtFrame = -1; // where the keeper put it
        int insertions = 0;
    };

    Run run(TimelineKeeper& keeper) const {
        Run r;
        int queued = 0;
        int64_t received = 0;
        uint32_t noise = 7;
        for (int t = 0; t < ticks; ++t) {
            if (queued < queueBlocks)
                ++queued;
            else if (r.lostAtFrame < 0 || r.lostAtFrame == received + queued * BlockFrames) {
                if (r.lostAtFrame < 0)
                    r.lostAtFrame = received + queued * BlockFrames;
                r.lostFrames += BlockFrames;
            }
            const bool stalled = t >= stallFrom && t < stallFrom + stallTicks;
            if (stalled)
                continue;
            const int take = t >= stallFrom + stallTicks && stallFrom >= 0
                                 ? std::min(queued, drainBlocks)
                                 : queued;
            queued -= take;
            received += int64_t(take) * BlockFrames;
            if (take == 0)
                continue;
            noise = noise * 1103515245u + 12345u;
            const int64_t jitter = int64_t(noise >> 16) % (Rate * 30 / 1000) - Rate * 15 / 1000;
            const int64_t clock = int64_t((t + 1) * BlockFrames * (1 + creep)) + jitter;
            const int64_t in = keeper.settle(received, clock);
            if (in > 0) {
                ++r.insertions;
                r.insertedFrames += in;
                if (r.insertedAtFrame < 0)
                    r.insertedAtFrame = received;
            }
        }
        return r;
    }
};

TEST(TimelineKeeper, PutsInTheLostSoundWhereItWasLostAndNothingElse) {
    const struct {
        const char* what;
        SimulatedServer server;
        double lateSeconds; // how far into the sound after the loss the silence may go in
    } cases[] = {
        {"a steady device", {}, 0},
        // 0.2 % fast: 1.2 s over ten minutes, which a check against the lowest lag ever
        // taken would count as a dropout.
        {"a clock creeping 0.2 % ahead", {1000, -1, 0, 10, 0.002}, 0},
        // Held up 5 s with room for 20: the backlog comes in, nothing is lost.
        {"a 5 s hold-up the queue rides out", {1000, 10000, 250, 10, 0}, 0},
        {"a hold-up at the start", {1000, 3, 100, 10, 0}, 0},
        // Held up 8 s with room for 2 s: 6 s lost, after the 2 s that were kept.
        {"an 8 s hold-up with room for 2 s", {100, 10000, 400, 10, 0}, 1.0},
        {"the same on a creeping clock", {100, 20000, 400, 10, 0.002}, 1.0},
        // The backlog takes 2 s to come in, and the sound after the loss with it.
        {"a hold-up drained slowly", {100, 20000, 400, 2, 0}, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TimelineKeeper keeper(Rate / 10, Rate * 2, Rate);
        const SimulatedServer::Run r = c.server.run(keeper);
        EXPECT_EQ(keeper.insertedFrames(), r.insertedFrames);
        if (r.lostFrames == 0) {
            EXPECT_EQ(r.insertions, 0);
            continue;
        }
        EXPECT_EQ(r.insertions, 1);
        // The lost stretch comes back to within the clock's jitter (±15 ms) and its creep...
        EXPECT_NEAR(double(r.insertedFrames), double(r.lostFrames), Rate * 0.035);
        // ...once the sound has come in at its own pace for half a second after the backlog:
        // then, not before.
        EXPECT_GE(r.insertedAtFrame, r.lostAtFrame);
        EXPECT_LE(r.insertedAtFrame, r.lostAtFrame + int64_t(Rate * c.lateSeconds));
    }
}

TEST(TimelineKeeper, AClockThatRunsBackSaysNothing) {
    TimelineKeeper keeper(Rate / 10, Rate * 2, Rate, 0);
    for (int b = 1; b <= 50; ++b)
        EXPECT_EQ(keeper.settle(b * BlockFrames, b * BlockFrames), 0);
    EXPECT_EQ(keeper.settle(51 * BlockFrames, 40 * BlockFrames), 0); // back in time
    // A loss after that is seen once it has held for a second.
    int64_t inserted = 0;
    for (int b = 52; b <= 200; ++b)
        inserted += keeper.settle(b * BlockFrames, b * BlockFrames + Rate / 2);
    EXPECT_EQ(inserted, Rate / 2);
}

TEST(DropoutText, NamesEachDropoutByItsTime) {
    const struct {
        std::vector<Dropout> dropouts;
        const char* text;
    } cases[] = {
        {{}, "no dropouts"},
        {{{int64_t(252300) * 441 / 10, 10}}, "1 dropout, at 04:12.300"},
        {{{int64_t(252300) * 441 / 10, 10}, {int64_t(663050) * 441 / 10, 5}},
         "2 dropouts, at 04:12.300 and 11:03.050"},
        {{{44100, 1}, {88200, 1}, {132300, 1}},
         "3 dropouts, at 00:01.000, 00:02.000 and 00:03.000"},
        {{{int64_t(3660) * 44100, 1}}, "1 dropout, at 61:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dropoutText(c.dropouts, 44100).toStdString(), c.text);
}

/// Feeds a TakeWriter 16-bit stereo blocks of a side, leaving the holes asked for in the
/// input's timeline; the take goes into a WAV file.
struct FedTake {
    QTemporaryDir dir;
    QString path;
    RecordingResult result;
    std::vector<int16_t> side = musicSide(Rate, 3.0);

    void run(const std::vector<std::pair<int64_t, int64_t>>& holes /* at frame, frames */) {
        path = dir.filePath(QStringLiteral("take.wav"));
        RecordingSettings s;
        s.path = path;
        s.kind = RecordingKind::Wav;
        s.stopAfterSilenceSeconds = 0;
        FileOutcome error;
        auto file = RecordingFile::create(s.kind, path, Rate, 16, 2, error);
        ASSERT_TRUE(file) << error.message.toStdString();
        TakeWriter writer(s, InputSampleFormat::Int16, std::move(file));
        const int64_t frames = int64_t(side.size()) / 2;
        int64_t position = 5000; // the input ran before the take started
        for (int64_t at = 0; at < frames; at += BlockFrames) {
            for (const auto& [holeAt, length] : holes)
                if (holeAt == at)
                    position += length;
            const int64_t n = std::min(BlockFrames, frames - at);
            writer.handle(position, reinterpret_cast<const char*>(side.data() + at * 2),
                          size_t(n) * 4);
            position += n;
        }
        result = writer.complete();
    }
};

TEST(TakeWriter, AHoleInTheInputIsSilenceOfItsLengthAtItsPlace) {
    FedTake take;
    const int64_t holeAt = 50 * BlockFrames, holeFrames = 12345;
    take.run({{holeAt, holeFrames}});
    ASSERT_EQ(take.result.reason, StopReason::Stopped);
    ASSERT_EQ(take.result.dropouts.size(), 1u);
    EXPECT_EQ(take.result.dropouts[0].atFrame, holeAt);
    EXPECT_EQ(take.result.dropouts[0].frames, holeFrames);
    EXPECT_EQ(dropoutText(take.result.dropouts, Rate), QStringLiteral("1 dropout, at 00:01.000"));
    if (!haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto decoded = decodeWithFfmpeg(take.path, 2, 16);
    const int64_t sideFrames = int64_t(take.side.size()) / 2;
    ASSERT_EQ(int64_t(decoded.size()) / 2, sideFrames + holeFrames);
    EXPECT_EQ(take.result.frames, sideFrames + holeFrames);
    for (int64_t f = 0; f < sideFrames + holeFrames; ++f) {
        const int64_t from = f < holeAt ? f : f - holeFrames;
        for (int c = 0; c < 2; ++c) {
            const int32_t want =
                f >= holeAt && f < holeAt + holeFrames ? 0 : take.side[size_t(from * 2 + c)];
            ASSERT_EQ(decoded[size_t(f * 2 + c)], want) << "frame " << f;
        }
    }
}

TEST(TakeWriter, TwoHolesAreTwoDropoutsAndAnUnbrokenInputNone) {
    FedTake whole;
    whole.run({});
    EXPECT_TRUE(whole.result.dropouts.empty());
    EXPECT_EQ(whole.result.frames, int64_t(whole.side.size()) / 2);
    FedTake broken;
    broken.run({{10 * BlockFrames, 441}, {100 * BlockFrames, 882}});
    ASSERT_EQ(broken.result.dropouts.size(), 2u);
    EXPECT_EQ(broken.result.dropouts[1].atFrame, 100 * BlockFrames + 441);
    EXPECT_EQ(dropoutText(broken.result.dropouts, Rate),
              QStringLiteral("2 dropouts, at 00:00.200 and 00:02.010"));
}

TEST(TakeWriter, APauseWritesNothingAndTheTakeGoesOnWhereItStopped) {
    if (!haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.flac"));
    RecordingSettings s;
    s.path = path;
    s.stopAfterSilenceSeconds = 0;
    FileOutcome error;
    auto file = RecordingFile::create(s.kind, path, Rate, 16, 2, error);
    ASSERT_TRUE(file) << error.message.toStdString();
    TakeWriter writer(s, InputSampleFormat::Int16, std::move(file));
    const auto side = musicSide(Rate, 3.0);
    const int64_t blocks = int64_t(side.size()) / 2 / BlockFrames;
    std::vector<int16_t> kept;
    for (int64_t b = 0; b < blocks; ++b) {
        const bool paused = b >= 40 && b < 90; // a second of the input is not written
        writer.setPaused(paused);
        const int16_t* block = side.data() + b * BlockFrames * 2;
        writer.handle(b * BlockFrames, reinterpret_cast<const char*>(block),
                      size_t(BlockFrames) * 4);
        EXPECT_EQ(writer.status().state,
                  paused ? RecordingStatus::State::Paused : RecordingStatus::State::Recording);
        if (!paused)
            kept.insert(kept.end(), block, block + BlockFrames * 2);
    }
    const RecordingResult r = writer.complete();
    EXPECT_TRUE(r.dropouts.empty()); // a pause is no dropout
    EXPECT_EQ(r.frames, int64_t(kept.size()) / 2);
    const auto decoded = decodeWithFfmpeg(path, 2, 16);
    ASSERT_EQ(decoded.size(), kept.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), kept.begin()));
}

/// Millisecond levels: `loud` from..to (ms) at level 5000, the rest at 20.
std::vector<uint16_t> levels(int64_t totalMs,
                             const std::vector<std::pair<int64_t, int64_t>>& loud) {
    std::vector<uint16_t> v(size_t(totalMs), 20);
    for (const auto& [from, to] : loud)
        for (int64_t ms = from; ms < to && ms < totalMs; ++ms)
            v[size_t(ms)] = 5000;
    return v;
}

/// Where the watch stops when the take grows 100 ms at a time (-1: it does not), and where it
/// says the silence began.
std::pair<int64_t, int64_t> watch(const std::vector<uint16_t>& peaks, int64_t stopAfterMs) {
    RunoutWatch w(stopAfterMs);
    for (size_t ms = 100; ms <= peaks.size(); ms += 100)
        if (w.update(std::span<const uint16_t>(peaks.data(), ms), 800))
            return {int64_t(ms), w.silenceStartMs()};
    return {-1, -1};
}

TEST(RunoutWatch, StopsOnceTheSideHasPlayedAndStayedSilent) {
    std::vector<std::pair<int64_t, int64_t>> clicks;
    for (int64_t ms = 9700; ms < 40000; ms += 700)
        clicks.push_back({ms, ms + 2}); // the run-out groove's clicks
    std::vector<std::pair<int64_t, int64_t>> withClicks = {{4000, 9000}};
    withClicks.insert(withClicks.end(), clicks.begin(), clicks.end());
    const struct {
        const char* what;
        std::vector<uint16_t> peaks;
        int64_t stopAt, silenceFrom;
    } cases[] = {
        // Twenty seconds of lead-in silence do not count: no side has played yet.
        {"lead-in, side, run-out", levels(60000, {{20000, 30000}}), 45000, 30000},
        {"a side that stays loud", levels(60000, {{0, 60000}}), -1, -1},
        {"silence only", levels(60000, {}), -1, -1},
        {"a pause inside the side", levels(60000, {{0, 10000}, {20000, 30000}}), 45000, 30000},
        {"clicks in the run-out groove", levels(60000, withClicks), 24000, 9000},
        {"a needle drop alone is no side", levels(60000, {{5000, 5004}}), -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [stopAt, from] = watch(c.peaks, 15000);
        EXPECT_EQ(stopAt, c.stopAt);
        EXPECT_EQ(from, c.silenceFrom);
    }
    // Off: never stops.
    EXPECT_EQ(watch(levels(60000, {{0, 10000}}), 0).first, -1);
}

TEST(LevelMeters, PeakRmsHoldAndClipsOfEachChannel) {
    LevelMeters meters(48000, 2, 16);
    // Left: a full-scale sine, clipped at its crests; right: a -20 dB sine, then silence.
    std::vector<int32_t> frames;
    for (int i = 0; i < 48000; ++i) {
        const double s = std::sin(2 * M_PI * 1000.0 * i / 48000);
        frames.push_back(int32_t(std::clamp(std::lround(s * 40000), -32768L, 32767L)));
        frames.push_back(i < 24000 ? int32_t(std::lround(s * 3276.7)) : 0);
    }
    meters.add(frames.data(), 48000);
    const MeterSnapshot& m = meters.snapshot();
    EXPECT_EQ(m.sequence, 50u);
    ASSERT_EQ(m.channels.size(), 2u);
    EXPECT_NEAR(m.channels[0].peakDb, 0.0, 0.01);
    EXPECT_GT(m.channels[0].clips, 1000);
    EXPECT_EQ(m.channels[1].clips, 0);
    EXPECT_LT(m.channels[1].peakDb, -150);              // silent now...
    EXPECT_NEAR(m.channels[1].peakHoldDb, -20.0, 0.05); // ...but its peak is held
    EXPECT_LT(m.channels[1].rmsDb, -150);
    LevelMeters quiet(48000, 1, 24);
    std::vector<int32_t> sine;
    for (int i = 0; i < 4800; ++i)
        sine.push_back(int32_t(std::lround(std::sin(2 * M_PI * 1000.0 * i / 48000) * 838860.7)));
    quiet.add(sine.data(), 4800);
    EXPECT_NEAR(quiet.snapshot().channels[0].rmsDb, -20.0 - 3.01, 0.05);
}

} // namespace
