// The engine's load and detection through its own interface: the events, their order, what
// the program reads after them, and cancelling.

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "Fixtures.h"
#include "LoadedSound.h"
#include "SampleStore.h"

#include "../support/PipeFeeder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace wavelot;
using namespace fixtures;

namespace {

/// Every event of the engine in arrival order, with DurationMs as it read at that moment.
struct EventLog {
    struct Event {
        QString name;
        int value;
        int durationMs;
    };
    std::vector<Event> events;

    explicit EventLog(ActiveSoundEditor& e) : engine(e) {
        auto add = [this](const char* n, int v = 0) {
            events.push_back({QString::fromLatin1(n), v, engine.DurationMs()});
        };
        QObject::connect(&e, &ActiveSoundEditor::LoadingStarted, [add] { add("LoadingStarted"); });
        QObject::connect(&e, &ActiveSoundEditor::LoadingPercent,
                         [add](int p) { add("LoadingPercent", p); });
        QObject::connect(&e, &ActiveSoundEditor::LoadingDone,
                         [add](int s) { add("LoadingDone", s); });
        QObject::connect(&e, &ActiveSoundEditor::WaveAnalysisStarted,
                         [add] { add("WaveAnalysisStarted"); });
        QObject::connect(&e, &ActiveSoundEditor::WaveAnalysisPercent,
                         [add](int p) { add("WaveAnalysisPercent", p); });
        QObject::connect(&e, &ActiveSoundEditor::WaveAnalysisDone,
                         [add] { add("WaveAnalysisDone"); });
        QObject::connect(&e, &ActiveSoundEditor::SilenceDetectionDone,
                         [add] { add("SilenceDetectionDone"); });
    }
    int count(const char* n) const {
        return int(std::count_if(events.begin(), events.end(),
                                 [n](const Event& ev) { return ev.name == QLatin1String(n); }));
    }
    int indexOf(const char* n) const {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].name == QLatin1String(n))
                return int(i);
        return -1;
    }
    bool has(const char* n) const { return indexOf(n) >= 0; }

    ActiveSoundEditor& engine;
};

/// Lets queued events arrive for a while, so that a stray late event would show.
void settle(int ms = 300) {
    waitFor([] { return false; }, ms);
}

class EngineLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        if (!haveFfmpegTools() || !haveEncoder("flac"))
            return;
        // tone 0-1 s, silence 1-3 s, tone 3-4 s, silence 4-4.6 s, tone 4.6-5 s
        ToneLayout layout;
        layout.durationMs = 5000;
        layout.loud = {{0, 1000}, {3000, 4000}, {4600, 5000}};
        writeFloatRaw(s_dir->filePath("gaps.f32"), makeTones(layout));
        encodeFloat(s_dir->filePath("gaps.f32"), 44100, 2, s_dir->filePath("gaps.flac"), {});
        // Ten minutes, so that a load is surely still running when it is interrupted.
        ToneLayout longLayout;
        longLayout.durationMs = 600000;
        longLayout.loud = {{0, 600000}};
        writeFloatRaw(s_dir->filePath("long.f32"), makeTones(longLayout));
        encodeFloat(s_dir->filePath("long.f32"), 44100, 2, s_dir->filePath("long.flac"), {});
        QFile::remove(s_dir->filePath("long.f32"));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!haveFfmpegTools() || !haveEncoder("flac"))
            GTEST_SKIP() << "the ffmpeg tool with the flac encoder is needed for the test files";
    }
    static QString file(const char* name) { return s_dir->filePath(QString::fromUtf8(name)); }

    static QTemporaryDir* s_dir;
};
QTemporaryDir* EngineLoadTest::s_dir = nullptr;

