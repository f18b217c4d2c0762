// The decoder over real files of every input format the program offers, made by the ffmpeg
// tool from samples this test writes.

#include "AudioDecoder.h"
#include "ErrorCodes.h"
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace wavelot;
using namespace fixtures;

namespace {

// One flat result for a whole file, whether it failed at opening or at decoding. The samples are
// interleaved, so their count is frames times channels.
struct Decoded {
    int error = -1;
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    int skipped = 0;
    std::vector<float> samples;

    // The largest absolute sample over all channels between two times. Milliseconds become frames
    // first (200 ms at 44100 Hz is frame 8820) and are clamped to the length, so a range past the
    // end reads nothing and gives 0.
    double peak(int fromMs, int toMs) const {
        const int64_t a = std::clamp<int64_t>(int64_t(fromMs) * rate / 1000, 0, frames);
        const int64_t b = std::clamp<int64_t>(int64_t(toMs) * rate / 1000, 0, frames);
        float p = 0;
        for (int64_t i = a * channels; i < b * channels; ++i)
            p = std::max(p, std::fabs(samples[size_t(i)]));
        return p;
    }
    // A file that did not open may have no rate; the test for zero avoids the division and gives 0
    // ms.
    double durationMs() const { return rate ? double(frames) * 1000.0 / rate : 0; }
};

// An opening error takes precedence over the decoder's own, so callers compare one code. The size
// check uses d.samples because the vector has already been moved out of f, and it records a
// failure without ending the caller.
Decoded decodeFile(const QString& path) {
    DecodedFile f = decodeToMemory(path);
    Decoded d;
    d.error = f.openError != 0 ? f.openError : f.result.error;
    d.rate = f.rate;
    d.channels = f.channels;
    d.frames = f.result.frames;
    d.skipped = f.result.skippedPackets;
    d.samples = std::move(f.samples);
    if (f.openError == 0) {
        EXPECT_EQ(int64_t(d.samples.size()), d.frames * d.channels);
    }
    return d;
}

// The raw sources are made once and shared by all tests of the suite, which also share one folder.
// Each test therefore needs file names that no other test uses with different content.
class DecoderTest : public ::testing::Test {
protected:
    // Without the tools this leaves the folder empty, and SetUp() then skips each test before its
    // body runs.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        if (!haveFfmpegTools())
            return;
        // 2 s: tone, a 400 ms gap in the middle, tone.
        ToneLayout layout;
        // The tones stop at 800 ms and resume at 1200 ms. Checks for silence look at 900 to 1100
        // ms, which leaves 100 ms on each side for codecs that smear or shift the edges.
        layout.durationMs = 2000;
        layout.loud = {{0, 800}, {1200, 2000}};
        writeFloatRaw(file("tones44.f32"), makeTones(layout));
        // Only rate and channel count change; the timing stays, so the same checks fit both
        // sources.
        layout.sampleRate = 16000;
        layout.channels = 1;
        writeFloatRaw(file("tones16m.f32"), makeTones(layout));
        // 6 s of continuous tone for the damaged and truncated files.
        ToneLayout steady;
        steady.durationMs = 6000;
        steady.loud = {{0, 6000}};
        writeFloatRaw(file("steady.f32"), makeTones(steady));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!haveFfmpegTools())
            GTEST_SKIP() << "the ffmpeg and ffprobe tools are needed to make the test files";
    }
    // Valid only between SetUpTestSuite() and TearDownTestSuite(), as it goes through s_dir.
    static QString file(const QString& name) { return s_dir->filePath(name); }

    static QTemporaryDir* s_dir;
};
QTemporaryDir* DecoderTest::s_dir = nullptr;

struct FormatCase {
    const char* name;
    const char* fileName;
    const char* encoder; ///< needed encoder, checked before the case runs
    bool narrowSource;   ///< 16 kHz mono source instead of 44.1 kHz stereo
    QStringList args;
    int rate;
    int channels;
    double toleranceMs; ///< codecs pad to whole frames; lossless ones come out exact
};

