// Decoding stretches of a file side by side gives, joined, exactly what one sequential pass
// gives (AAC: but for the noise its decoder draws, which keeps its level); files that cannot be
// cut are decoded in one pass.

#include "AudioDecoder.h"
#include "CutPlan.h"
#include "ErrorCodes.h"
#include "FfmpegSupport.h"
#include "Fixtures.h"
#include "LevelTrack.h"
#include "SilenceFinder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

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
    Noise,   ///< as Lossy, also on one thread; the noise the decoder draws may differ
    OnePass, ///< one pass whatever is asked
};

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

/// How far `got` lies from `want`: the energy of the difference below that of `want`, in dB
/// (infinite when they are equal), and the largest difference between their levels (energies)
/// over any tenth of a second of `window` samples, in dB.
struct Closeness {
    double belowDb = 0;
    double levelDb = 0;
};
Closeness closeness(const std::vector<float>& got, const std::vector<float>& want, size_t window) {
    double difference = 0, energy = 0;
    Closeness c;
    double gotPart = 0, wantPart = 0;
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        const double d = double(got[i]) - double(want[i]);
        difference += d * d;
        energy += double(want[i]) * double(want[i]);
        gotPart += double(got[i]) * double(got[i]);
        wantPart += double(want[i]) * double(want[i]);
        if ((i + 1) % window == 0) {
            if (gotPart + wantPart > 0)
                c.levelDb = std::max(c.levelDb, std::abs(10 * std::log10(gotPart / wantPart)));
            gotPart = wantPart = 0;
        }
    }
    c.belowDb = 10 * std::log10(energy / difference);
    return c;
}

struct JoinCase {
    const char* name;
    const char* fileName;
    const char* encoder;
    QStringList args;
    Cut cut;
};

/// An AAC file cut into stretches: every join held, the same stretches on one thread give the
/// same samples, and against FFmpeg's own pass the samples are equal (`drawsNoise` false: the
/// encoder filled no band with noise) or differ only by the noise drawn again, far below the
/// sound.
void expectNoiseCut(const QString& path, const DecodedRun& many, DecodeOptions options,
                    bool drawsNoise) {
    ASSERT_EQ(many.result.error, 0);
    options.parallelism = 1;
    const DecodedRun single = decodeWith(path, options);
    ASSERT_EQ(single.result.error, 0);
    const int64_t stretches = (many.result.frames + options.chunkFrames - 1) / options.chunkFrames;
    EXPECT_EQ(many.result.parallelStretches, stretches);
    EXPECT_EQ(single.result.parallelStretches, stretches);
    EXPECT_TRUE(single.samples == many.samples);

    const std::vector<float> ffmpeg = ffmpegDecode(path);
    ASSERT_EQ(many.samples.size(), ffmpeg.size());
    if (!drawsNoise) {
        EXPECT_TRUE(many.samples == ffmpeg);
        return;
    }
    const Closeness c = closeness(many.samples, ffmpeg, size_t(many.samples.size() / 400));
    EXPECT_FALSE(many.samples == ffmpeg) << "no band filled with noise: the case tests nothing";
    EXPECT_GT(c.belowDb, 20.0);
    EXPECT_LT(c.levelDb, 0.25);
    std::printf("%s: noise drawn again %.1f dB below the sound, levels %.3f dB apart\n",
                qPrintable(path), c.belowDb, c.levelDb);
}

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
        {"aac-lc m4a", "a.m4a", "aac", {"-b:a", "128k", "-aac_pns", "0"}, Cut::Noise},
        {"aac-lc adts", "a.aac", "aac", {"-b:a", "128k", "-aac_pns", "0"}, Cut::Noise},
        {"aac-lc fragmented mp4",
         "frag.m4a",
         "aac",
         {"-b:a", "128k", "-aac_pns", "0", "-movflags", "frag_keyframe+empty_moov"},
         Cut::Noise},
        {"aac-lc m4a with noise substitution", "pns.m4a", "aac", {"-b:a", "96k"}, Cut::Noise},
        {"aac-lc adts with noise substitution", "pns.aac", "aac", {"-b:a", "96k"}, Cut::Noise},
        {"aac-lc 22050 Hz mono",
         "amono.m4a",
         "aac",
         {"-ar", "22050", "-ac", "1", "-b:a", "32k"},
         Cut::Noise},
        {"aac main profile", "main.m4a", "aac", {"-profile:a", "aac_main"}, Cut::OnePass},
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
        const DecodeOptions options = sideBySide();
        const DecodedRun many = decodeWith(path, options);
        if (c.cut == Cut::Noise) {
            expectNoiseCut(path, many, options, !c.args.contains(QStringLiteral("-aac_pns")));
            continue;
        }
        const DecodedRun one = decodeWith(path, sequential());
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

