// Decoding stretches of a file side by side gives, joined, exactly what one sequential pass
// gives; files that cannot be cut exactly are decoded in one pass.

#include "AudioDecoder.h"
#include "ErrorCodes.h"
#include "FfmpegSupport.h"
#include "Fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <new>

using namespace wavelot;
using namespace fixtures;

namespace {

struct DecodedRun {
    DecodeResult result;
    std::vector<float> samples;
};

DecodedRun decodeWith(const QString& path, const DecodeOptions& options) {
    DecodedFile f = decodeToMemory(path, options);
    DecodedRun run;
    run.result = f.result;
    if (f.openError != 0) {
        run.result.error = f.openError;
        return run;
    }
    run.samples = std::move(f.samples);
    EXPECT_TRUE(f.percentsRise);
    return run;
}

DecodeOptions sequential() {
    DecodeOptions o;
    o.parallelism = 1;
    return o;
}

/// Four threads, stretches of an odd length that matches no codec block, any file length.
DecodeOptions sideBySide() {
    DecodeOptions o;
    o.parallelism = 4;
    o.chunkFrames = 3 * 44100 + 1237;
    o.minimumParallelFrames = 1;
    return o;
}

class ParallelDecodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        if (!haveFfmpegTools())
            return;
        // 40 s of tones and gaps with noise on top, so that every sample differs.
        ToneLayout layout;
        layout.durationMs = 40000;
        layout.loud = {{0, 9000}, {11000, 25000}, {26000, 40000}};
        std::vector<float> samples = makeTones(layout);
        const std::vector<int16_t> noise = makeInt16Pattern(int64_t(samples.size()), 3);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.8f * samples[i] + float(noise[i]) / 327680.0f;
        writeFloatRaw(s_dir->filePath("music.f32"), samples);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!haveFfmpegTools())
            GTEST_SKIP() << "the ffmpeg tool is needed to make the test files";
    }
    static QString file(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }

    static QTemporaryDir* s_dir;
};
QTemporaryDir* ParallelDecodeTest::s_dir = nullptr;

/// How a file is expected to be decoded when stretches are asked for.
enum class Cut {
    Flac,    ///< stretches, the end of the file in one pass
    Lossy,   ///< stretches over the whole file, every one of them joined
    OnePass, ///< one pass whatever is asked
};

struct JoinCase {
    const char* name;
    const char* fileName;
    const char* encoder;
    QStringList args;
    Cut cut;
};

TEST_F(ParallelDecodeTest, JoinedStretchesEqualOneSequentialPass) {
    const std::vector<JoinCase> cases = {
        {"flac 16", "m16.flac", "flac", {"-sample_fmt", "s16"}, Cut::Flac},
        {"flac 24",
         "m24.flac",
         "flac",
         {"-sample_fmt", "s32", "-bits_per_raw_sample", "24"},
         Cut::Flac},
        {"wav 16", "m16.wav", "pcm_s16le", {"-c:a", "pcm_s16le"}, Cut::Flac},
        {"wav float", "mf.wav", "pcm_f32le", {"-c:a", "pcm_f32le"}, Cut::Flac},
        {"aiff 24", "m24.aiff", "pcm_s24be", {"-c:a", "pcm_s24be"}, Cut::Flac},
        {"mp3 cbr stereo",
         "cbr.mp3",
         "libmp3lame",
         {"-b:a", "128k", "-joint_stereo", "0"},
         Cut::Lossy},
        {"mp3 cbr joint stereo", "joint.mp3", "libmp3lame", {"-b:a", "192k"}, Cut::Lossy},
        {"mp3 vbr with xing", "vbr.mp3", "libmp3lame", {"-q:a", "4"}, Cut::Lossy},
        {"mp3 vbr without xing",
         "vbrbare.mp3",
         "libmp3lame",
         {"-q:a", "2", "-write_xing", "0"},
         Cut::Lossy},
        {"mp3 22050 Hz mono",
         "mono.mp3",
         "libmp3lame",
         {"-ar", "22050", "-ac", "1", "-b:a", "32k"},
         Cut::Lossy},
        {"ogg vorbis", "v.ogg", "libvorbis", {"-q:a", "4"}, Cut::Lossy},
        {"ogg vorbis 22050 Hz mono",
         "vmono.ogg",
         "libvorbis",
         {"-ar", "22050", "-ac", "1", "-q:a", "0"},
         Cut::Lossy},
        // AAC's noise substitution draws on a random state that runs through the whole file:
        // AAC is decoded in one pass, with or without it.
        {"aac-lc m4a", "a.m4a", "aac", {"-b:a", "128k", "-aac_pns", "0"}, Cut::OnePass},
        {"aac-lc adts", "a.aac", "aac", {"-b:a", "128k", "-aac_pns", "0"}, Cut::OnePass},
        {"aac-lc m4a with noise substitution", "pns.m4a", "aac", {"-b:a", "96k"}, Cut::OnePass},
        {"mp2", "m.mp2", "mp2", {"-b:a", "192k"}, Cut::OnePass},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!haveEncoder(QString::fromLatin1(c.encoder))) {
            ADD_FAILURE() << "encoder " << c.encoder << " missing: case not run";
            continue;
        }
        const QString path = file(c.fileName);
        ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, path, c.args));
        const DecodedRun one = decodeWith(path, sequential());
        const DecodeOptions options = sideBySide();
        const DecodedRun many = decodeWith(path, options);
        ASSERT_EQ(one.result.error, 0);
        ASSERT_EQ(many.result.error, 0);
        EXPECT_EQ(one.result.parallelStretches, 0);
        const int64_t stretches =
            (one.result.frames + options.chunkFrames - 1) / options.chunkFrames;
        if (c.cut == Cut::Flac) {
            EXPECT_GE(many.result.parallelStretches, 10);
        } else if (c.cut == Cut::Lossy) {
            EXPECT_EQ(many.result.parallelStretches, stretches); // every join held
        } else if (c.cut == Cut::OnePass) {
            EXPECT_EQ(many.result.parallelStretches, 0);
        }
        ASSERT_EQ(many.result.frames, one.result.frames);
        ASSERT_EQ(many.samples.size(), one.samples.size());
        EXPECT_EQ(std::memcmp(many.samples.data(), one.samples.data(),
                              one.samples.size() * sizeof(float)),
                  0);
    }
}