// Each case encodes the shared tones with ffmpeg, decodes the result and checks rate, channels,
// length, loudness and pitch, so a decoder that returns the right number of wrong samples still
// fails.
TEST_F(DecoderTest, EveryOfferedFormatDecodesAtItsRateAndChannels) {
    // Opus is expected at 48000 Hz although its source has 44100, because Opus decodes at 48 kHz
    // whatever went in. The other rows keep the rate of their source.
    const std::vector<FormatCase> cases = {
        {"wav", "t.wav", "pcm_s16le", false, {"-c:a", "pcm_s16le"}, 44100, 2, 0},
        {"flac", "t.flac", "flac", false, {}, 44100, 2, 0},
        {"mp3", "t.mp3", "libmp3lame", false, {"-b:a", "128k"}, 44100, 2, 30},
        {"mp2", "t.mp2", "mp2", false, {}, 44100, 2, 60},
        {"ogg vorbis", "t.ogg", "libvorbis", false, {"-c:a", "libvorbis"}, 44100, 2, 30},
        {"opus", "t.opus", "libopus", false, {"-c:a", "libopus"}, 48000, 2, 30},
        {"aiff", "t.aiff", "pcm_s16be", false, {}, 44100, 2, 0},
        {"au", "t.au", "pcm_s16be", false, {}, 44100, 2, 0},
        {"w64", "t.w64", "pcm_s16le", false, {}, 44100, 2, 0},
        {"caf", "t.caf", "pcm_s16le", false, {"-c:a", "pcm_s16le"}, 44100, 2, 0},
        {"voc", "t.voc", "pcm_s16le", false, {"-c:a", "pcm_s16le"}, 44100, 2, 0},
        {"wma", "t.wma", "wmav2", false, {"-c:a", "wmav2"}, 44100, 2, 100},
        {"m4a aac", "aac.m4a", "aac", false, {"-c:a", "aac"}, 44100, 2, 30},
        {"m4a alac", "alac.m4a", "alac", false, {"-c:a", "alac"}, 44100, 2, 0},
        {"ac3", "t.ac3", "ac3", false, {}, 44100, 2, 60},
        {"wavpack", "t.wv", "wavpack", false, {}, 44100, 2, 0},
        {"speex", "t.spx", "libspeex", true, {"-c:a", "libspeex"}, 16000, 1, 60},
        {"aiff mono 16 kHz", "m.aif", "pcm_s16be", true, {}, 16000, 1, 0},
        // raw ADTS says nothing of the encoder delay: two frames more come out
        {"aac adts", "t.aac", "aac", false, {"-c:a", "aac"}, 44100, 2, 50},
        {"ircam sf", "t.sf", "pcm_s16le", false, {"-f", "ircam"}, 44100, 2, 0},
        {"wmv", "t.wmv", "wmav2", false, {"-f", "asf", "-c:a", "wmav2"}, 44100, 2, 100},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing encoder counts as a failure, not a skip, so an untested format cannot pass
        // unnoticed; the remaining formats still run.
        if (!haveEncoder(QString::fromLatin1(c.encoder))) {
            ADD_FAILURE() << "encoder " << c.encoder << " missing: case not run";
            continue;
        }
        const QString path = file(QString::fromLatin1(c.fileName));
        ASSERT_TRUE(encodeFloat(file(c.narrowSource ? "tones16m.f32" : "tones44.f32"),
                                c.narrowSource ? 16000 : 44100, c.narrowSource ? 1 : 2, path,
                                c.args));
        const Decoded d = decodeFile(path);
        ASSERT_EQ(d.error, 0);
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.channels, c.channels);
        // The extra 0.5 ms is about 22 frames at 44100 Hz, so even a tolerance of 0 is not a
        // sample-exact check. That is done separately for 16- and 24-bit sources.
        EXPECT_NEAR(d.durationMs(), 2000.0, c.toleranceMs + 0.5);
        // The sound itself came through: loud around the tones, quiet in the gap.
        EXPECT_GT(d.peak(200, 600), 0.3);
        EXPECT_GT(d.peak(1400, 1800), 0.3);
        EXPECT_LT(d.peak(900, 1100), 0.05);
        // Each channel in its place: every one has its own pitch.
        for (int ch = 0; ch < d.channels; ++ch) {
            SCOPED_TRACE(testing::Message() << "channel " << ch);
            // 200 to 700 ms lies well inside the first tone, frames 8820 to 30870 at 44100 Hz, so
            // neither the start of the file nor the gap disturbs the measured pitch.
            const int64_t from = int64_t(d.rate) * 200 / 1000, to = int64_t(d.rate) * 700 / 1000;
            EXPECT_NEAR(measuredHz(d.samples, d.channels, ch, d.rate, from, to), toneHz(ch),
                        toneHz(ch) * 0.03);
        }
    }
}

