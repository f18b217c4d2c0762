// The engine's clean-up: ExportRange writes a row from the cleaned whole recording while the
// clean-up is on (checked with ffmpeg's own decoding of the file) and the plain recording
// while it is off; the click search runs beside the window and lists the clicks of the sound
// loaded; the player switches between the plain and the cleaned sound while playing without
// going back, skipping or repeating a frame.
#include "ActiveSoundEditor.h"
#include "AudioOutput.h"
#include "Cleanup.h"
#include "CleanupFileCheck.h"
#include "CleanupOptions.h"
#include "ClickSide.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "LoadedSound.h"
#include "Player.h"
#include "SampleStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

bool load(ActiveSoundEditor& engine, const QString& path) {
    int loaded = -1;
    const auto c =
        QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&](int ok) { loaded = ok; });
    engine.SetStorageMode(0);
    const bool accepted = engine.LoadFromFile(path) == 0;
    const bool done = accepted && QTest::qWaitFor([&] { return loaded >= 0; }, 60000);
    QObject::disconnect(c);
    return done && loaded == 1;
}

class EngineCleanupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        s_side = new ClickSide(makeClickSide(8, 12));
        s_path = s_dir->filePath(QStringLiteral("side.wav"));
        ASSERT_TRUE(writeClickSide(s_path, *s_side));
    }
    static void TearDownTestSuite() {
        delete s_side;
        delete s_dir;
    }
    void SetUp() override { ASSERT_TRUE(load(engine, s_path)); }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline ClickSide* s_side = nullptr;
    static inline QString s_path;
    ActiveSoundEditor engine;
};

} // namespace