/// The silent portions of interleaved stereo samples at 44.1 kHz, by the finder's rules.
std::vector<SilencePortion> portionsOf(const std::vector<float>& samples, int threshold,
                                       int minimumLengthMs) {
    LevelTrack levels(44100, 2);
    levels.append(samples.data(), int64_t(samples.size() / 2));
    levels.finish();
    return findSilence(levels, threshold, minimumLengthMs);
}

TEST_F(ParallelDecodeTest, AacStretchesListThePortionsOfOnePassToTheMillisecond) {
    // The noise drawn again has the level of the noise it stands for, but another shape: a
    // millisecond whose peak lies right at the threshold, where the sound steps or fades past
    // it, may fall on the other side. So the portions are those of one pass, each edge at
    // the same millisecond or the next one.
    //
    // A side of 20-second tracks: pink noise under a chord, some ending on a cut, some fading,
    // with gaps of faint hiss; coded at rates where the encoder fills many bands with noise.
    const QString side = file("side.flac");
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:seed=3", "-f",
         "lavfi", "-i", "sine=frequency=220:sample_rate=44100", "-f", "lavfi", "-i",
         "sine=frequency=331:sample_rate=44100", "-filter_complex",
         "[0][1][2]amix=inputs=3:normalize=0,"
         "volume='if(lt(mod(t,20),2.5),0.002,if(gt(mod(t,40),37),0.8*(40-mod(t,40))/3,0.8))':"
         "eval=frame,aformat=sample_fmts=s16:channel_layouts=stereo,atrim=duration=100",
         "-c:a", "flac", side}));
    int edges = 0, moved = 0;
    for (const char* name : {"side96.m4a", "side128.aac", "side64.m4a"}) {
        SCOPED_TRACE(name);
        const QString path = file(name);
        const QString rate = QString::fromLatin1(name).mid(4, 2) + QStringLiteral("k");
        ASSERT_TRUE(
            runFfmpeg({"-i", side, "-c:a", "aac", "-b:a",
                       rate.startsWith(QLatin1Char('1')) ? QStringLiteral("128k") : rate, path}));
        DecodeOptions options = sideBySide();
        const DecodedRun many = decodeWith(path, options);
        ASSERT_EQ(many.result.error, 0);
        EXPECT_GT(many.result.parallelStretches, 20);
        const std::vector<float> one = ffmpegDecode(path);
        ASSERT_EQ(many.samples.size(), one.size());
        EXPECT_FALSE(many.samples == one) << "no band filled with noise: the case tests nothing";
        for (const int threshold : {100, 200, 400, 800, 1600, 3200}) {
            for (const int minimumMs : {300, 1500}) {
                SCOPED_TRACE(testing::Message() << threshold << ", " << minimumMs << " ms");
                const std::vector<SilencePortion> want = portionsOf(one, threshold, minimumMs);
                const std::vector<SilencePortion> got =
                    portionsOf(many.samples, threshold, minimumMs);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_LE(std::abs(got[i].startMs - want[i].startMs), 1) << "portion " << i;
                    EXPECT_LE(std::abs(got[i].endMs - want[i].endMs), 1) << "portion " << i;
                    moved +=
                        int(got[i].startMs != want[i].startMs) + int(got[i].endMs != want[i].endMs);
                }
                edges += 2 * int(want.size());
            }
        }
    }
    EXPECT_GT(edges, 200);
    EXPECT_LE(moved * 20, edges) << moved << " of " << edges << " edges moved";
    std::printf("%d of %d portion edges moved by a millisecond\n", moved, edges);
}

/// 2048 stereo frames as a stretch decode gives them, from two packets of 1024 frames; from
/// `packetsLate` packets further on when the decode put each packet's sound a packet late.
StretchEdge placed(std::vector<float> samples, int packetsLate = 0) {
    StretchEdge edge{std::move(samples), {}};
    for (int i = 0; i < 2; ++i)
        edge.places.push_back({4000 + 371 * int64_t(i - packetsLate), 0, 40960 + 1024 * i});
    return edge;
}