TEST_F(EngineLoadTest, DetectionAskedBeforeLoadingDoneFindsTheGapsOfTheNewSound) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ActiveSoundEditor engine;
        engine.SetStorageMode(mode);
        EventLog log(engine);
        ASSERT_EQ(engine.LoadFromFile(file("gaps.flac")), 0);
        EXPECT_EQ(engine.DurationMs(), 0); // nothing is there until the decode is done
        // Asked at once, before LoadingDone, as the program's load step does.
        ASSERT_EQ(engine.DetectSilence(300, 500, 1), 0);
        ASSERT_TRUE(waitFor([&] { return log.has("SilenceDetectionDone"); }));
        settle(100);

        const std::vector<QString> order = {"LoadingStarted",      "WaveAnalysisStarted",
                                            "WaveAnalysisPercent", "WaveAnalysisDone",
                                            "LoadingDone",         "SilenceDetectionDone"};
        int last = -1;
        for (const QString& n : order) {
            const int at = log.indexOf(n.toLatin1().constData());
            EXPECT_GT(at, last) << n.toStdString();
            last = at;
        }
        EXPECT_EQ(log.count("LoadingDone"), 1);
        EXPECT_EQ(log.count("SilenceDetectionDone"), 1);
        EXPECT_EQ(log.events[size_t(log.indexOf("LoadingDone"))].value, 1);
        EXPECT_EQ(log.events.front().name, QStringLiteral("LoadingStarted"));
        EXPECT_EQ(log.events.front().durationMs, 0);
        // Percentages only when they change, rising, all before the analysis events.
        int previous = 0;
        for (const auto& ev : log.events) {
            if (ev.name != QLatin1String("LoadingPercent"))
                continue;
            EXPECT_GT(ev.value, previous);
            EXPECT_LE(ev.value, 100);
            previous = ev.value;
        }
        // The whole sound is in place when the analysis starts.
        EXPECT_EQ(log.events[size_t(log.indexOf("WaveAnalysisStarted"))].durationMs, 5000);
        EXPECT_EQ(engine.DurationMs(), 5000);
        EXPECT_EQ(engine.waveformView().durationMs(), 5000);
        EXPECT_TRUE(engine.waveformView().summary() != nullptr);

        ASSERT_EQ(engine.GetSilencePortionCount(), 2);
        const std::pair<int, int> want[2] = {{1000, 3000}, {4000, 4600}};
        for (int i = 0; i < 2; ++i) {
            int start = -1, end = -1;
            ASSERT_TRUE(engine.GetSilencePortion(i, start, end));
            EXPECT_NEAR(start, want[i].first, 2);
            EXPECT_NEAR(end, want[i].second, 2);
        }
        int s = 7, e = 7;
        EXPECT_FALSE(engine.GetSilencePortion(2, s, e));
        EXPECT_FALSE(engine.GetSilencePortion(-1, s, e));
        EXPECT_EQ(s, 7);

        // A second detection with other rules works on the loaded sound.
        ASSERT_EQ(engine.DetectSilence(300, 1500, 1), 0);
        ASSERT_TRUE(waitFor([&] { return log.count("SilenceDetectionDone") == 2; }));
        EXPECT_EQ(engine.GetSilencePortionCount(), 1);
    }
}

TEST_F(EngineLoadTest, BothStorageModesHoldTheSameSamples) {
    std::shared_ptr<const LoadedSound> sounds[2];
    for (int mode : {0, 1}) {
        ActiveSoundEditor engine;
        engine.SetStorageMode(mode);
        EXPECT_EQ(engine.GetStorageMode(), mode);
        EventLog log(engine);
        ASSERT_EQ(engine.LoadFromFile(file("gaps.flac")), 0);
        ASSERT_TRUE(waitFor([&] { return log.has("LoadingDone"); }));
        sounds[mode] = engine.loadedSound();
        ASSERT_TRUE(sounds[mode]);
        // ClearSound lets the engine go of the sound; a holder still reads it.
        engine.ClearSound();
        EXPECT_EQ(engine.DurationMs(), 0);
        EXPECT_FALSE(engine.loadedSound());
    }
    const SampleStore& a = *sounds[0]->store;
    const SampleStore& b = *sounds[1]->store;
    ASSERT_EQ(a.frameCount(), 5 * 44100);
    ASSERT_EQ(b.frameCount(), a.frameCount());
    EXPECT_EQ(b.sampleRate(), 44100);
    EXPECT_EQ(b.channels(), 2);
    std::vector<float> va(size_t(a.frameCount()) * 2), vb(va.size());
    ASSERT_EQ(a.read(0, a.frameCount(), va.data()), a.frameCount());
    ASSERT_EQ(b.read(0, b.frameCount(), vb.data()), b.frameCount());
    EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(float)), 0);
    // The samples are the tones written: compare with the raw source.
    QFile raw(file("gaps.f32"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray src = raw.readAll();
    ASSERT_EQ(size_t(src.size()), va.size() * sizeof(float));
    float worst = 0;
    const auto* s = reinterpret_cast<const float*>(src.constData());
    for (size_t i = 0; i < va.size(); ++i)
        worst = std::max(worst, std::fabs(va[i] - s[i]));
    EXPECT_LE(worst, 1.0f / 32768); // FLAC kept the 16-bit rounding of the float source
}

/// Reads a whole file.
std::vector<char> fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return std::vector<char>(all.begin(), all.end());
}

