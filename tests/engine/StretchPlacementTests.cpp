// A lossy stretch joins only where it lies where one sequential pass puts its sound: a stretch
// placed a whole frame off is decoded again in one pass, whatever the sound at the join (hiss,
// a steady tone, digital silence); and a file decodes to the same samples every time, however
// many decodes run at once.

#include "AudioDecoder.h"
#include "FfmpegSupport.h"
#include "Fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

using namespace wavelot;
using namespace fixtures;

namespace {

/// Four threads, stretches of an odd length that matches no codec block, any file length.
DecodeOptions sideBySide() {
    DecodeOptions o;
    o.parallelism = 4;
    o.chunkFrames = 3 * 44100 + 1237;
    o.minimumParallelFrames = 1;
    return o;
}

struct Decoded {
    DecodeResult result;
    std::vector<float> samples;
};

Decoded decode(const QString& path, const DecodeOptions& options) {
    DecodedFile f = decodeToMemory(path, options);
    Decoded d{f.result, std::move(f.samples)};
    if (f.openError != 0)
        d.result.error = f.openError;
    return d;
}

/// FFmpeg's own decode of `path` in one pass, as interleaved floats.
std::vector<float> ffmpegDecode(const QString& path) {
    QByteArray out;
    EXPECT_EQ(runTool(QStringLiteral("ffmpeg"),
                      {"-v", "fatal", "-i", path, "-f", "f32le", "-c:a", "pcm_f32le", "-"}, &out),
              0);
    std::vector<float> samples(size_t(out.size()) / sizeof(float));
    std::memcpy(samples.data(), out.constData(), samples.size() * sizeof(float));
    return samples;
}

/// A decoder whose frames carry timestamps a whole frame late in every decode that lands
/// past the first second (each stretch but the first), as they would after a seek that
/// landed on a packet and reckoned its timestamp from the wrong neighbour. Within such a
/// decode the timestamps agree with each other, so only where the packets' sound ends up
/// can show it. A decode from the start of the file is left alone.
class LateLandingCalls final : public ffmpeg::CodecCalls {
public:
    explicit LateLandingCalls(int64_t frames) : m_frames(frames) {}
    int receiveFrame(AVCodecContext* codec, AVFrame* frame) const override {
        const int r = CodecCalls::receiveFrame(codec, frame);
        if (r < 0 || frame->pts == AV_NOPTS_VALUE)
            return r;
        const AVRational samples{1, codec->sample_rate};
        const int64_t at = av_rescale_q(frame->pts, codec->pkt_timebase, samples);
        std::lock_guard lock(m_mutex);
        Run& run = m_runs[codec];
        // A decode lands anew where its frames jump back past a stray timestamp's reach or
        // ahead by more than a second.
        if (!run.seen || at < run.next - 4096 || at > run.next + codec->sample_rate) {
            run.seen = true;
            run.late = at > codec->sample_rate;
        }
        run.next = at + frame->nb_samples;
        if (run.late) {
            frame->pts += av_rescale_q(m_frames, samples, codec->pkt_timebase);
            ++m_shifted;
        }
        return r;
    }
    int shifted() const {
        std::lock_guard lock(m_mutex);
        return m_shifted;
    }

private:
    struct Run {
        bool seen = false;
        bool late = false;
        int64_t next = 0;
    };
    int64_t m_frames;
    mutable std::mutex m_mutex;
    mutable std::map<const AVCodecContext*, Run> m_runs;
    mutable int m_shifted = 0;
};

class StretchPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFfmpegTools())
            GTEST_SKIP() << "the ffmpeg tool is needed to make the test files";
    }
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