TEST(LeadJoin, JoinsTheSoundBeforeOrItsNoiseDrawnAgainAndNothingElse) {
    // 2048 stereo frames: a chord over hiss, and the hiss alone.
    std::mt19937 random(11);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    auto hiss = [&](float level) {
        std::vector<float> v(4096);
        for (float& x : v)
            x = level * gauss(random);
        return v;
    };
    std::vector<float> chord(4096);
    for (size_t i = 0; i < chord.size(); ++i)
        chord[i] = 0.3f * float(std::sin(0.031 * double(i / 2)) + std::sin(0.047 * double(i / 2)));
    auto plus = [](std::vector<float> a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            a[i] += b[i];
        return a;
    };
    const std::vector<float> quiet = hiss(0.002f);
    const std::vector<float> music = plus(chord, quiet);
    std::vector<float> shifted(music.begin() + 512, music.end());
    shifted.resize(music.size(), 0.0f);
    std::vector<float> softer = hiss(0.001f);
    std::vector<float> cutShort(quiet.begin(), quiet.end() - 2);
    // A steady tone of `hz` from `frame` on, as the end of a stretch and as a lead decoded a
    // whole AAC frame (1024 frames) late.
    auto tone = [](double hz, int64_t frame) {
        std::vector<float> v(4096);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.5f * float(std::sin(2 * M_PI * hz * double(frame + int64_t(i / 2)) / 44100));
        return v;
    };
    const std::vector<float> silence(4096, 0.0f);
    StretchEdge unknown = placed(quiet);
    unknown.places[1].ordinal = -1;

    struct Case {
        const char* name;
        std::vector<float> tail;
        StretchEdge lead;
        bool drawsNoise, joins;
    };
    const std::vector<Case> cases = {
        {"the same frames", music, placed(music), false, true},
        {"one sample off, exact decoder", music,
         placed(plus(music, std::vector<float>(4096, 1e-6f))), false, false},
        {"music with its hiss drawn again", music, placed(plus(chord, hiss(0.002f))), true, true},
        {"hiss alone drawn again", quiet, placed(hiss(0.002f)), true, true},
        {"hiss at half the level", quiet, placed(softer), true, false},
        {"music from 256 frames later", music, placed(shifted), true, false},
        {"hiss where music was", music, placed(quiet), true, false},
        {"a frame count that differs", quiet, placed(cutShort), true, false},
        {"a packet whose order at its place is not known", quiet, unknown, false, false},
        // A stretch placed a whole frame late: the sound alone keeps its level, or is the same.
        {"hiss drawn again a frame late", quiet, placed(hiss(0.002f), 1), true, false},
        {"441 Hz a frame late", tone(441, 40960), placed(tone(441, 40960 - 1024), 1), true, false},
        {"1 kHz a frame late", tone(1000, 40960), placed(tone(1000, 40960 - 1024), 1), true, false},
        {"digital silence a frame late", silence, placed(silence, 1), false, false},
        {"digital silence a frame late, noise drawn", silence, placed(silence, 1), true, false},
        {"digital silence a frame early", silence, placed(silence, -1), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leadJoins(c.lead, placed(c.tail), c.drawsNoise), c.joins) << c.name;
        if (c.lead.places != placed(c.tail).places) {
            // Only the places tell this one: its sound in the right places would join.
            EXPECT_TRUE(leadJoins(placed(c.lead.samples), placed(c.tail), c.drawsNoise)) << c.name;
        }
    }
}

TEST_F(ParallelDecodeTest, AacLeadsOfHissAloneJoin) {
    // Music over hiss, the music stopping for the last half second of every stretch, so that
    // each lead is hiss alone, which a low rate codes as noise.
    DecodeOptions options = sideBySide();
    const double stretchSeconds = double(options.chunkFrames) / 44100;
    const QString path = file("hissleads.m4a");
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=color=white:amplitude=0.0125:sample_rate=44100:seed=5",
         "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:seed=7", "-f",
         "lavfi", "-i", "sine=frequency=220:sample_rate=44100", "-filter_complex",
         QStringLiteral("[1][2]amix=inputs=2:normalize=0,"
                        "volume='if(gt(mod(t,%1),%2),0,0.8)':eval=frame[m];"
                        "[0]highpass=f=3000[h];[m][h]amix=inputs=2:normalize=0,"
                        "aformat=sample_fmts=s16:channel_layouts=stereo,atrim=duration=40")
             .arg(stretchSeconds, 0, 'f', 6)
             .arg(stretchSeconds - 0.5, 0, 'f', 6),
         "-c:a", "aac", "-b:a", "48k", path}));
    const DecodedRun many = decodeWith(path, options);
    expectNoiseCut(path, many, options, true);
}

TEST_F(ParallelDecodeTest, ADamagedLossyStretchFallsBackToOnePassWithoutLosingSamples) {
    const std::vector<JoinCase> cases = {
        {"mp3", "dmg.mp3", "libmp3lame", {"-b:a", "128k"}, Cut::Lossy},
        {"mp3 vbr", "dmgvbr.mp3", "libmp3lame", {"-q:a", "4"}, Cut::Lossy},
        {"ogg vorbis", "dmg.ogg", "libvorbis", {"-q:a", "4"}, Cut::Lossy},
        {"aac m4a", "dmg.m4a", "aac", {"-b:a", "96k"}, Cut::Noise},
        {"aac adts", "dmg.aac", "aac", {"-b:a", "96k"}, Cut::Noise},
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
        const DecodeOptions options = sideBySide();
        // AAC decodes in the same stretches on one thread, and falls back at the same one.
        DecodeOptions alone = c.cut == Cut::Noise ? options : sequential();
        alone.parallelism = 1;
        const DecodedRun one = decodeWith(hurt, alone);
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
        if (c.cut == Cut::Noise) {
            EXPECT_EQ(many.samples.size(), ffmpegDecode(hurt).size());
        }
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