TEST_F(DecoderTest, VideoFileGivesItsSoundAndSilentVideoHasNoAudioStream) {
    if (!haveEncoder("mpeg4") || !haveEncoder("aac"))
        GTEST_SKIP() << "mpeg4 or aac encoder missing";
    const QString withSound = file("clip.mp4");
    // The video stream comes first, so the decoder has to look for the sound.
    ASSERT_TRUE(runFfmpeg({"-f",     "lavfi", "-i",   "testsrc=size=64x64:rate=10:duration=2",
                           "-f",     "f32le", "-ar",  "44100",
                           "-ac",    "2",     "-i",   file("tones44.f32"),
                           "-map",   "0:v",   "-map", "1:a",
                           "-c:v",   "mpeg4", "-c:a", "aac",
                           withSound}));
    const Decoded d = decodeFile(withSound);
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
    EXPECT_NEAR(d.durationMs(), 2000.0, 30.5);
    EXPECT_GT(d.peak(200, 600), 0.3);

    // The same kind of video without a sound stream: it opens as media, yet it must be reported as
    // having no audio rather than as not being audio.
    const QString silent = file("silent.mp4");
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1", "-c:v", "mpeg4", silent}));
    EXPECT_EQ(decodeFile(silent).error, ErrNoAudioStream);
}

// Module length follows from its tempo: a tick lasts 2.5 / 125 s = 20 ms, and 64 rows of 6 ticks
// make 384 ticks, or 7680 ms.
TEST_F(DecoderTest, TrackerModuleDecodes) {
    const std::vector<uint8_t> mod = makeProtrackerModule();
    const QString path = file("tune.mod");
    ASSERT_TRUE(writeBytes(path, mod.data(), mod.size()));
    const Decoded d = decodeFile(path);
    // FFmpeg builds may lack libopenmpt, and then the file is either not recognised or has no
    // decoder. Any other error still fails the test.
    if (d.error == ErrNotAudio || d.error == ErrCodecUnavailable)
        GTEST_SKIP() << "this FFmpeg has no tracker module support (libopenmpt)";
    ASSERT_EQ(d.error, 0);
    EXPECT_GT(d.rate, 0);
    EXPECT_EQ(d.channels, 2);
    // One pattern of 64 rows at speed 6 and 125 BPM lasts 7.68 s.
    EXPECT_NEAR(d.durationMs(), 7680.0, 100.0);
    EXPECT_GT(d.peak(0, 1000), 0.01);
}

// --- exactness of 16- and 24-bit sources ---

struct ExactCase {
    const char* name;
    const char* fileName;
    // Selects the raw input, the sample format given to ffmpeg and the divisor used in the
    // comparison, so it must agree with the codec in args.
    int bits;
    QStringList args;
};