TEST_F(StretchPlacementTest, AStretchPlacedAFrameLateIsDecodedAgainInOnePass) {
    const DecodeOptions options = sideBySide();
    const double stretchSeconds = double(options.chunkFrames) / 44100;
    // 20 s of each sound. The tone bursts sit in the middle of each stretch, so that every
    // lead, and a frame on either side of it, is digital silence.
    const QString hiss = "anoisesrc=color=white:amplitude=0.0125:sample_rate=44100:seed=5,"
                         "highpass=f=3000";
    const QString bursts = QStringLiteral("sine=frequency=440:sample_rate=44100,"
                                          "volume='if(between(mod(t,%1),0.6,2.2),0.5,0)':"
                                          "eval=frame")
                               .arg(stretchSeconds, 0, 'f', 6);
    struct Case {
        const char* name;
        const char* fileName;
        QString source;
        QStringList codec;
        int64_t frameLength;
    };
    const std::vector<Case> cases = {
        {"aac hiss coded as noise", "hiss.m4a", hiss, {"-c:a", "aac", "-b:a", "48k"}, 1024},
        {"aac 441 Hz",
         "441.m4a",
         "sine=frequency=441:sample_rate=44100",
         {"-c:a", "aac", "-b:a", "128k"},
         1024},
        {"aac 1 kHz in adts",
         "1k.aac",
         "sine=frequency=1000:sample_rate=44100",
         {"-c:a", "aac", "-b:a", "128k"},
         1024},
        {"aac digital silence", "silent.m4a", bursts, {"-c:a", "aac", "-b:a", "128k"}, 1024},
        {"mp3 digital silence", "silent.mp3", bursts, {"-c:a", "libmp3lame", "-b:a", "128k"}, 1152},
        {"ogg vorbis digital silence",
         "silent.ogg",
         bursts,
         {"-c:a", "libvorbis", "-q:a", "4"},
         1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!haveEncoder(c.codec[1])) {
            ADD_FAILURE() << "encoder " << c.codec[1].toStdString() << " missing: case not run";
            continue;
        }
        const QString path = file(c.fileName);
        ASSERT_TRUE(runFfmpeg(QStringList{"-f", "lavfi", "-i", c.source, "-filter_complex",
                                          "aformat=sample_fmts=s16:channel_layouts=stereo,"
                                          "atrim=duration=20"} +
                              c.codec + QStringList{path}));
        // In their right places every stretch joins, the silent ones too (an Ogg page of
        // silence may hold more than a preroll).
        const Decoded placed = decode(path, options);
        ASSERT_EQ(placed.result.error, 0);
        const int64_t stretches =
            (placed.result.frames + options.chunkFrames - 1) / options.chunkFrames;
        EXPECT_EQ(placed.result.parallelStretches, stretches);
        LateLandingCalls late(c.frameLength);
        DecodeOptions lateOptions = options;
        lateOptions.codecCalls = &late;
        const Decoded run = decode(path, lateOptions);
        ASSERT_EQ(run.result.error, 0);
        EXPECT_GT(late.shifted(), 0) << "no stretch landed late: the case tests nothing";
        // The first stretch, decoded from the start, joined; the next one, placed a frame
        // late, did not, and the file was decoded from there in one pass.
        EXPECT_EQ(run.result.parallelStretches, 1);
        const std::vector<float> one = ffmpegDecode(path);
        EXPECT_EQ(run.samples.size(), one.size());
        EXPECT_TRUE(run.samples == one);
    }
}

TEST_F(StretchPlacementTest, EveryDecodeOfAFileGivesTheSameSamples) {
    // 40 s of music over noise; each form decoded nine times, three decodes at once, each
    // on four threads.
    const QString flac = file("music.flac");
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:seed=9", "-f",
         "lavfi", "-i", "sine=frequency=262:sample_rate=44100", "-filter_complex",
         "[0][1]amix=inputs=2:normalize=0,volume='if(lt(mod(t,10),1),0.01,0.8)':eval=frame,"
         "aformat=sample_fmts=s16:channel_layouts=stereo,atrim=duration=40",
         "-c:a", "flac", flac}));
    struct Form {
        const char* fileName;
        QStringList codec;
    };
    const std::vector<Form> forms = {
        {"music.mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
        {"music.ogg", {"-c:a", "libvorbis", "-q:a", "4"}},
        {"music.m4a", {"-c:a", "aac", "-b:a", "96k"}},
        {"music.aac", {"-c:a", "aac", "-b:a", "96k"}},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.fileName);
        if (!haveEncoder(f.codec[1])) {
            ADD_FAILURE() << "encoder " << f.codec[1].toStdString() << " missing: case not run";
            continue;
        }
        const QString path = file(f.fileName);
        ASSERT_TRUE(runFfmpeg(QStringList{"-i", flac} + f.codec + QStringList{path}));
        const Decoded first = decode(path, sideBySide());
        ASSERT_EQ(first.result.error, 0);
        ASSERT_GT(first.result.parallelStretches, 1);
        for (int round = 0; round < 3; ++round) {
            std::vector<Decoded> runs(3);
            std::vector<std::thread> decodes;
            for (Decoded& r : runs)
                decodes.emplace_back([&r, &path] { r = decode(path, sideBySide()); });
            for (std::thread& t : decodes)
                t.join();
            for (const Decoded& r : runs) {
                ASSERT_EQ(r.result.error, 0);
                EXPECT_EQ(r.result.parallelStretches, first.result.parallelStretches);
                ASSERT_EQ(r.samples.size(), first.samples.size());
                EXPECT_TRUE(r.samples == first.samples) << "round " << round;
            }
        }
    }
}

} // namespace