TEST_F(EngineLoadTest, RefusedFilesEndInLoadingDoneWithTheReasonAndNoDetection) {
    const QByteArray text = QByteArray("This is a text file, not a sound.\n").repeated(40);
    writeBytes(file("renamed text.flac"), text.constData(), size_t(text.size()));
    writeBytes(file("renamed text.mp3"), text.constData(), size_t(text.size()));
    writeBytes(file("empty.wav"), "", 0);
    struct Case {
        const char* name;
        int code;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"no such file.flac", ErrFileNotFound, "There is no file by this name."},
        {"renamed text.flac", ErrNotAudio, "This file is not a sound file."},
        {"renamed text.mp3", ErrNotAudio, "This file is not a sound file."},
        {"empty.wav", ErrFileEmpty, "The file is empty."},
    };
    // A Windows Media file cut off inside its header: the demuxer answers a bare -1, which is
    // AVERROR(EPERM), for a file that is damaged, not locked.
    if (haveEncoder("wmav2") &&
        runFfmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "wmav2", file("whole.wma")})) {
        std::vector<char> wma = fileBytes(file("whole.wma"));
        wma.resize(300);
        writeBytes(file("cut.wma"), wma.data(), wma.size());
        cases.push_back({"cut.wma", ErrFileDamaged, "The file is damaged and cannot be read."});
    }
    ActiveSoundEditor engine;
    EventLog log(engine);
    EXPECT_EQ(engine.DetectSilence(300, 500, 1), ErrNoSound);
    EXPECT_EQ(engine.LoadFromFile(QString()), ErrFileNotFound);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        // Accepted at once: the file is opened and probed on the worker.
        ASSERT_EQ(engine.LoadFromFile(file(c.name)), 0);
        EXPECT_TRUE(engine.IsBusy());
        ASSERT_EQ(engine.DetectSilence(300, 500, 1), 0);
        ASSERT_TRUE(waitFor([&] { return log.has("LoadingDone"); }));
        settle(100);
        ASSERT_EQ(log.events.size(), 2u);
        EXPECT_EQ(log.events[0].name, QStringLiteral("LoadingStarted"));
        EXPECT_EQ(log.events[1].value, 0);
        EXPECT_EQ(engine.LastErrorCode(), c.code);
        EXPECT_TRUE(isFileRefusal(c.code));
        EXPECT_EQ(errorReason(c.code), QString::fromUtf8(c.reason));
        EXPECT_FALSE(engine.IsBusy());
        EXPECT_EQ(engine.DetectSilence(300, 500, 1), ErrNoSound);
    }
}