TEST_F(DecoderTest, SixteenAndTwentyFourBitSourcesAreSampleExact) {
    const int64_t frames = 44100 * 3 + 17; // not a multiple of any codec block size
    const std::vector<int16_t> s16 = makeInt16Pattern(frames * 2, 7);
    const std::vector<int32_t> s24 = makeInt24Pattern(frames * 2, 11);
    ASSERT_TRUE(writeBytes(file("p16.raw"), s16.data(), s16.size() * 2));
    // Each 24-bit value sits in an int32_t and is packed into three bytes, lowest first, as s24le
    // expects: -2 becomes FE FF FF. The top byte holds only copies of the sign and is dropped.
    std::vector<uint8_t> packed24;
    for (int32_t v : s24)
        for (int b = 0; b < 3; ++b)
            packed24.push_back(uint8_t((uint32_t(v) >> (8 * b)) & 0xFF));
    ASSERT_TRUE(writeBytes(file("p24.raw"), packed24.data(), packed24.size()));

    const std::vector<ExactCase> cases = {
        {"wav 16", "e16.wav", 16, {"-c:a", "pcm_s16le"}},
        {"flac 16", "e16.flac", 16, {"-c:a", "flac"}},
        {"wav 24", "e24.wav", 24, {"-c:a", "pcm_s24le"}},
        {"flac 24", "e24.flac", 24, {"-c:a", "flac"}},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.fileName));
        ASSERT_TRUE(
            runFfmpeg(QStringList{"-f", c.bits == 16 ? "s16le" : "s24le", "-ar", "44100", "-ac",
                                  "2", "-i", file(c.bits == 16 ? "p16.raw" : "p24.raw")} +
                      c.args + QStringList{path}));
        const Decoded d = decodeFile(path);
        ASSERT_EQ(d.error, 0);
        // This has to stop the test on a mismatch, because the loop below indexes d.samples by the
        // expected length.
        ASSERT_EQ(d.frames, frames);
        // Full scale is 2^15 or 2^23. Dividing by a power of two loses nothing, and a float's
        // 24-bit significand holds every 24-bit sample, so the values can be compared with != and
        // no tolerance: 16384 / 32768 is exactly 0.5.
        const double scale = c.bits == 16 ? 32768.0 : 8388608.0;
        // Differences are counted and reported once; a check per sample could print over 260,000
        // failures.
        int64_t mismatches = 0;
        for (int64_t i = 0; i < frames * 2; ++i) {
            const double want = (c.bits == 16 ? s16[size_t(i)] : s24[size_t(i)]) / scale;
            if (double(d.samples[size_t(i)]) != want)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// --- files that cannot be loaded, and files that load what they hold ---

TEST_F(DecoderTest, UnloadableFilesAreToldApart) {
    const QByteArray text = QByteArray("This is a text file, not a sound.\n").repeated(40);
    writeBytes(file("notes.mp3"), text.constData(), size_t(text.size()));
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", file("cover.png")}));
    // A valid picture under a sound name is expected to count as not audio, unlike a video without
    // sound, which gives ErrNoAudioStream.
    QFile::copy(file("cover.png"), file("cover.mp3"));
    writeBytes(file("zero.mp3"), "", 0);
    // A Windows CD track shortcut: RIFF, "CDDA", a small format chunk.
    const char cda[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'C', 'D', 'D', 'A',
                          'f', 'm', 't', ' ', 24, 0, 0, 0, 1,   0,   1,   0};
    writeBytes(file("Track01.cda"), cda, sizeof cda);
    writeBytes(file("shortcut.wav"), cda, sizeof cda); // found by its content as well
    // Here only the name says CD shortcut, in capitals and over plain text. Together with
    // shortcut.wav, where only the content says so, it shows that either sign is enough.
    writeBytes(file("TRACK02.CDA"), text.constData(), size_t(text.size()));
    // A WAV whose format tag names no codec FFmpeg knows.
    const unsigned char unknownWav[] = {
        'R', 'I', 'F',  'F',  44, 0, 0,    0,    'W', 'A', 'V',  'E',  'f', 'm', 't', ' ', 16, 0,
        0,   0,   0x77, 0x77, 2,  0, 0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,   0,   16, 0,
        'd', 'a', 't',  'a',  8,  0, 0,    0,    1,   2,   3,    4,    5,   6,   7,   8};
    writeBytes(file("strange.wav"), unknownWav, sizeof unknownWav);
    // A folder exists but cannot be read as a file, so it must not be reported as missing.
    QDir(s_dir->path()).mkdir("folder.mp3");

    const std::vector<std::pair<const char*, int>> cases = {
        {"notes.mp3", ErrNotAudio},        {"cover.mp3", ErrNotAudio},
        {"zero.mp3", ErrFileEmpty},        {"missing.mp3", ErrFileNotFound},
        {"Track01.cda", ErrCdaShortcut},   {"shortcut.wav", ErrCdaShortcut},
        {"TRACK02.CDA", ErrCdaShortcut},   {"strange.wav", ErrCodecUnavailable},
        {"folder.mp3", ErrFileUnreadable}, {"nodir/missing.mp3", ErrFileNotFound},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decodeFile(file(QString::fromLatin1(name))).error, code);
    }
}

