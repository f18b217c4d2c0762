// The sample store in both storage modes: reads across chunk and buffer edges, the nameless
// temporary file, and the engine's answer when no temporary file can be made.

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "Fixtures.h"
#include "SampleStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

using namespace wavelot;

namespace {

/// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        ::setenv(name, value.constData(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name, m_old.constData(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    QByteArray m_old;
};

std::unique_ptr<SampleStore> make(int mode, int channels) {
    return makeSampleStore(mode == 0 ? StorageMode::Memory : StorageMode::TemporaryFile, 48000,
                           channels);
}

TEST(SampleStore, ReadsBackEveryFrameAcrossChunkAndBufferEdges) {
    for (int mode : {0, 1}) {
        for (int channels : {1, 2, 6}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " channels " << channels);
            auto store = make(mode, channels);
            ASSERT_TRUE(store);
            // 3.3 M samples in uneven blocks: several memory chunks, many file buffers.
            const int64_t frames = 3'300'001 / channels;
            std::vector<float> all(size_t(frames * channels));
            std::iota(all.begin(), all.end(), 0.0f);
            int64_t at = 0;
            for (int64_t block = 1; at < frames; block = block * 3 % 70001 + 1) {
                const int64_t n = std::min(block, frames - at);
                ASSERT_TRUE(store->append(all.data() + at * channels, n));
                at += n;
            }
            // Before finish() the tail still sits in the append buffer: readable all the same.
            std::vector<float> tail(size_t(10 * channels));
            ASSERT_EQ(store->read(frames - 10, 10, tail.data()), 10);
            EXPECT_EQ(tail.back(), all.back());
            ASSERT_TRUE(store->finish());
            EXPECT_EQ(store->frameCount(), frames);
            EXPECT_EQ(store->channels(), channels);
            EXPECT_EQ(store->durationMs(), frames * 1000 / 48000);

            std::vector<float> back(all.size(), -1.0f);
            ASSERT_EQ(store->read(0, frames, back.data()), frames);
            EXPECT_TRUE(back == all);
            // Pieces at odd places, one running past the end.
            for (int64_t first :
                 {int64_t(0), int64_t(1), int64_t(262143), frames / 2, frames - 3}) {
                std::vector<float> piece(size_t(5000 * channels), -1.0f);
                const int64_t got = store->read(first, 5000, piece.data());
                ASSERT_EQ(got, std::min<int64_t>(5000, frames - first));
                EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + got * channels,
                                       all.begin() + first * channels));
            }
            float dummy[8];
            EXPECT_EQ(store->read(frames, 1, dummy), 0);
            EXPECT_EQ(store->read(-1, 1, dummy), 0);
        }
    }
}

TEST(SampleStore, TemporaryFileHasNoNameInTheFolder) {
    QTemporaryDir folder;
    ScopedEnv tmp("TMPDIR", QFile::encodeName(folder.path()));
    auto store = make(1, 2);
    ASSERT_TRUE(store);
    std::vector<float> block(2 * 100000, 0.25f);
    ASSERT_TRUE(store->append(block.data(), 100000));
    ASSERT_TRUE(store->finish());
    EXPECT_TRUE(QDir(folder.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    float back[2] = {};
    ASSERT_EQ(store->read(99999, 1, back), 1);
    EXPECT_EQ(back[1], 0.25f);
}

TEST(SampleStore, EngineReportsStorageFailureWhenNoTemporaryFileCanBeMade) {
    if (!fixtures::haveFfmpegTools() || !fixtures::haveEncoder("flac"))
        GTEST_SKIP() << "the ffmpeg tool with the flac encoder is needed for the test file";
    QTemporaryDir dir;
    const QString raw = dir.filePath("t.f32");
    fixtures::ToneLayout layout;
    layout.durationMs = 500;
    ASSERT_TRUE(fixtures::writeFloatRaw(raw, fixtures::makeTones(layout)));
    ASSERT_TRUE(fixtures::encodeFloat(raw, 44100, 2, dir.filePath("t.flac"), {}));

    ScopedEnv tmp("TMPDIR", QFile::encodeName(dir.filePath("no such folder")));
    ActiveSoundEditor engine;
    engine.SetStorageMode(1);
    int done = -1;
    QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&done](int s) { done = s; });
    ASSERT_EQ(engine.LoadFromFile(dir.filePath("t.flac")), 0);
    ASSERT_TRUE(fixtures::waitFor([&] { return done >= 0; }));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(engine.LastErrorCode(), ErrStorage);
    EXPECT_EQ(engine.DurationMs(), 0);
}

} // namespace