TEST_F(EngineCleanupTest, ARowIsExportedFromTheCleanedRecordingWhileTheCleanUpIsOn) {
    if (!haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed: the written files cannot be read back";
    engine.encoderSettings().SetOutputFormat(FormatWav);
    engine.encoderSettings().WavSettings().SetProperty(1, 3); // 32-bit integers
    const std::shared_ptr<const LoadedSound> plain = engine.loadedSound();
    ASSERT_TRUE(plain);
    // A row from 1.5 s to 6.2 s: whole frames at 44.1 kHz, several clicks inside.
    const int startMs = 1500, endMs = 6200;
    const int64_t first = int64_t(startMs) * ClickSide::Rate / 1000;
    const int64_t frames = int64_t(endMs - startMs) * ClickSide::Rate / 1000;

    CleanupSettings settings;
    settings.declick = true;
    engine.SetCleanup(settings);
    EXPECT_EQ(engine.Cleanup(), settings);
    const std::shared_ptr<const LoadedSound> cleaned = engine.soundForExport();
    ASSERT_TRUE(cleaned && cleaned->store);
    ASSERT_NE(cleaned->store, plain->store);
    EXPECT_EQ(cleaned->store->frameCount(), plain->store->frameCount());
    // The same cleaned sound for every row, so a click is taken out once.
    EXPECT_EQ(engine.soundForExport(), cleaned);

    const QString onPath = s_dir->filePath(QStringLiteral("on.wav"));
    ASSERT_EQ(engine.ExportRange(ClickSide::Rate, ClickSide::Channels, 0, startMs, endMs, onPath),
              0);
    settings.declick = false;
    engine.SetCleanup(settings);
    EXPECT_EQ(engine.soundForExport(), plain);
    const QString offPath = s_dir->filePath(QStringLiteral("off.wav"));
    ASSERT_EQ(engine.ExportRange(ClickSide::Rate, ClickSide::Channels, 0, startMs, endMs, offPath),
              0);

    const std::vector<float> on = decodeWithFfmpeg(onPath);
    const std::vector<float> off = decodeWithFfmpeg(offPath);
    const std::vector<float> cleanedRange = readFrames(*cleaned->store, first, frames);
    const std::vector<float> plainRange = readFrames(*plain->store, first, frames);
    ASSERT_EQ(on.size(), std::size_t(frames * ClickSide::Channels));
    ASSERT_EQ(off.size(), on.size());
    // The clicks make the two sounds differ by far more than 32-bit samples round.
    ASSERT_GT(largestDifference(cleanedRange, plainRange), 0.05f);
    EXPECT_LT(largestDifference(on, cleanedRange), 1e-6f);
    EXPECT_LT(largestDifference(off, plainRange), 1e-6f);
}

TEST_F(EngineCleanupTest, TheClickSearchListsTheClicksOfTheSoundLoaded) {
    QSignalSpy found(&engine, &ActiveSoundEditor::ClicksFound);
    ASSERT_EQ(engine.FindClicks(CleanupStrength::Normal), 0);
    EXPECT_TRUE(engine.IsFindingClicks());
    // The call returned at once; the answer comes through the event loop.
    ASSERT_TRUE(found.wait(60000));
    EXPECT_FALSE(engine.IsFindingClicks());
    const std::vector<ClickMark> clicks = engine.Clicks();
    EXPECT_EQ(found.first().at(0).toInt(), int(clicks.size()));
    // Every click put into the side is among those listed (onset within 2 ms).
    for (int64_t at : s_side->clickFrames) {
        const bool listed = std::any_of(clicks.begin(), clicks.end(), [&](const ClickMark& c) {
            return std::llabs(c.frame - at) <= ClickSide::Rate / 500;
        });
        EXPECT_TRUE(listed) << "click at frame " << at;
    }
    // The very list the stage finds, the one its cleaned store takes away.
    const std::vector<ClickMark> direct = findClicks(
        *engine.loadedSound()->store, CleanupStrength::Normal, {}, std::atomic<bool>(false));
    ASSERT_EQ(clicks.size(), direct.size());
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(clicks[i].frame, direct[i].frame);
        EXPECT_EQ(clicks[i].lengthFrames, direct[i].lengthFrames);
        EXPECT_EQ(clicks[i].peakDb, direct[i].peakDb);
    }

    // What --list-clicks prints: the same clicks, a line each.
    EXPECT_EQ(findClickList(*engine.loadedSound()->store, CleanupStrength::Normal),
              clickListText(clicks, ClickSide::Rate));

    // A search asked for again replaces the one running; a cleared sound has no clicks and
    // the answer of a search for it never arrives.
    ASSERT_EQ(engine.FindClicks(CleanupStrength::Strong), 0);
    ASSERT_EQ(engine.FindClicks(CleanupStrength::Light), 0);
    engine.ClearSound();
    EXPECT_TRUE(engine.Clicks().empty());
    EXPECT_FALSE(engine.IsFindingClicks());
    found.clear();
    QTest::qWait(300);
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(engine.FindClicks(CleanupStrength::Normal), ErrNoSound);
}

TEST_F(EngineCleanupTest, HearCleanUpWhilePlayingGoesOnFromTheSamePlace) {
    CleanupSettings settings;
    settings.declick = true;
    engine.SetCleanup(settings);
    ASSERT_EQ(engine.PlayRange(2000, 8000), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.PlaybackPositionMs() > 2100; }, 5000));
    const int before = engine.PlaybackPositionMs();
    engine.SetHearCleanup(true);
    EXPECT_TRUE(engine.HearCleanup());
    const int after = engine.PlaybackPositionMs();
    // Not back at the row's start, and the output never restarted: the position goes on.
    EXPECT_GE(after, before);
    EXPECT_EQ(engine.PlaybackState(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.PlaybackPositionMs() > after; }, 5000));
    engine.SetHearCleanup(false);
    EXPECT_GE(engine.PlaybackPositionMs(), after);
    EXPECT_EQ(engine.PlaybackState(), 1);
}