TEST_F(DecoderTest, FileWithoutReadPermissionIsUnreadable) {
    const QString path = file("locked.flac");
    ASSERT_TRUE(encodeFloat(file("tones44.f32"), 44100, 2, path, {}));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    const std::string native = QFile::encodeName(path).toStdString();
    // An ordinary user is refused by mode 0 directly, so no child process is needed.
    if (::geteuid() != 0) {
        EXPECT_EQ(openAudioFile(native).error, ErrFileUnreadable);
        return;
    }
    // Root reads anything: probe from a child process that gave up root first.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit() on each path, so it never runs the rest of the tests or the
    // parent's exit handlers. Its exit status carries the error code back.
    if (child == 0) {
        // The group has to go first: once the user ID is no longer root, the process may not
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(openAudioFile(native).error);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code can be read only after a normal exit; a child killed by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop root in the child";
    EXPECT_EQ(WEXITSTATUS(status), ErrFileUnreadable);
}

/// A PCM WAV file of `frames` frames of a low square wave, with what its header claims.
QByteArray pcmWav(int rate, int channels, int frames) {
    // The samples are built first because two header fields need their size.
    QByteArray data;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // The sign flips every 8 frames, so one period is 16 frames: 500 Hz at a rate of 8000.
            // All channels carry the same value.
            const int16_t v = (f / 8) % 2 ? 8000 : -8000;
            data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
    QByteArray w;
    // WAV numbers are little-endian, so the lowest byte goes out first whatever the machine's own
    // order.
    auto put32 = [&w](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.append(char((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&w](uint32_t v) { w.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    w.append("RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    put32(uint32_t(36 + data.size()));
    w.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(uint32_t(channels));
    put32(uint32_t(rate));
    // Bytes per second, then bytes per frame, both at 2 bytes a sample: 8000 Hz with 64 channels
    // gives 1,024,000 and 128.
    put32(uint32_t(rate * channels * 2));
    put16(uint32_t(channels * 2));
    put16(16);
    w.append("data");
    put32(uint32_t(data.size()));
    return w + data;
}

TEST_F(DecoderTest, HeadersClaimingImpossibleRatesOrChannelsAreRefusedBeforeDecoding) {
    struct Case {
        int rate;
        int channels;
        int error;
    };
    // The pairs sit on both sides of each limit: 999 Hz is refused and 1000 accepted, 65 channels
    // are refused and 64 accepted.
    const std::vector<Case> cases = {
        {1, 2, ErrRateTooLow},
        {999, 1, ErrRateTooLow},
        {1000, 1, 0},
        {44100, 512, ErrTooManyChannels},
        {8000, 65, ErrTooManyChannels},
        {8000, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const QString path = file(QStringLiteral("claim-%1-%2.wav").arg(c.rate).arg(c.channels));
        const QByteArray wav = pcmWav(c.rate, c.channels, 2000);
        ASSERT_TRUE(writeBytes(path, wav.constData(), size_t(wav.size())));
        const OpenedAudio opened = openAudioFile(QFile::encodeName(path).toStdString());
        EXPECT_EQ(opened.error, c.error);
        // A decoder is present exactly when there is no error, so a refused file leaves nothing to
        // decode with.
        EXPECT_EQ(bool(opened.decoder), c.error == 0);
        if (c.error == 0) {
            const Decoded d = decodeFile(path);
            EXPECT_EQ(d.error, 0);
            EXPECT_EQ(d.channels, c.channels);
            EXPECT_EQ(d.frames, 2000);
        }
    }
}

TEST_F(DecoderTest, EmptyDataGivesNothingToLoad) {
    // A complete stereo header at 44100 Hz whose data chunk has length 0, so the file is not empty
    // but holds no sound.
    const unsigned char emptyWav[] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                      'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                      2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                      0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    writeBytes(file("nodata.wav"), emptyWav, sizeof emptyWav);
    const Decoded d = decodeFile(file("nodata.wav"));
    // Zero frames count as a failure, not as a successful load of nothing.
    EXPECT_EQ(d.error, ErrDecodeFailed);
    EXPECT_EQ(d.frames, 0);
}

// The suffix in ext names the whole, cut and damaged copies alike, so each is opened under its
// true type.
struct DamageCase {
    const char* name;
    const char* encoder;
    QStringList args;
    const char* ext;
};

TEST_F(DecoderTest, TruncatedAndDamagedFilesLoadWhatIsThere) {
    const std::vector<DamageCase> cases = {
        {"mp3", "libmp3lame", {"-b:a", "128k"}, "mp3"},
        {"flac", "flac", {}, "flac"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!haveEncoder(QString::fromLatin1(c.encoder)))
            GTEST_SKIP() << c.encoder << " encoder missing";
        const QString whole = file(QStringLiteral("whole.") + c.ext);
        ASSERT_TRUE(encodeFloat(file("steady.f32"), 44100, 2, whole, c.args));

        const QString cut = file(QStringLiteral("cut.") + c.ext);
        // Half the bytes of a 6 s file should give about 3 s. The bounds of 2400 and 3600 ms allow
        // for bytes not being spread evenly over time.
        ASSERT_TRUE(truncateCopy(whole, cut, 0.5));
        const Decoded t = decodeFile(cut);
        ASSERT_EQ(t.error, 0);
        EXPECT_GT(t.durationMs(), 0.4 * 6000);
        EXPECT_LT(t.durationMs(), 0.6 * 6000);
        // The last half second must be loud, so the missing part has not been filled up with
        // silence.
        EXPECT_GT(t.peak(int(t.durationMs()) - 500, int(t.durationMs())), 0.3);

        // Noise over 40-45 % of the bytes: the decode goes on past it to the end.
        const QString hurt = file(QStringLiteral("hurt.") + c.ext);
        ASSERT_TRUE(damageCopy(whole, hurt, 0.40, 0.45));
        const Decoded h = decodeFile(hurt);
        ASSERT_EQ(h.error, 0);
        // Losing 5 % of the bytes would cost about 300 ms; up to 900 ms may go, as a codec can
        // drop more than the damaged bytes. The upper bound leaves 60 ms for padding.
        EXPECT_GT(h.durationMs(), 0.85 * 6000);
        EXPECT_LT(h.durationMs(), 6000 + 60);
        // This window lies near the end, long after the damage at roughly 2.4 to 2.7 s, so sound
        // here proves that decoding recovered. It stops 200 ms early to stay clear of the file's
        // last frames.
        EXPECT_GT(h.peak(int(h.durationMs()) - 1000, int(h.durationMs()) - 200), 0.3);
    }
}

TEST_F(DecoderTest, CancelStopsTheDecode) {
    const QString path = file("cancel.flac");
    ASSERT_TRUE(encodeFloat(file("steady.f32"), 44100, 2, path, {}));
    OpenedAudio opened = openAudioFile(QFile::encodeName(path).toStdString());
    ASSERT_EQ(opened.error, 0);
    std::atomic<bool> cancel{false};
    int64_t seen = 0;
    const DecodeResult r = opened.decoder->decodeAll(
        [&](const float*, int64_t frames) {
            seen += frames;
            // The flag is raised once more than one second has been delivered. The callback goes
            // on returning true, so the flag alone can end the decode.
            if (seen > 44100)
                cancel = true;
            return true;
        },
        nullptr, cancel);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.error, ErrCancelled);
    // The bound is 3 s of a 6 s file: a few blocks may still arrive after the flag is set, but not
    // the whole file.
    EXPECT_LT(seen, 44100 * 3);
}

} // namespace