TEST_F(ParallelDecodeTest, ADamagedLossyStretchFallsBackToOnePassWithoutLosingSamples) {
    const std::vector<JoinCase> cases = {
        {"mp3", "dmg.mp3", "libmp3lame", {"-b:a", "128k"}, Cut::Lossy},
        {"mp3 vbr", "dmgvbr.mp3", "libmp3lame", {"-q:a", "4"}, Cut::Lossy},
        {"ogg vorbis", "dmg.ogg", "libvorbis", {"-q:a", "4"}, Cut::Lossy},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!haveEncoder(QString::fromLatin1(c.encoder))) {
            ADD_FAILURE() << "encoder " << c.encoder << " missing: case not run";
            continue;
        }
        const QString whole = file(c.fileName);
        ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, whole, c.args));
        const QString hurt = whole + QStringLiteral(".hurt") + whole.mid(whole.lastIndexOf('.'));
        ASSERT_TRUE(damageCopy(whole, hurt, 0.60, 0.605));
        const DecodedRun one = decodeWith(hurt, sequential());
        const DecodeOptions options = sideBySide();
        const DecodedRun many = decodeWith(hurt, options);
        ASSERT_EQ(one.result.error, 0);
        ASSERT_EQ(many.result.error, 0);
        // The stretches before the damage joined; from the damaged one on, the file was
        // decoded as one pass decodes it.
        const int64_t stretches =
            (one.result.frames + options.chunkFrames - 1) / options.chunkFrames;
        EXPECT_GT(many.result.parallelStretches, 0);
        EXPECT_LT(many.result.parallelStretches, stretches);
        ASSERT_EQ(many.result.frames, one.result.frames);
        EXPECT_TRUE(many.samples == one.samples);
        EXPECT_EQ(many.result.skippedPackets, one.result.skippedPackets);
    }
}

TEST_F(ParallelDecodeTest, DamagedAndTruncatedFilesStillLoadWhatIsThere) {
    const QString whole = file("d.flac");
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, whole, {}));
    const QString cut = file("cut.flac");
    ASSERT_TRUE(truncateCopy(whole, cut, 0.5)); // the header still promises 40 s
    const DecodedRun cutOne = decodeWith(cut, sequential());
    const DecodedRun cutMany = decodeWith(cut, sideBySide());
    ASSERT_EQ(cutMany.result.error, 0);
    EXPECT_GT(cutMany.result.parallelStretches, 0);
    EXPECT_EQ(cutMany.result.frames, cutOne.result.frames);
    EXPECT_TRUE(cutMany.samples == cutOne.samples);

    const QString hurt = file("hurt.flac");
    ASSERT_TRUE(damageCopy(whole, hurt, 0.40, 0.42));
    const DecodedRun hurtMany = decodeWith(hurt, sideBySide());
    ASSERT_EQ(hurtMany.result.error, 0);
    EXPECT_GT(hurtMany.result.parallelStretches, 0);
    const double ms = double(hurtMany.result.frames) * 1000.0 / 44100;
    EXPECT_GT(ms, 0.9 * 40000);
    EXPECT_LE(ms, 40000.0);
    // The sound after the damage is there, where it belongs: the last tone's end.
    const DecodedRun wholeOne = decodeWith(whole, sequential());
    ASSERT_EQ(wholeOne.result.frames, 40 * 44100);
    const size_t tail = 2 * 44100 * 2;
    ASSERT_GT(hurtMany.samples.size(), tail);
    EXPECT_TRUE(std::equal(hurtMany.samples.end() - tail, hurtMany.samples.end(),
                           wholeOne.samples.end() - tail));
}

