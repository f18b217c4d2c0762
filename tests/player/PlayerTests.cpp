// The engine's playback through its own interface: ranges, positions, pause, stop and the
// events, on whichever output the test program runs with; and, on the test sound server, what
// actually came out of the null sink.
#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "Fixtures.h"
#include "Player.h"
#include "SampleStore.h"
#include "SoundServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

/// The tracks of the fixture: one second each, each a tone of its own pitch.
constexpr double TrackHz[] = {300, 450, 600, 750, 900};
constexpr int TrackMs = 1000;

struct PlaybackLog {
    QStringList events;
    QElapsedTimer clock;
    qint64 doneAtMs = -1;
    explicit PlaybackLog(ActiveSoundEditor& e) {
        clock.start();
        QObject::connect(&e, &ActiveSoundEditor::PlaybackStarted,
                         [this] { events << QStringLiteral("Started"); });
        QObject::connect(&e, &ActiveSoundEditor::PlaybackPaused,
                         [this] { events << QStringLiteral("Paused"); });
        QObject::connect(&e, &ActiveSoundEditor::PlaybackDone, [this] {
            events << QStringLiteral("Done");
            doneAtMs = clock.elapsed();
        });
        QObject::connect(&e, &ActiveSoundEditor::PlaybackStopped,
                         [this] { events << QStringLiteral("Stopped"); });
    }
};

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        std::vector<Segment> tracks;
        for (double hz : TrackHz)
            tracks.push_back({Segment::Tone, TrackMs, 0.5, hz});
        const QString path = dir.filePath(QStringLiteral("tones.wav"));
        ASSERT_TRUE(writeWav(path, synthesize(tracks, 44100, 2), 44100, 2));
        engine.SetStorageMode(0);
        int loaded = -1;
        QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&](int ok) { loaded = ok; });
        ASSERT_EQ(engine.LoadFromFile(path), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded >= 0; }, 20000));
        ASSERT_EQ(loaded, 1);
        ASSERT_EQ(engine.DurationMs(), 5000);
    }
    bool waitFor(PlaybackLog& log, const QString& event, int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return log.events.contains(event); }, timeoutMs);
    }
    QTemporaryDir dir;
    ActiveSoundEditor engine;
};

} // namespace