namespace {

/// A tape side whose quietest stretch is no hiss: a faint clean tone fades in for the first
/// second (mastered before the hiss came in), then hiss throughout at about -40 dBFS RMS, music
/// from 2 s to 5 s and hiss alone from 5 s to 8 s.
ClickSide hissAfterACleanLeadIn() {
    ClickSide side;
    const int64_t frames = 8 * ClickSide::Rate;
    side.samples.resize(std::size_t(frames * ClickSide::Channels));
    uint32_t seed = 12345;
    auto noise = [&] { // about unit variance
        double sum = 0;
        for (int k = 0; k < 12; ++k) {
            seed = seed * 1664525u + 1013904223u;
            sum += double(seed >> 8) / double(1u << 24);
        }
        return sum - 6.0;
    };
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / ClickSide::Rate;
        for (int c = 0; c < ClickSide::Channels; ++c) {
            double v = 0;
            if (t < 1.0)
                v = 0.003 * std::sin(2 * M_PI * 440 * t);
            else
                v = 0.01 * noise();
            if (t >= 2.0 && t < 5.0)
                v += 0.2 * std::sin(2 * M_PI * 330 * t) + 0.1 * std::sin(2 * M_PI * 1250 * t);
            side.samples[std::size_t(i * ClickSide::Channels + c)] =
                int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        }
    }
    return side;
}

/// RMS in dB of frames [first, first + count) of a store.
double levelDb(const SampleStore& store, int64_t first, int64_t count) {
    const std::vector<float> x = readFrames(store, first, count);
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    return 10 * std::log10(sum / double(std::max<std::size_t>(x.size(), 1)) + 1e-30);
}

} // namespace

TEST(EngineNoiseSample, TheHissIsLearnedFromTheStretchChosenAndKeptForThatSoundOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tape.wav"));
    ASSERT_TRUE(writeClickSide(path, hissAfterACleanLeadIn()));
    ActiveSoundEditor engine;
    int begin = 0, end = 0;
    EXPECT_EQ(engine.SetNoiseSample(5000, 8000), ErrNoSound);
    ASSERT_TRUE(load(engine, path));
    CleanupSettings settings;
    settings.dehiss = true;
    settings.hissDb = 12;
    engine.SetCleanup(settings);
    const SampleStore& plain = *engine.loadedSound()->store;
    // Hiss alone, outside the stretch chosen below.
    const int64_t gap = int64_t(5.1 * ClickSide::Rate);
    const int64_t gapFrames = ClickSide::Rate / 4;
    const double before = levelDb(plain, gap, gapFrames);

    // Learned from the quietest stretch, the clean lead-in, the hiss is hardly touched.
    EXPECT_FALSE(engine.NoiseSample(begin, end));
    const double fromQuietest = levelDb(*engine.soundForExport()->store, gap, gapFrames);
    EXPECT_GT(fromQuietest, before - 3.0);

    // Too short a stretch, or one outside the sound, is refused and changes nothing.
    EXPECT_EQ(engine.SetNoiseSample(6000, 6050), ErrInvalidRange);
    EXPECT_EQ(engine.SetNoiseSample(9000, 9500), ErrInvalidRange);
    EXPECT_FALSE(engine.NoiseSample(begin, end));

    // Learned from hiss alone, the hiss falls by about the amount asked.
    ASSERT_EQ(engine.SetNoiseSample(5500, 7900), 0);
    ASSERT_TRUE(engine.NoiseSample(begin, end));
    EXPECT_EQ(begin, 5500);
    EXPECT_EQ(end, 7900);
    const double fromSample = levelDb(*engine.soundForExport()->store, gap, gapFrames);
    EXPECT_LT(fromSample, before - 10.0);

    // A save dialog gives its own choices without a stretch: the one chosen stays.
    settings.declick = true;
    engine.SetCleanup(settings);
    ASSERT_TRUE(engine.NoiseSample(begin, end));
    EXPECT_EQ(engine.Cleanup().noiseStartFrame, int64_t(5.5 * ClickSide::Rate));
    EXPECT_TRUE(engine.Cleanup().declick);

    // Taken back, or another sound loaded: the quietest stretch again.
    engine.ClearNoiseSample();
    EXPECT_FALSE(engine.NoiseSample(begin, end));
    ASSERT_EQ(engine.SetNoiseSample(5500, 7900), 0);
    ASSERT_TRUE(load(engine, path));
    EXPECT_FALSE(engine.NoiseSample(begin, end));
    EXPECT_EQ(engine.Cleanup().noiseStartFrame, -1);
}