TEST_F(ParallelDecodeTest, CancelStopsEveryThread) {
    const QString flac = file("c.flac");
    const QString mp3 = file("c.mp3");
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, flac, {}));
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, mp3, {"-b:a", "128k"}));
    for (const QString& path : {flac, mp3}) {
        SCOPED_TRACE(path.toStdString());
        OpenedAudio opened = openAudioFile(QFile::encodeName(path).toStdString(), sideBySide());
        ASSERT_EQ(opened.error, 0);
        std::atomic<bool> cancel{false};
        int64_t seen = 0;
        const DecodeResult r = opened.decoder->decodeAll(
            [&](const float*, int64_t n) {
                seen += n;
                if (seen > 5 * 44100)
                    cancel = true;
                return true;
            },
            nullptr, cancel);
        EXPECT_TRUE(r.cancelled);
        EXPECT_LT(seen, 20 * 44100);
    }
}

/// A decoder that is often busy: it refuses a packet with EAGAIN, as FFmpeg's decoders do
/// while they hold frames not yet taken, and takes it when it comes again.
class BusyDecoderCalls final : public ffmpeg::CodecCalls {
public:
    int sendPacket(AVCodecContext* codec, const AVPacket* packet) const override {
        if (m_sends.fetch_add(1) % 3 == 0) {
            ++m_refusals;
            return AVERROR(EAGAIN);
        }
        return CodecCalls::sendPacket(codec, packet);
    }
    int refusals() const { return m_refusals; }

private:
    mutable std::atomic<int> m_sends{0};
    mutable std::atomic<int> m_refusals{0};
};

TEST_F(ParallelDecodeTest, PacketsRefusedByABusyDecoderAreSentAgain) {
    const QString flac = file("busy.flac");
    const QString wav = file("busy.wav");
    const QString mp3 = file("busy.mp3");
    const QString ogg = file("busy.ogg");
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, flac, {}));
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, wav, {"-c:a", "pcm_s16le"}));
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, mp3, {"-b:a", "128k"}));
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, ogg, {"-c:a", "libvorbis"}));
    for (const QString& path : {flac, wav, mp3, ogg}) {
        const DecodedRun plain = decodeWith(path, sequential());
        ASSERT_EQ(plain.result.error, 0);
        ASSERT_EQ(plain.result.frames, 40 * 44100);
        for (DecodeOptions options : {sequential(), sideBySide()}) {
            SCOPED_TRACE(testing::Message()
                         << path.toStdString() << ", " << options.parallelism << " thread(s)");
            BusyDecoderCalls busy;
            options.codecCalls = &busy;
            const DecodedRun run = decodeWith(path, options);
            ASSERT_EQ(run.result.error, 0);
            EXPECT_GT(busy.refusals(), 10);
            EXPECT_EQ(run.result.skippedPackets, 0);
            if (options.parallelism > 1) {
                EXPECT_GE(run.result.parallelStretches, 10); // no stretch fell apart
            }
            ASSERT_EQ(run.result.frames, plain.result.frames);
            EXPECT_TRUE(run.samples == plain.samples);
        }
    }
}

/// A decoder whose frames carry timestamps off by a block: now and then a single frame (as an
/// Ogg demuxer gives the first packets of a page when it reckons a length from the wrong
/// neighbour), or every frame from some point on (a gap that a sequential pass, which places
/// frames by counting, does not see).
class OffTimestampCalls final : public ffmpeg::CodecCalls {
public:
    explicit OffTimestampCalls(bool fromTwentySeconds) : m_fromTwentySeconds(fromTwentySeconds) {}
    int receiveFrame(AVCodecContext* codec, AVFrame* frame) const override {
        const int r = CodecCalls::receiveFrame(codec, frame);
        if (r < 0 || frame->pts == AV_NOPTS_VALUE)
            return r;
        const AVRational samples{1, codec->sample_rate};
        const int64_t at = av_rescale_q(frame->pts, codec->pkt_timebase, samples);
        // One long frame starting in each such window is off, never two in a row.
        const bool off = m_fromTwentySeconds ? at >= 20 * codec->sample_rate
                                             : frame->nb_samples >= 1024 && at % 37888 >= 20480 &&
                                                   at % 37888 < 21504;
        if (off) {
            frame->pts += av_rescale_q(448, samples, codec->pkt_timebase);
            ++m_shifted;
        }
        return r;
    }
    int shifted() const { return m_shifted; }

private:
    bool m_fromTwentySeconds;
    mutable std::atomic<int> m_shifted{0};
};