TEST_F(EngineLoadTest, LoadThatProducesNothingReportsFailureAndNoDetection) {
    const unsigned char emptyWav[] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                      'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                      2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                      0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    ASSERT_TRUE(writeBytes(file("nodata.wav"), emptyWav, sizeof emptyWav));
    ActiveSoundEditor engine;
    EventLog log(engine);
    // The user-interface thread is held up, so that the failure and anything the detection
    // would send arrive in one batch.
    ASSERT_EQ(engine.LoadFromFile(file("nodata.wav")), 0);
    ASSERT_EQ(engine.DetectSilence(300, 500, 1), 0);
    QThread::msleep(300);
    ASSERT_TRUE(waitFor([&] { return log.has("LoadingDone"); }));
    settle(200);
    const int done = log.indexOf("LoadingDone");
    EXPECT_EQ(log.events[size_t(done)].value, 0);
    EXPECT_FALSE(log.has("WaveAnalysisDone"));
    EXPECT_FALSE(log.has("SilenceDetectionDone"));
    EXPECT_EQ(engine.DurationMs(), 0);
    EXPECT_EQ(engine.GetSilencePortionCount(), 0);
    EXPECT_EQ(engine.LastErrorCode(), ErrDecodeFailed);
    EXPECT_FALSE(isFileRefusal(ErrDecodeFailed));
    EXPECT_FALSE(engine.IsBusy());
}

// --- a slow source: a named pipe fed by a thread ---

TEST_F(EngineLoadTest, FileFedThroughAPipeLoadsLikeTheFile) {
    ActiveSoundEditor fromFile;
    EventLog fileLog(fromFile);
    ASSERT_EQ(fromFile.LoadFromFile(file("gaps.flac")), 0);
    ASSERT_EQ(fromFile.DetectSilence(300, 500, 1), 0);
    ASSERT_TRUE(waitFor([&] { return fileLog.has("SilenceDetectionDone"); }));

    wavelot::testing::PipeFeeder feeder(QFile::encodeName(file("piped.flac")).toStdString(),
                                        fileBytes(file("gaps.flac")));
    ASSERT_TRUE(feeder.made());
    // Small pieces with pauses: the reader often finds the pipe empty.
    feeder.start(0, 4096, std::chrono::microseconds(300));
    feeder.release();
    ActiveSoundEditor fromPipe;
    EventLog pipeLog(fromPipe);
    ASSERT_EQ(fromPipe.LoadFromFile(file("piped.flac")), 0);
    ASSERT_EQ(fromPipe.DetectSilence(300, 500, 1), 0);
    ASSERT_TRUE(waitFor([&] { return pipeLog.has("SilenceDetectionDone"); }));
    EXPECT_EQ(pipeLog.events[size_t(pipeLog.indexOf("LoadingDone"))].value, 1);
    EXPECT_FALSE(feeder.brokenOff());

    const SampleStore& a = *fromFile.loadedSound()->store;
    const SampleStore& b = *fromPipe.loadedSound()->store;
    ASSERT_EQ(b.frameCount(), a.frameCount());
    std::vector<float> va(size_t(a.frameCount()) * 2), vb(va.size());
    ASSERT_EQ(a.read(0, a.frameCount(), va.data()), a.frameCount());
    ASSERT_EQ(b.read(0, b.frameCount(), vb.data()), b.frameCount());
    EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(float)), 0);
    ASSERT_EQ(fromPipe.GetSilencePortionCount(), fromFile.GetSilencePortionCount());
}