namespace {

/// An output that plays exactly as many frames as the test says, and keeps every frame written.
class CapturingOutput final : public AudioOutput {
public:
    struct Log {
        std::vector<float> written;
        int64_t played = 0;
        int64_t room = 1024;
        int starts = 0;
    };
    explicit CapturingOutput(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    bool start(int, int) override {
        ++m_log->starts;
        return true;
    }
    int64_t framesFree() override {
        // Room for `room` frames beyond those not yet played, as a device buffer has.
        const int64_t queued = int64_t(m_log->written.size()) / 2 - m_log->played;
        return std::max<int64_t>(0, m_log->room - queued);
    }
    int64_t write(const float* frames, int64_t count) override {
        m_log->written.insert(m_log->written.end(), frames, frames + count * 2);
        return count;
    }
    int64_t framesPlayed() override { return m_log->played; }
    void stop() override {}

private:
    std::shared_ptr<Log> m_log;
};

/// A stereo store whose frame i holds (i + offset, -(i + offset)) / 1e6.
std::shared_ptr<const SampleStore> rampStore(int64_t frames, double offset) {
    std::shared_ptr<SampleStore> store(makeMemoryStore(8000, 2));
    std::vector<float> v(std::size_t(frames * 2));
    for (int64_t i = 0; i < frames; ++i) {
        v[std::size_t(2 * i)] = float((double(i) + offset) / 1e6);
        v[std::size_t(2 * i + 1)] = -float((double(i) + offset) / 1e6);
    }
    store->append(v.data(), frames);
    store->finish();
    return store;
}

/// The player feeds on its timer: waits until the output is full again, holding `room` frames
/// beyond those played.
bool refilledAfterPlaying(const CapturingOutput::Log& log) {
    return QTest::qWaitFor([&] { return int64_t(log.written.size()) / 2 == log.played + log.room; },
                           5000);
}

} // namespace

TEST(PlayerSwitch, TheOtherSoundFollowsFromTheNextFrameWithoutRestartOrRepeat) {
    auto log = std::make_shared<CapturingOutput::Log>();
    Player player([log] { return std::make_unique<CapturingOutput>(log); });
    const int64_t frames = 8000 * 4;
    const auto a = rampStore(frames, 0);
    const auto b = rampStore(frames, 500000); // the same frames, told apart by the offset
    player.play(a, 1000, 3000);               // frames 8000 to 24000
    ASSERT_EQ(player.state(), Player::State::Playing);
    log->played = 700;
    ASSERT_TRUE(refilledAfterPlaying(*log));
    const int64_t handedBeforeSwitch = int64_t(log->written.size()) / 2;
    const int positionBefore = player.positionMs();
    EXPECT_EQ(positionBefore, 1000 + 700 * 1000 / 8000);

    ASSERT_TRUE(player.switchStore(b));
    EXPECT_EQ(player.store(), b);
    EXPECT_EQ(player.positionMs(), positionBefore);
    log->played = 2500;
    ASSERT_TRUE(refilledAfterPlaying(*log));
    log->played = 5000;
    ASSERT_TRUE(refilledAfterPlaying(*log));
    ASSERT_GT(int64_t(log->written.size()) / 2, handedBeforeSwitch);
    EXPECT_EQ(log->starts, 1) << "the output was restarted";

    // Frame k of what was handed over is frame 8000 + k of the range: from sound a up to the
    // switch, from sound b after it; none left out, none twice.
    for (int64_t k = 0; k < int64_t(log->written.size()) / 2; ++k) {
        const double offset = k < handedBeforeSwitch ? 0.0 : 500000.0;
        const float expected = float((double(8000 + k) + offset) / 1e6);
        ASSERT_EQ(log->written[std::size_t(2 * k)], expected) << "frame " << k;
        ASSERT_EQ(log->written[std::size_t(2 * k + 1)], -expected) << "frame " << k;
    }
    // A store of another length or shape is no sound of the same recording.
    EXPECT_FALSE(player.switchStore(rampStore(frames - 1, 0)));
    EXPECT_EQ(player.store(), b);
    player.stop();
    EXPECT_FALSE(player.switchStore(a));
}

namespace {

/// A store whose frames must be computed first, as the cleaned sound's: it reads at once only
/// after the test lets it, and counts the reads that would have kept the player waiting.
class StoreStillComputing final : public SampleStore {
public:
    explicit StoreStillComputing(std::shared_ptr<const SampleStore> samples)
        : SampleStore(samples->sampleRate(), samples->channels()), m_samples(std::move(samples)) {
        m_frames = m_samples->frameCount();
    }
    bool append(const float*, int64_t) override { return false; }
    bool finish() override { return true; }
    int64_t read(int64_t first, int64_t frames, float* out) const override {
        if (!ready)
            ++readsThatWait;
        return m_samples->read(first, frames, out);
    }
    bool readsAtOnce(int64_t, int64_t) const override { return ready; }
    void prepare(int64_t first, int64_t) const override { preparedFrom = first; }