TEST_F(ParallelDecodeTest, LossyFramesArePlacedByCountingNotByAStrayTimestamp) {
    const QString mp3 = file("stray.mp3");
    const QString ogg = file("stray.ogg");
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, mp3, {"-q:a", "4"}));
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, ogg, {"-c:a", "libvorbis"}));
    for (const QString& path : {mp3, ogg}) {
        const DecodedRun plain = decodeWith(path, sequential());
        ASSERT_EQ(plain.result.error, 0);
        for (const bool gap : {false, true}) {
            SCOPED_TRACE(testing::Message() << path.toStdString() << (gap ? ", gap" : ", stray"));
            OffTimestampCalls off(gap);
            DecodeOptions options = sideBySide();
            options.codecCalls = &off;
            const DecodedRun run = decodeWith(path, options);
            ASSERT_EQ(run.result.error, 0);
            EXPECT_GT(off.shifted(), 0);
            const int64_t stretches =
                (plain.result.frames + options.chunkFrames - 1) / options.chunkFrames;
            if (gap) {
                // The stretches up to the gap join; from there the file is decoded in one pass.
                EXPECT_GT(run.result.parallelStretches, 0);
                EXPECT_LE(run.result.parallelStretches, 20 * 44100 / options.chunkFrames + 1);
            } else {
                EXPECT_EQ(run.result.parallelStretches, stretches);
            }
            ASSERT_EQ(run.result.frames, plain.result.frames);
            EXPECT_TRUE(run.samples == plain.samples);
        }
    }
}

/// A decoder that runs out of memory (as an allocation in our own code would) after a while.
class ExhaustedDecoderCalls final : public ffmpeg::CodecCalls {
public:
    int receiveFrame(AVCodecContext* codec, AVFrame* frame) const override {
        if (m_calls.fetch_add(1) > 200)
            throw std::bad_alloc();
        return CodecCalls::receiveFrame(codec, frame);
    }

private:
    mutable std::atomic<int> m_calls{0};
};

TEST_F(ParallelDecodeTest, RunningOutOfMemoryOnADecodeThreadFailsTheDecode) {
    const QString path = file("exhausted.flac");
    ASSERT_TRUE(encodeFloat(file("music.f32"), 44100, 2, path, {}));
    ExhaustedDecoderCalls exhausted;
    DecodeOptions options = sideBySide();
    options.codecCalls = &exhausted;
    OpenedAudio opened = openAudioFile(QFile::encodeName(path).toStdString(), options);
    ASSERT_EQ(opened.error, 0);
    std::atomic<bool> cancel{false};
    const DecodeResult r =
        opened.decoder->decodeAll([](const float*, int64_t) { return true; }, nullptr, cancel);
    EXPECT_EQ(r.error, ErrStorage);
    EXPECT_NE(r.failure.find("memory"), std::string::npos) << r.failure;
}

/// Bytes the heap holds now (small blocks and the mapped large ones).
int64_t heapInUse() {
    const struct mallinfo2 m = ::mallinfo2();
    return int64_t(m.uordblks) + int64_t(m.hblkhd);
}

TEST_F(ParallelDecodeTest, StretchBuffersStayWithinTheBudgetAtAnyRateAndChannelCount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps the heap figures to itself";
#endif
    // 40 s of 8 channels at 192 kHz decode to 245 MB; silence keeps the file small.
    const QString path = file("wide.flac");
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "anullsrc=r=192000:cl=7.1", "-t", "40", "-c:a", "flac", path}));
    DecodeOptions options;
    options.parallelism = 4;
    options.minimumParallelFrames = 1;
    OpenedAudio opened = openAudioFile(QFile::encodeName(path).toStdString(), options);
    ASSERT_EQ(opened.error, 0);
    ASSERT_EQ(opened.decoder->format().channels, 8);
    std::atomic<bool> cancel{false};
    const int64_t before = heapInUse();
    int64_t peak = 0;
    const DecodeResult r = opened.decoder->decodeAll(
        [&](const float*, int64_t) {
            peak = std::max(peak, heapInUse() - before);
            return true;
        },
        nullptr, cancel);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.frames, int64_t(40) * 192000);
    EXPECT_GE(r.parallelStretches, 10);
    EXPECT_LT(peak, DecodeBufferBudgetBytes + (8 << 20)) << "peak heap " << (peak >> 20) << " MB";
}

} // namespace