TEST(PositionText, IsMinutesSecondsAndHundredthsOfSteadyWidth) {
    ActiveSoundEditor engine;
    const std::pair<int, const char*> cases[] = {
        {0, "00:00.00"},      {9, "00:00.00"},       {5999, "00:05.99"},     {61234, "01:01.23"},
        {599990, "09:59.99"}, {3600000, "60:00.00"}, {6000000, "100:00.00"}, {-1500, "-00:01.50"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(engine.PositionText(ms, 0, 1).toStdString(), text) << ms;
}

TEST(PlaybackDevices, ListTheServersDevicesOrTheSilentOutput) {
    ActiveSoundEditor engine;
    const int n = engine.GetPlaybackDeviceCount();
    ASSERT_GE(n, 1);
    if (soundServer()) {
        bool found = false;
        for (int i = 0; i < n; ++i)
            found = found || engine.GetPlaybackDeviceName(i).contains(QStringLiteral("Null"));
        EXPECT_TRUE(found) << engine.GetPlaybackDeviceName(0).toStdString();
    } else {
        EXPECT_EQ(n, 1);
        EXPECT_EQ(engine.GetPlaybackDeviceName(0),
                  QStringLiteral("Silent output (no sound device)"));
    }
    EXPECT_EQ(engine.SetPlaybackDevice(n), ErrNoDevice);
    EXPECT_EQ(engine.SetPlaybackDevice(n - 1), 0);
    EXPECT_EQ(engine.GetPlaybackDevice(), n - 1);
}

TEST_F(PlaybackTest, EmptyRangePlaysNothingAndReportsDone) {
    PlaybackLog log(engine);
    for (auto [start, end] : {std::pair{0, 0}, {3000, 3000}, {4000, 2000}, {6000, 7000}}) {
        log.events.clear();
        EXPECT_EQ(engine.PlayRange(start, end), 0);
        EXPECT_EQ(engine.PlaybackState(), 0);
        EXPECT_TRUE(waitFor(log, QStringLiteral("Done")));
        QTest::qWait(20);
        EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")}) << start << "-" << end;
        EXPECT_EQ(engine.PlaybackPositionMs(), 0);
    }
}

TEST_F(PlaybackTest, NoSoundNoPlayback) {
    engine.ClearSound();
    PlaybackLog log(engine);
    EXPECT_EQ(engine.PlayRange(0, 1000), ErrNoSound);
    EXPECT_EQ(engine.StartPlayback(), ErrNoSound);
    QTest::qWait(30);
    EXPECT_TRUE(log.events.isEmpty());
}

// The position follows the clock from the moment the range starts to be heard, and the range
// is done when its last frame has been heard, not before.
TEST_F(PlaybackTest, RangePositionFollowsTheClockAndEndsAtTheRangesEnd) {
    PlaybackLog log(engine);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(engine.PlayRange(2000, 2600), 0);
    EXPECT_EQ(engine.PlaybackState(), 1);
    qint64 firstHeardMs = -1;
    std::vector<int> driftsMs;
    int lastPosition = 0;
    while (!log.events.contains(QStringLiteral("Done")) && clock.elapsed() < 5000) {
        QTest::qWait(5);
        const qint64 before = clock.elapsed();
        const int p = engine.PlaybackPositionMs();
        // A busy machine may stop this thread between the two readings; such a pair says
        // nothing of the position.
        const bool readTogether = clock.elapsed() - before <= 2;
        if (p == 0)
            continue;
        EXPECT_GE(p, lastPosition);
        EXPECT_LE(p, 2600);
        lastPosition = p;
        // The view's playback cursor follows, a moment behind at most.
        EXPECT_NEAR(engine.waveformView().playbackMs(), p, 100);
        // The position leaves the range's start between the last reading and this one.
        if (firstHeardMs < 0 && p > 2000 && readTogether)
            firstHeardMs = before;
        // Once under way, position and clock go on together.
        if (firstHeardMs >= 0 && readTogether && before - firstHeardMs > 50 && p < 2590)
            driftsMs.push_back(int(std::abs((p - 2000) - (before - firstHeardMs))));
    }
    ASSERT_TRUE(log.events.contains(QStringLiteral("Done")));
    EXPECT_EQ(log.events.first(), QStringLiteral("Started"));
    EXPECT_EQ(engine.waveformView().playbackMs(), -1) << "the view's playback cursor is gone";
    EXPECT_GE(lastPosition, 2580);
    // Nine readings in ten within 20 ms of the clock: a position that runs at the wrong rate
    // or jumps fails that; the odd late reading of a busy sound server does not. The test
    // server's null sink keeps time by a timer of its own, which was seen to start up to
    // 20 ms late on a quiet machine: its share is allowed on top.
    ASSERT_GE(driftsMs.size(), 20u);
    std::sort(driftsMs.begin(), driftsMs.end());
    const int typicalDriftMs = driftsMs[driftsMs.size() * 9 / 10];
    const bool onTestServer = soundServer() != nullptr;
    EXPECT_LE(typicalDriftMs, onTestServer ? 30 : 20);
    EXPECT_LE(driftsMs.back(), 60);
    std::cout << "[ measured ] position starts moving " << firstHeardMs
              << " ms after PlayRange; position drift " << typicalDriftMs
              << " ms (nine in ten), worst " << driftsMs.back() << " ms; done after "
              << log.doneAtMs << " ms\n";
    EXPECT_GE(log.doneAtMs, 600);
    EXPECT_EQ(engine.PlaybackPositionMs(), 0);
    EXPECT_EQ(engine.PlaybackState(), 0);
}

TEST_F(PlaybackTest, PauseHoldsThePositionAndResumeGoesOnFromIt) {
    PlaybackLog log(engine);
    ASSERT_EQ(engine.PlayRange(1000, 1500), 0);
    QTest::qWait(200);
    engine.PausePlayback();
    const int paused = engine.PlaybackPositionMs();
    EXPECT_GT(paused, 1050);
    EXPECT_LT(paused, 1450);
    EXPECT_EQ(engine.PlaybackState(), 2);
    QTest::qWait(300);
    EXPECT_EQ(engine.PlaybackPositionMs(), paused);
    engine.PausePlayback(); // paused already: nothing
    QElapsedTimer clock;
    clock.start();
    engine.ResumePlayback();
    ASSERT_TRUE(waitFor(log, QStringLiteral("Done")));
    // The rest of the range took as long as it lasts.
    EXPECT_GE(clock.elapsed(), 1500 - paused - 20);
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("Started"), QStringLiteral("Paused"),
                                       QStringLiteral("Started"), QStringLiteral("Done")}));
}

