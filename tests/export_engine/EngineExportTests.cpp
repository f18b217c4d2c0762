// ExportRange through the engine: its events and their order, the event loop that keeps
// timers running while it works, cancelling, and the codes it answers.

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "ExportFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wavelot;
using namespace exportfx;

namespace {

// Handles pending events over and over until the condition holds or the time is up. The condition
// is read once more at the end, so one that comes true during the last pass still counts. A
// timeout only returns false; the caller has to assert on it.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Puts the three signals into one list, so a test can check the order between them and not just
// that each one came. ExportStarted carries no number and is stored with 0.
struct ExportLog {
    std::vector<std::pair<QString, int>> events;
    explicit ExportLog(ActiveSoundEditor& e) {
        QObject::connect(&e, &ActiveSoundEditor::ExportStarted, [this] {
            events.push_back({QStringLiteral("started"), 0});
        });
        QObject::connect(&e, &ActiveSoundEditor::ExportPercent, [this](int p) {
            events.push_back({QStringLiteral("percent"), p});
        });
        QObject::connect(&e, &ActiveSoundEditor::ExportDone, [this](int c) {
            events.push_back({QStringLiteral("done"), c});
        });
    }
};

class EngineExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 4 s of stereo tone, loaded as the program loads a recording.
        source = dir.filePath(QStringLiteral("side.wav"));
        ASSERT_TRUE(writeWav16(source, makeSamples(44100, 2, 44100 * 4), 44100, 2));
        bool loaded = false;
        // Connected before the load begins, so the signal is caught however early it comes. The 0
        // from LoadFromFile alone is not taken as the end of loading; the wait below is for this
        // flag.
        QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&](int) { loaded = true; });
        ASSERT_EQ(engine.LoadFromFile(source), 0);
        ASSERT_TRUE(waitFor([&] { return loaded; }));
        // 44100 * 4 frames at 44100 Hz are 4000 ms. The ranges in the tests rest on this length: 0
        // to 4000 is the whole sound, and 5000 to 6000 lies past its end.
        ASSERT_EQ(engine.DurationMs(), 4000);
    }
    // Declared before the engine, so it is destroyed after it: the folder is removed only once the
    // engine is gone.
    QTemporaryDir dir;
    QString source;
    ActiveSoundEditor engine;
};

TEST_F(EngineExportTest, EventsArriveInOrderAndTheFileIsCompleteOnReturn) {
    ExportLog log(engine);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    // MP3 at 48000 Hz takes long enough for a timer to fire meanwhile.
    engine.encoderSettings().SetOutputFormat(FormatMp3);
    engine.encoderSettings().Mp3Settings().SetProperty(1, 1);
    engine.encoderSettings().Mp3Settings().SetProperty(3, 128000);
    const QString path = dir.filePath(QStringLiteral("one.mp3"));
    const int r = engine.ExportRange(48000, 2, 0, 0, 4000, path);
    // Copied straight after the return, so it counts only the ticks that fired while ExportRange
    // was still running.
    const int ticksDuring = ticks;
    ASSERT_EQ(r, 0);
    EXPECT_EQ(engine.LastErrorCode(), 0);
    // 4 s at 128,000 bit/s come to about 64,000 bytes, so 40,000 leaves room for variation and
    // still catches a file cut short.
    EXPECT_GT(QFileInfo(path).size(), 40000);
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events.front().first, QStringLiteral("started"));
    EXPECT_EQ(log.events.back(), std::make_pair(QStringLiteral("done"), 0));
    int last = -1;
    // Leaves out the first and last events, checked above. Starting from -1 lets the first percent
    // be 0, and the strict comparison fails on a repeated or falling value.
    for (size_t i = 1; i + 1 < log.events.size(); ++i) {
        EXPECT_EQ(log.events[i].first, QStringLiteral("percent"));
        EXPECT_GT(log.events[i].second, last);
        last = log.events[i].second;
    }
    EXPECT_EQ(last, 100);
    EXPECT_GT(ticksDuring, 0) << "timers stood still during the export";
    if (haveTools()) {
        EXPECT_EQ(firstStream(probe(path)).value(QStringLiteral("sample_rate")).toString(),
                  QStringLiteral("48000"));
    }
}

TEST_F(EngineExportTest, FailuresArriveAsExportDoneWithTheirCode) {
    struct Case {
        int start, end;
        QString path;
        int code;
    };
    // In turn: an empty range, a range that starts after the sound's 4000 ms, a folder that does
    // not exist, and the loaded recording itself as the target.
    for (const Case& c :
         {Case{500, 500, dir.filePath(QStringLiteral("a.wav")), ErrInvalidRange},
          Case{5000, 6000, dir.filePath(QStringLiteral("b.wav")), ErrInvalidRange},
          Case{0, 1000, dir.filePath(QStringLiteral("none/c.wav")), ErrCannotCreate},
          Case{0, 1000, source, ErrCannotCreate}}) {
        ExportLog log(engine);
        EXPECT_EQ(engine.ExportRange(44100, 2, 0, c.start, c.end, c.path), c.code);
        EXPECT_EQ(engine.LastErrorCode(), c.code);
        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.back(), std::make_pair(QStringLiteral("done"), c.code));
    }
    // Only the recording is left, so no failed case leaves a partial or temporary file behind.
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("side.wav")});
}