TEST_F(EngineLoadTest, ClearSoundNeverWaitsForTheWorker) {
    ActiveSoundEditor engine;
    EventLog log(engine);
    // A pipe nobody writes to: the load waits for its first bytes.
    {
        const QString silentPipe = file("nobody writes.flac");
        ASSERT_EQ(::mkfifo(QFile::encodeName(silentPipe).constData(), 0600), 0);
        ASSERT_EQ(engine.LoadFromFile(silentPipe), 0);
        ASSERT_TRUE(waitFor([&] { return log.has("LoadingStarted"); }));
        EXPECT_TRUE(engine.IsBusy());
        engine.ClearSound();
        EXPECT_FALSE(engine.IsBusy());
        QFile::remove(silentPipe);
    }
    // A pipe whose writer stalls: the worker sits in a read that only more bytes can end, and
    // ClearSound returns all the same (were it to wait, the test would hang here).
    wavelot::testing::PipeFeeder feeder(QFile::encodeName(file("stalled.flac")).toStdString(),
                                        fileBytes(file("long.flac")));
    ASSERT_TRUE(feeder.made());
    feeder.start(256 * 1024);
    ASSERT_EQ(engine.LoadFromFile(file("stalled.flac")), 0);
    ASSERT_EQ(engine.DetectSilence(300, 500, 1), 0);
    // A pipe has no length to count percentages against: wait for the stall itself.
    ASSERT_TRUE(waitFor([&] { return log.has("LoadingStarted") && feeder.holding(); }));
    settle(100);
    EXPECT_FALSE(log.has("LoadingDone"));
    engine.ClearSound();
    EXPECT_FALSE(engine.IsBusy());
    EXPECT_EQ(engine.DurationMs(), 0);
    EXPECT_FALSE(engine.loadedSound());

    // The stopped job gives up inside its read, while the writer still stalls: the next load
    // runs at once.
    log.events.clear();
    ASSERT_EQ(engine.LoadFromFile(file("gaps.flac")), 0);
    ASSERT_EQ(engine.DetectSilence(300, 500, 1), 0);
    ASSERT_TRUE(waitFor([&] { return log.has("SilenceDetectionDone"); }));
    settle(100);
    EXPECT_EQ(log.count("LoadingDone"), 1);
    EXPECT_EQ(engine.DurationMs(), 5000);
    EXPECT_EQ(engine.GetSilencePortionCount(), 2);
    EXPECT_TRUE(feeder.holding());
    feeder.release();
    EXPECT_LT(feeder.written(), fileBytes(file("long.flac")).size());
}

TEST_F(EngineLoadTest, DestroyingTheEngineDuringAStalledPipeLoadDoesNotHang) {
    wavelot::testing::PipeFeeder feeder(QFile::encodeName(file("stalled2.flac")).toStdString(),
                                        fileBytes(file("long.flac")));
    ASSERT_TRUE(feeder.made());
    feeder.start(256 * 1024);
    {
        ActiveSoundEditor engine;
        EventLog log(engine);
        ASSERT_EQ(engine.LoadFromFile(file("stalled2.flac")), 0);
        ASSERT_TRUE(waitFor([&] { return log.has("LoadingStarted") && feeder.holding(); }));
        settle(100);
    } // the worker is joined here: it must leave its read without more bytes
    EXPECT_TRUE(feeder.holding());
}

TEST_F(EngineLoadTest, NonAsciiNameWithSpacesLoads) {
    const QString name = QString::fromUtf8("Seite Ä – 試験 Øre.flac");
    ASSERT_TRUE(QFile::copy(file("gaps.flac"), s_dir->filePath(name)));
    ActiveSoundEditor engine;
    EventLog log(engine);
    ASSERT_EQ(engine.LoadFromFile(s_dir->filePath(name)), 0);
    ASSERT_TRUE(waitFor([&] { return log.has("LoadingDone"); }));
    EXPECT_EQ(engine.DurationMs(), 5000);
    EXPECT_EQ(engine.loadedSound()->path, s_dir->filePath(name));
}

// --- interruptions: nothing of an abandoned load arrives afterwards ---

TEST_F(EngineLoadTest, ClearSoundDuringLoadStopsItsEvents) {
    ActiveSoundEditor engine;
    EventLog log(engine);
    ASSERT_EQ(engine.LoadFromFile(file("long.flac")), 0);
    ASSERT_EQ(engine.DetectSilence(300, 500, 1), 0);
    ASSERT_TRUE(waitFor([&] { return log.has("LoadingPercent"); }));
    ASSERT_FALSE(log.has("LoadingDone")) << "the load ended before it could be interrupted";
    engine.ClearSound();
    const size_t seen = log.events.size();
    settle(500);
    EXPECT_EQ(log.events.size(), seen);
    EXPECT_EQ(engine.DurationMs(), 0);
    EXPECT_EQ(engine.DetectSilence(300, 500, 1), ErrNoSound);

    // Cleared at once after the request, before the worker even started.
    ASSERT_EQ(engine.LoadFromFile(file("long.flac")), 0);
    engine.ClearSound();
    settle(300);
    EXPECT_EQ(log.events.size(), seen);
}