TEST_F(PlaybackTest, StopAndANewStartReportTheStop) {
    PlaybackLog log(engine);
    engine.StopPlayback(); // nothing plays: no event
    ASSERT_EQ(engine.PlayRange(0, 4000), 0);
    QTest::qWait(100);
    ASSERT_EQ(engine.PlayRange(3000, 3200), 0); // replaces the first range
    ASSERT_TRUE(waitFor(log, QStringLiteral("Done")));
    engine.PlayRange(0, 4000);
    QTest::qWait(50);
    engine.PausePlayback();
    engine.StopPlayback();
    EXPECT_EQ(engine.PlaybackPositionMs(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.size() >= 7; }, 1000));
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("Started"), QStringLiteral("Stopped"),
                                       QStringLiteral("Started"), QStringLiteral("Done"),
                                       QStringLiteral("Started"), QStringLiteral("Paused"),
                                       QStringLiteral("Stopped")}));
}

TEST_F(PlaybackTest, StartPlaybackGoesFromTheSelectionOrTheCursorToTheEnd) {
    PlaybackLog log(engine);
    engine.waveformView().setCursorMs(4700);
    ASSERT_EQ(engine.StartPlayback(), 0);
    QTest::qWait(60);
    EXPECT_GE(engine.PlaybackPositionMs(), 4700);
    ASSERT_TRUE(waitFor(log, QStringLiteral("Done"), 3000));
    engine.waveformView().SetSelection(true, 4800, 4900);
    log.events.clear();
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(engine.StartPlayback(), 0);
    EXPECT_LT(engine.PlaybackPositionMs(), 4850);
    ASSERT_TRUE(waitFor(log, QStringLiteral("Done"), 3000));
    EXPECT_GE(clock.elapsed(), 190); // to the end of the sound, not of the selection
}

// What the null sink played: the tone of the third track, for as long as the range lasts.
TEST_F(PlaybackTest, TheRangesToneComesOutForTheRangesLength) {
    if (!soundServer())
        GTEST_SKIP() << "runs on the test sound server only";
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    PlaybackLog log(engine);
    ASSERT_EQ(engine.PlayRange(2101, 2700), 0);
    ASSERT_TRUE(waitFor(log, QStringLiteral("Done")));
    QTest::qWait(300);
    log.events.clear();
    const std::vector<int16_t> first = recorder.stop();
    const HeardStretch heard = findHeardStretch(first, MonitorRecorder::Rate, 0.05);
    ASSERT_TRUE(heard.found);
    std::cout << "[ measured ] heard " << heard.lengthMs << " ms at " << heard.frequencyHz
              << " Hz\n";
    EXPECT_NEAR(heard.lengthMs, 600, 10);
    EXPECT_NEAR(heard.frequencyHz, TrackHz[2], 10);

    // A second range, of the last track.
    MonitorRecorder again;
    ASSERT_TRUE(again.start());
    ASSERT_EQ(engine.PlayRange(4000, 4250), 0);
    ASSERT_TRUE(waitFor(log, QStringLiteral("Done")));
    const HeardStretch last = findHeardStretch(again.stop(), MonitorRecorder::Rate, 0.05);
    ASSERT_TRUE(last.found);
    EXPECT_NEAR(last.lengthMs, 250, 10);
    EXPECT_NEAR(last.frequencyHz, TrackHz[4], 10);
}

namespace {
/// An output whose device goes away after its first 100 ms of sound.
class VanishingOutput final : public AudioOutput {
public:
    bool start(int rate, int) override {
        m_rate = rate;
        m_clock.start();
        return true;
    }
    int64_t framesFree() override { return failed() ? 0 : m_rate / 10; }
    int64_t write(const float*, int64_t count) override { return failed() ? 0 : count; }
    int64_t framesPlayed() override {
        return std::min<int64_t>(m_clock.elapsed(), 100) * m_rate / 1000;
    }
    void stop() override {}
    bool failed() override { return m_clock.elapsed() > 100; }

private:
    QElapsedTimer m_clock;
    int m_rate = 0;
};
} // namespace

// A device that goes away in the middle of a range: the range goes on, silently, and ends.
TEST(Player, GoesOnSilentlyWhenTheDeviceGoesAway) {
    std::shared_ptr<SampleStore> store = makeMemoryStore(8000, 1);
    std::vector<float> frames(8000, 0.25f);
    store->append(frames.data(), 8000);
    store->finish();
    Player player([] { return std::make_unique<VanishingOutput>(); });
    bool done = false;
    QObject::connect(&player, &Player::done, [&] { done = true; });
    QElapsedTimer clock;
    clock.start();
    player.play(store, 200, 600);
    EXPECT_FALSE(player.silent());
    QTest::qWait(250);
    EXPECT_TRUE(player.silent());
    EXPECT_GT(player.positionMs(), 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_NEAR(double(clock.elapsed()), 400, 60);
}