TEST_F(EngineExportTest, CancelExportStopsTheRunAndWritesNothing) {
    engine.encoderSettings().SetOutputFormat(FormatMp3);
    engine.encoderSettings().Mp3Settings().SetProperty(1, 1);
    engine.encoderSettings().Mp3Settings().SetProperty(3, 128000);
    // Cancels from inside the running export, as the slot is called while ExportRange has not yet
    // returned. The connection is kept because it must be cut before the second export, which
    // would otherwise be cancelled at 20 percent too.
    const QMetaObject::Connection cancelling =
        QObject::connect(&engine, &ActiveSoundEditor::ExportPercent, [&](int p) {
            if (p >= 20)
                engine.CancelExport();
        });
    // -1 tells a signal that never came from one that brought code 0.
    int done = -1;
    QObject::connect(&engine, &ActiveSoundEditor::ExportDone, [&](int c) { done = c; });
    EXPECT_EQ(engine.ExportRange(44100, 2, 0, 0, 4000, dir.filePath(QStringLiteral("x.mp3"))),
              ErrCancelled);
    EXPECT_EQ(done, ErrCancelled);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("side.wav")});
    // The next export runs normally.
    QObject::disconnect(cancelling);
    engine.encoderSettings().SetOutputFormat(FormatWav);
    engine.encoderSettings().WavSettings().SetProperty(1, 1);
    EXPECT_EQ(engine.ExportRange(44100, 2, 0, 0, 1000, dir.filePath(QStringLiteral("y.wav"))), 0);
}

TEST_F(EngineExportTest, ASecondExportInsideARunIsRefused) {
    int inner = -1;
    QObject::connect(&engine, &ActiveSoundEditor::ExportPercent, [&](int) {
        // Only the first percent event tries the nested export, since its answer replaces the -1.
        // If no percent came at all, inner would stay -1 and the ErrBusy check would fail.
        if (inner == -1)
            inner =
                engine.ExportRange(44100, 2, 0, 0, 1000, dir.filePath(QStringLiteral("in.wav")));
    });
    // The refused inner call must not disturb the outer one, which still has to finish with 0.
    EXPECT_EQ(engine.ExportRange(44100, 2, 0, 0, 2000, dir.filePath(QStringLiteral("out.wav"))), 0);
    EXPECT_EQ(inner, ErrBusy);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("in.wav"))));
}

// Uses its own engine because the fixture always loads a sound.
TEST(EngineExport, WithoutASoundNothingRuns) {
    ActiveSoundEditor engine;
    ExportLog log(engine);
    QTemporaryDir dir;
    EXPECT_EQ(engine.ExportRange(44100, 2, 0, 0, 1000, dir.filePath(QStringLiteral("t.wav"))),
              ErrNoSound);
    EXPECT_EQ(engine.LastErrorCode(), ErrNoSound);
    // Unlike the failures with a sound loaded, this one sends no signal, not even ExportDone; the
    // code is found only in the return value and LastErrorCode.
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
}

} // namespace

namespace {

/// ffprobe's tags of a file's container, by lower-case key.
QJsonObject containerTags(const QString& path) {
    QJsonObject tags;
    const QJsonObject found = probe(path)
                                  .value(QStringLiteral("format"))
                                  .toObject()
                                  .value(QStringLiteral("tags"))
                                  .toObject();
    // Keys are lowered so a lookup works whichever case the container stores. A file without tags
    // gives an empty object, as each missing step of the chain above does.
    for (auto it = found.begin(); it != found.end(); ++it)
        tags.insert(it.key().toLower(), it.value());
    return tags;
}

} // namespace

TEST_F(EngineExportTest, TheTagsGivenGoIntoTheNextFileOnlyAndAFormatWithoutTagsIgnoresThem) {
    if (!haveTools() || !haveEncoder(QStringLiteral("flac")))
        GTEST_SKIP() << "needs ffprobe and FFmpeg's flac encoder";
    TrackTags tags;
    tags.title = QStringLiteral("First");
    tags.artist = QStringLiteral("Band");
    tags.trackNumber = 2;
    tags.trackTotal = 9;
    engine.encoderSettings().SetOutputFormat(FormatFlac);
    engine.SetExportTags(tags);
    const QString tagged = dir.filePath(QStringLiteral("tagged.flac"));
    ASSERT_EQ(engine.ExportRange(0, 0, 0, 0, 1000, tagged), 0)
        << engine.LastErrorDetail().toStdString();
    const QJsonObject t = containerTags(tagged);
    EXPECT_EQ(t.value("title").toString(), QStringLiteral("First"));
    EXPECT_EQ(t.value("artist").toString(), QStringLiteral("Band"));
    EXPECT_EQ(t.value("track").toString(), QStringLiteral("2"));
    EXPECT_EQ(t.value("tracktotal").toString(), QStringLiteral("9"));
    // Taken by that one export: the next file has none of them.
    const QString plain = dir.filePath(QStringLiteral("plain.flac"));
    ASSERT_EQ(engine.ExportRange(0, 0, 0, 1000, 2000, plain), 0);
    EXPECT_FALSE(containerTags(plain).contains(QStringLiteral("title")));

    // WAV holds no tags: the export goes on without them.
    engine.encoderSettings().SetOutputFormat(FormatWav);
    // Set again because the first FLAC export used the tags up. Without this call the WAV would
    // have none to ignore and the check below would prove nothing.
    engine.SetExportTags(tags);
    const QString wav = dir.filePath(QStringLiteral("plain.wav"));
    ASSERT_EQ(engine.ExportRange(44100, 2, 0, 0, 1000, wav), 0)
        << engine.LastErrorDetail().toStdString();
    EXPECT_TRUE(containerTags(wav).isEmpty());
}