TEST_F(EngineLoadTest, EventsAlreadyQueuedByAnAbandonedLoadNeverArrive) {
    // How long this machine's worker takes to report a load's progress (a sanitizer or a busy
    // machine may take many times the usual): the hold-up below lasts three times as long.
    int holdMs = 300;
    {
        ActiveSoundEditor probe;
        EventLog probeLog(probe);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(probe.LoadFromFile(file("long.flac")), 0);
        ASSERT_TRUE(waitFor([&] { return probeLog.has("LoadingPercent"); }));
        holdMs = std::max<int>(holdMs, int(3 * clock.elapsed()));
        probe.ClearSound();
    }
    ActiveSoundEditor engine;
    EventLog log(engine);
    // The user-interface thread is held up while the worker queues its first events.
    ASSERT_EQ(engine.LoadFromFile(file("long.flac")), 0);
    QThread::msleep(holdMs);
    engine.ClearSound();
    settle(300);
    EXPECT_TRUE(log.events.empty());

    // The same wait without the clear: those events do arrive, so the wait above queued some.
    ASSERT_EQ(engine.LoadFromFile(file("long.flac")), 0);
    QThread::msleep(holdMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.has("LoadingStarted"));
    EXPECT_TRUE(log.has("LoadingPercent"));
}

TEST_F(EngineLoadTest, NewLoadDuringLoadReportsOnlyTheNewSound) {
    ActiveSoundEditor engine;
    EventLog log(engine);
    ASSERT_EQ(engine.LoadFromFile(file("long.flac")), 0);
    ASSERT_TRUE(waitFor([&] { return log.has("LoadingPercent"); }));
    const size_t before = log.events.size();
    ASSERT_EQ(engine.LoadFromFile(file("gaps.flac")), 0);
    ASSERT_EQ(engine.DetectSilence(300, 500, 1), 0);
    ASSERT_TRUE(waitFor([&] { return log.has("SilenceDetectionDone"); }));
    settle(200);
    EXPECT_EQ(log.count("LoadingDone"), 1);
    EXPECT_EQ(log.events[before].name, QStringLiteral("LoadingStarted"));
    EXPECT_EQ(engine.DurationMs(), 5000);
    EXPECT_EQ(engine.GetSilencePortionCount(), 2);
}

TEST_F(EngineLoadTest, ClearSoundFromAnAnalysisHandlerStopsTheRest) {
    ActiveSoundEditor engine;
    EventLog log(engine);
    QObject::connect(&engine, &ActiveSoundEditor::WaveAnalysisStarted, &engine,
                     [&engine] { engine.ClearSound(); });
    ASSERT_EQ(engine.LoadFromFile(file("gaps.flac")), 0);
    ASSERT_EQ(engine.DetectSilence(300, 500, 1), 0);
    ASSERT_TRUE(waitFor([&] { return log.has("WaveAnalysisStarted"); }));
    settle(300);
    EXPECT_FALSE(log.has("WaveAnalysisDone"));
    EXPECT_FALSE(log.has("LoadingDone"));
    EXPECT_FALSE(log.has("SilenceDetectionDone"));
    EXPECT_EQ(engine.DurationMs(), 0);
}

TEST_F(EngineLoadTest, DestroyingTheEngineDuringLoadNeitherHangsNorCrashes) {
    for (int mode : {0, 1}) {
        auto engine = std::make_unique<ActiveSoundEditor>();
        engine->SetStorageMode(mode);
        bool started = false;
        QObject::connect(engine.get(), &ActiveSoundEditor::LoadingPercent,
                         [&started] { started = true; });
        ASSERT_EQ(engine->LoadFromFile(file("long.flac")), 0);
        ASSERT_EQ(engine->DetectSilence(300, 500, 1), 0);
        ASSERT_TRUE(waitFor([&] { return started; }));
        engine.reset();
        settle(100); // anything still queued for the engine went with it
    }
}

} // namespace