    bool ready = false;
    mutable int readsThatWait = 0;
    mutable int64_t preparedFrom = -1;

private:
    std::shared_ptr<const SampleStore> m_samples;
};

} // namespace

TEST(PlayerSwitch, ASoundStillToBeComputedTakesOverOnceReadyAndTheOutputNeverWaitsForIt) {
    auto log = std::make_shared<CapturingOutput::Log>();
    Player player([log] { return std::make_unique<CapturingOutput>(log); });
    const int64_t frames = 8000 * 4;
    const auto a = rampStore(frames, 0);
    const auto b = std::make_shared<StoreStillComputing>(rampStore(frames, 500000));
    player.play(a, 1000, 3000); // frames 8000 to 24000
    log->played = 700;
    ASSERT_TRUE(refilledAfterPlaying(*log));

    // Asked for, not ready: the old sound plays on and the new one is asked to compute the
    // frames ahead of what was handed over.
    ASSERT_TRUE(player.switchStore(b));
    EXPECT_EQ(player.store(), a);
    EXPECT_EQ(player.pendingStore(), b);
    EXPECT_EQ(b->preparedFrom, 8000 + 700 + log->room);
    log->played = 2500;
    ASSERT_TRUE(refilledAfterPlaying(*log));
    EXPECT_EQ(player.store(), a);
    EXPECT_EQ(b->readsThatWait, 0);

    // Ready: it takes over at the next frame handed over.
    b->ready = true;
    const int64_t handedBeforeSwitch = int64_t(log->written.size()) / 2;
    log->played = 5000;
    ASSERT_TRUE(refilledAfterPlaying(*log));
    EXPECT_EQ(player.store(), b);
    EXPECT_EQ(player.pendingStore(), nullptr);
    EXPECT_EQ(log->starts, 1) << "the output was restarted";
    for (int64_t k = 0; k < int64_t(log->written.size()) / 2; ++k) {
        const double offset = k < handedBeforeSwitch ? 0.0 : 500000.0;
        const float expected = float((double(8000 + k) + offset) / 1e6);
        ASSERT_EQ(log->written[std::size_t(2 * k)], expected) << "frame " << k;
    }

    // Switched back while another is still waited for: the one playing stays, nothing waits.
    const auto c = std::make_shared<StoreStillComputing>(rampStore(frames, 0));
    ASSERT_TRUE(player.switchStore(c));
    EXPECT_EQ(player.pendingStore(), c);
    ASSERT_TRUE(player.switchStore(b));
    EXPECT_EQ(player.store(), b);
    EXPECT_EQ(player.pendingStore(), nullptr);
    player.stop();
    EXPECT_EQ(c->readsThatWait, 0);
}
