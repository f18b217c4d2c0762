// What the exporter does around the encoding: the exact cut, the conversion of rate and
// channels, the temporary file and the rename, and every failure code with nothing left behind.

#include "AcmCodecs.h"
#include "EncoderSettings.h"
#include "EncodingPlan.h"
#include "ErrorCodes.h"
#include "ExportFixtures.h"
#include "Exporter.h"
#include "Id3Writer.h"
#include "Mp3Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <numbers>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace wavelot;
using namespace exportfx;

namespace {

// Builds a request that is valid as it stands, so a test only has to change the one thing it is
// about. The bits code goes into slot 1 of the WAV row of properties. Each format has its own row,
// so a test that switches the format must also fill that format's row. The default code 1 gives
// two bytes a sample behind a 44-byte header, which the size checks further down count on.
ExportRequest wavRequest(const QString& path, int rate, int channels, int startMs, int endMs,
                         int bitsCode = 1) {
    ExportRequest r;
    r.sampleRate = rate;
    r.channels = channels;
    r.startMs = startMs;
    r.endMs = endMs;
    r.path = path;
    r.encoder.format = FormatWav;
    r.encoder.properties[FormatWav][1] = bitsCode;
    return r;
}

// The cancel flag lives and dies here and is never set, so no export started through this helper
// can be cancelled. The cancel test calls exportRange itself for that reason. Without a percent
// callback an empty std::function is handed on.
ExportOutcome runExport(const LoadedSound& sound, const ExportRequest& request,
                        const std::function<void(int)>& percent = {}) {
    std::atomic<bool> cancel{false};
    return exportRange(sound, request, percent, cancel);
}

// --- the cut and the conversion ---

TEST(ExportCut, SameRateFileHoldsExactlyTheRowsSamples) {
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const int rate = 44100;
    // makeSamples puts its values on the 16-bit grid, so a 16-bit file can hold them without loss
    // and the samples can be compared with ASSERT_EQ instead of a tolerance.
    const std::vector<float> samples = makeSamples(rate, 2, rate * 2);
    const auto sound = makeSound(rate, 2, samples);
    struct Case {
        int format, bits;
        const char* ext;
    };
    for (const Case c :
         {Case{FormatWav, 1, ".wav"}, Case{FormatAiff, 2, ".aiff"}, Case{FormatAu, 1, ".au"}}) {
        QTemporaryDir dir;
        // Neither 123 ms nor 1789 ms falls on a whole frame at 44100 Hz, so the rounding of both
        // edges is tested too.
        ExportRequest r = wavRequest(dir.filePath(QStringLiteral("t") + c.ext), rate, 2, 123, 1789);
        r.encoder.format = c.format;
        r.encoder.properties[size_t(c.format)][1] = c.bits;
        ASSERT_EQ(runExport(*sound, r).error, 0);
        const std::vector<float> decoded = decodeWithFfmpeg(r.path, 2);
        // Integer division rounds both edges down: 123 ms is frame 5424 (5424.3) and 1789 ms is
        // frame 78894 (78894.9). The file must hold 73470 frames, which is 146940 floats in
        // stereo. The factor 2 comes after the division, so that the index stays on a left sample.
        const size_t first = size_t(123 * rate / 1000) * 2;
        const size_t last = size_t(1789 * rate / 1000) * 2;
        ASSERT_EQ(decoded.size(), last - first) << c.ext;
        for (size_t i = 0; i < decoded.size(); ++i)
            ASSERT_EQ(decoded[i], samples[first + i]) << c.ext << " sample " << i;
    }
}

TEST(ExportCut, ResampledTrackStartsAndEndsOnTheCutWithoutARamp) {
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg not installed";
    // A loud 1 kHz tone across the whole sound: a track cut out of its middle must begin at
    // full level (no fade-in from the filter seeing silence before the cut, no click) and
    // keep the tone's phase, at every output rate.
    const int inRate = 44100;
    // 1 kHz lies below half of the lowest output rate (5512.5 Hz at 11025), so the tone has to
    // survive every conversion at its full level.
    const double hz = 1000;
    std::vector<float> samples(size_t(inRate) * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.8 * std::sin(2 * std::numbers::pi * hz * double(i) / inRate));
    const auto sound = makeSound(inRate, 1, samples);
    for (int outRate : {48000, 22050, 11025}) {
        QTemporaryDir dir;
        ExportRequest r =
            wavRequest(dir.filePath(QStringLiteral("t.wav")), outRate, 1, 250, 1250, 3);
        ASSERT_EQ(runExport(*sound, r).error, 0);
        const std::vector<float> decoded = decodeWithFfmpeg(r.path, 1);
        // The cut is exactly one second long, so the frame count must equal the output rate. A
        // filter that drops its tail or adds its delay would change the count.
        ASSERT_EQ(int64_t(decoded.size()), int64_t(outRate)) << outRate;
        double worst = 0;
        for (size_t k = 0; k < decoded.size(); ++k) {
            // Output frame k lies 250 ms plus k output periods into the sound. 250 ms is exactly
            // 11025 input frames, so rounding of the cut adds no offset of its own.
            const double t = 0.25 + double(k) / outRate;
            const double ideal = 0.8 * std::sin(2 * std::numbers::pi * hz * t);
            worst = std::max(worst, std::abs(decoded[k] - ideal));
        }
        // The limit is tight enough to catch a shift of a single frame: at 48000 Hz that turns the
        // tone by 0.13 rad, an error of up to about 0.1, and at the lower rates the error is
        // larger still.
        EXPECT_LT(worst, 0.01) << "at " << outRate << " Hz";
    }
}

TEST(ExportCut, ChannelsAreMixedAndCopiedAtTheirLevel) {
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const int rate = 48000;
    const std::vector<float> stereo = makeSamples(rate, 2, rate / 2);
    const std::vector<float> mono = makeSamples(rate, 1, rate / 2);
    QTemporaryDir dir;
    // Stereo to mono: the mean of the two channels.
    ExportRequest toMono = wavRequest(dir.filePath(QStringLiteral("m.wav")), rate, 1, 0, 500, 3);
    // The temporary shared_ptr lives until the end of the full expression, so the sound stays
    // valid for the whole export.
    ASSERT_EQ(runExport(*makeSound(rate, 2, stereo), toMono).error, 0);
    const std::vector<float> m = decodeWithFfmpeg(toMono.path, 1);
    ASSERT_EQ(m.size(), stereo.size() / 2);
    // The mean of two 16-bit values can fall halfway between two steps. A 16-bit file would then
    // be off by about 1.5e-5, more than the 1e-6 allowed here, which is why this request does not
    // use the default bits code.
    for (size_t i = 0; i < m.size(); ++i)
        ASSERT_NEAR(m[i], (stereo[2 * i] + stereo[2 * i + 1]) / 2, 1e-6) << i;
    // Mono to stereo: the channel on both sides, not lowered.
    ExportRequest toStereo = wavRequest(dir.filePath(QStringLiteral("s.wav")), rate, 2, 0, 500);
    // The copied channel stays on the 16-bit grid, so the default bits code is enough and both
    // sides must match exactly.
    ASSERT_EQ(runExport(*makeSound(rate, 1, mono), toStereo).error, 0);
    const std::vector<float> s = decodeWithFfmpeg(toStereo.path, 2);
    ASSERT_EQ(s.size(), mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(s[2 * i], mono[i]) << i;
        ASSERT_EQ(s[2 * i + 1], mono[i]) << i;
    }
}

// An end beyond the sound is shortened, while a start at or beyond its end is refused (see
// start_beyond_sound in the failure table).
TEST(ExportCut, EndPastTheSoundIsTheSoundsEnd) {
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate)); // 1 s
    QTemporaryDir dir;
    ExportRequest r = wavRequest(dir.filePath(QStringLiteral("t.wav")), rate, 2, 400, 5000);
    ASSERT_EQ(runExport(*sound, r).error, 0);
    // 400 ms is frame 17640, so 44100 - 17640 = 26460 frames remain, or 52920 floats.
    EXPECT_EQ(decodeWithFfmpeg(r.path, 2).size(), size_t(rate - 400 * rate / 1000) * 2);
}

// --- MP3 tables and the rate move ---

TEST(Mp3Tables, LameTablesPerMpegVersion) {
    struct Case {
        int rate;
        size_t count;
        int lowest, highest;
    };
    for (const Case c :
         {Case{48000, 14, 32000, 320000}, Case{44100, 14, 32000, 320000},
          Case{32000, 14, 32000, 320000}, Case{22050, 14, 8000, 160000},
          Case{16000, 14, 8000, 160000}, Case{11025, 8, 8000, 64000}, Case{8000, 8, 8000, 64000}}) {
        const std::vector<int> t = mp3Bitrates(c.rate);
        // This check has to be fatal, because front() and back() on an empty table are undefined.
        ASSERT_EQ(t.size(), c.count) << c.rate;
        EXPECT_EQ(t.front(), c.lowest) << c.rate;
        EXPECT_EQ(t.back(), c.highest) << c.rate;
        EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    }
    // A rate without a table gives an empty list and no error, and the settings object reports the
    // same case as a count of 0.
    EXPECT_TRUE(mp3Bitrates(96000).empty());
    EncoderSettings settings;
    EXPECT_EQ(settings.Mp3Settings().Mp3BitrateCount(44100), 14);
    EXPECT_EQ(settings.Mp3Settings().Mp3BitrateAt(44100, 0), 32000);
    EXPECT_EQ(settings.Mp3Settings().Mp3BitrateAt(44100, 8), 128000);
    // The index counts from 0, so 14 is one past the last of the 14 entries. Such an index is
    // answered with 0, which no table holds as a bitrate.
    EXPECT_EQ(settings.Mp3Settings().Mp3BitrateAt(44100, 14), 0);
    EXPECT_EQ(settings.Mp3Settings().Mp3BitrateCount(12345), 0);
}

// The wanted rate is kept if its table holds the bitrate; otherwise the nearest rate whose table
// does is taken, upwards or downwards. 11025 Hz stops at 64000 bit/s, so 128000 moves it up to
// 16000 Hz, while 8000 bit/s moves 48000 Hz down to 24000. Bitrate 0 leaves 44100 Hz as it is, and
// 96000 Hz, which has no table, comes down to 48000. A bitrate found in no table, such as 100000,
// gives 0, which callers must treat as a refusal.
TEST(Mp3Tables, ABitrateTheRateCannotCarryMovesToTheNearestRateThatCan) {
    struct Case {
        int wanted, bitRate, rate;
    };
    for (const Case c :
         {Case{44100, 128000, 44100}, Case{11025, 128000, 16000}, Case{22050, 128000, 22050},
          Case{22050, 192000, 32000}, Case{48000, 8000, 24000}, Case{11025, 64000, 11025},
          Case{44100, 0, 44100}, Case{96000, 128000, 48000}, Case{44100, 100000, 0}})
        EXPECT_EQ(mp3RateFor(c.wanted, c.bitRate), c.rate) << c.wanted << " " << c.bitRate;
}

// --- the compressed-WAV codecs ---

TEST(AcmCodecs, ListHoldsTheWavCodecsWithReadableFormats) {
    const std::vector<AcmCodec>& codecs = acmCodecs();
    ASSERT_FALSE(codecs.empty());
    QStringList encoders;
    // The rate is written with a comma between thousands, and the bitrate part may be missing or
    // have one decimal. "8,000 Hz, Mono, 13 kbit/s" matches, "8000 Hz, Mono" does not.
    const QRegularExpression name(
        QStringLiteral("^\\d{1,3}(,\\d{3})* Hz, (Mono|Stereo)(, \\d+(\\.\\d)? kbit/s)?$"));
    for (const AcmCodec& c : codecs) {
        encoders << QString::fromStdString(c.encoder);
        EXPECT_FALSE(c.formats.empty()) << c.encoder;
        for (const AcmFormat& f : c.formats)
            EXPECT_TRUE(name.match(QString::fromStdString(f.name)).hasMatch()) << f.name;
    }
    for (const char* expected : {"adpcm_ima_wav", "adpcm_ms", "pcm_alaw", "pcm_mulaw"})
        EXPECT_TRUE(encoders.contains(QLatin1String(expected))) << expected;
    for (const char* absent : {"aac", "libspeex", "pcm_s16le"})
        EXPECT_FALSE(encoders.contains(QLatin1String(absent))) << absent;
    // The settings object answers the same list.
    EncoderSettings settings;
    settings.AcmSettings().EnumerateAcmCodecs();
    // An export names its codec and format by their positions in this list, so the settings object
    // has to show the same list as acmCodecs(), or a user's choice would select another codec.
    ASSERT_EQ(settings.AcmSettings().AcmCodecCount(), int(codecs.size()));
    EXPECT_EQ(settings.AcmSettings().AcmFormatName(0, 0).toStdString(), codecs[0].formats[0].name);
    // Whether this encoder exists depends on how the FFmpeg libraries were built, so its format is
    // checked only when it is listed.
    if (encoders.contains(QLatin1String("libgsm_ms"))) {
        const AcmCodec& gsm = codecs[size_t(encoders.indexOf(QLatin1String("libgsm_ms")))];
        ASSERT_EQ(gsm.formats.size(), 1u);
        EXPECT_EQ(gsm.formats[0].name, "8,000 Hz, Mono, 13 kbit/s");
    }
}

TEST(AcmCodecs, EveryCodecWritesAWavFileThatDecodesAtItsFormat) {
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate * 2));
    const std::vector<AcmCodec>& codecs = acmCodecs();
    for (size_t ci = 0; ci < codecs.size(); ++ci) {
        const AcmCodec& codec = codecs[ci];
        // The first and the last format of each codec: its lowest and highest rate.
        for (size_t fi : {size_t(0), codec.formats.size() - 1}) {
            const AcmFormat& f = codec.formats[fi];
            QTemporaryDir dir;
            ExportRequest r;
            // Zero for rate and channels leaves both to the chosen codec format. The probe below
            // expects the values of that format, not the 44100 Hz stereo of the sound.
            r.sampleRate = 0;
            r.channels = 0;
            r.startMs = 200;
            r.endMs = 1200;
            r.path = dir.filePath(QStringLiteral("t.wav"));
            r.encoder.format = FormatAcm;
            // Slot 1 holds the position of the codec and slot 2 the position of the format within
            // that codec.
            r.encoder.properties[FormatAcm] = {0, int(ci), int(fi), 0};
            const ExportOutcome o = runExport(*sound, r);
            ASSERT_EQ(o.error, 0) << codec.encoder << " " << f.name << ": "
                                  << o.message.toStdString();
            const QJsonObject probed = probe(r.path);
            const QJsonObject stream = firstStream(probed);
            EXPECT_EQ(probed.value(QStringLiteral("format"))
                          .toObject()
                          .value(QStringLiteral("format_name"))
                          .toString(),
                      QStringLiteral("wav"));
            EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString().toStdString(),
                      codec.codec);
            // ffprobe writes sample_rate into its JSON as a string but channels as a number, so
            // the two are read differently.
            EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString().toInt(), f.sampleRate)
                << codec.encoder;
            EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), f.channels)
                << codec.encoder;
            const std::vector<float> decoded = decodeWithFfmpeg(r.path, f.channels);
            // The floats are divided by the channels to get frames, then by the rate to get time.
            // The tolerance is one codec block plus 10 ms: a block of 2000 frames at 8000 Hz would
            // allow 250 + 10 ms.
            const double ms = double(decoded.size()) / f.channels / f.sampleRate * 1000;
            // To the codec's block: the last block is filled up with silence.
            EXPECT_NEAR(ms, 1000, 1000.0 * f.frameSize / f.sampleRate + 10)
                << codec.encoder << " " << f.name;
            // Filling up the last block may only lengthen the file. Losing a partly filled block
            // at the end would show here as less than the requested second.
            EXPECT_GE(ms, 999) << codec.encoder << " " << f.name;
        }
    }
}

// --- the file: temporary name, rename, failures ---

struct FailureCase {
    // Shown in every message, since all cases run within one test.
    const char* label;
    int expected;
    // Gets a valid request and the case's own empty folder, and spoils one aspect of the request.
    // It may also create files in the folder for that purpose.
    std::function<void(ExportRequest&, const QString& dir)> change;
};

// Each case starts from a good request for 100 to 900 ms and gets a fresh folder, so the one
// change is the only possible reason for the refusal. The checks are not fatal, so one wrong code
// does not hide the cases after it. A new failure needs only a new row.
TEST(ExportFailures, EachGivesItsCodeAndLeavesNothing) {
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate * 2)); // 2000 ms
    const std::vector<FailureCase> cases = {
        {"end_before_start", ErrInvalidRange,
         [](ExportRequest& r, const QString&) {
             r.endMs = 100;
             r.startMs = 200;
         }},
        {"end_equals_start", ErrInvalidRange,
         [](ExportRequest& r, const QString&) { r.endMs = r.startMs; }},
        {"negative_start", ErrInvalidRange,
         [](ExportRequest& r, const QString&) { r.startMs = -10; }},
        {"start_beyond_sound", ErrInvalidRange,
         [](ExportRequest& r, const QString&) {
             // The sound is 2000 ms long, so 2000 is the first start that has no sample behind it.
             r.startMs = 2000;
             r.endMs = 3000;
         }},
        {"missing_folder", ErrCannotCreate,
         [](ExportRequest& r, const QString& d) { r.path = d + "/no/such/t.wav"; }},
        {"folder_is_a_file", ErrCannotCreate,
         [](ExportRequest& r, const QString& d) {
             // With a plain file in the place of the folder, nothing can be created below it,
             // although every part of the path before the last exists.
             writeFile(d + "/plain", "x");
             r.path = d + "/plain/t.wav";
         }},
        {"name_dot", ErrCannotCreate,
         [](ExportRequest& r, const QString& d) { r.path = d + "/."; }},
        {"name_dotdot", ErrCannotCreate,
         [](ExportRequest& r, const QString& d) { r.path = d + "/.."; }},
        {"name_empty", ErrCannotCreate,
         [](ExportRequest& r, const QString& d) { r.path = d + "/"; }},
        {"target_is_a_folder", ErrCannotCreate,
         [](ExportRequest& r, const QString& d) {
             QDir(d).mkdir("sub");
             // A folder in the place of the target gives ErrCannotCreate and not ErrFileExists,
             // because replacing could not help there.
             r.path = d + "/sub";
         }},
        {"wav_bits_code", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) { r.encoder.properties[FormatWav][1] = 7; }},
        {"rate_zero_channels_nine", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) { r.channels = 9; }},
        {"mp3_bitrate_in_no_table", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatMp3;
             r.encoder.properties[FormatMp3] = {0, 1, 0, 100000};
         }},
        {"mp3_three_channels", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatMp3;
             // The bitrate is a valid one, so that only the three channels can be the cause.
             r.encoder.properties[FormatMp3] = {0, 1, 0, 128000};
             r.channels = 3;
         }},
        {"wma_rate_too_high", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatWma;
             r.encoder.properties[FormatWma] = {0, 1, 128000, 0};
             r.sampleRate = 96000;
         }},
        {"acm_codec_out_of_list", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatAcm;
             r.encoder.properties[FormatAcm] = {0, 999, 0, 0};
         }},
        {"acm_format_out_of_list", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatAcm;
             // Codec 0 exists, so it is the format position alone that is out of range.
             r.encoder.properties[FormatAcm] = {0, 0, 9999, 0};
         }},
        {"aiff_bits_code_1", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatAiff;
             // The same code is accepted for WAV and AU in the cut test above, so the bits codes
             // have to be checked for each format separately.
             r.encoder.properties[FormatAiff][1] = 1;
         }},
        {"mp3_vbr_quality_10", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatMp3;
             r.encoder.properties[FormatMp3] = {0, 0, 10, 0};
         }},
        {"ogg_quality_11", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatOggVorbis;
             r.encoder.properties[FormatOggVorbis] = {0, 0, 11, 0};
         }},
        {"wma_mode_0", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) {
             r.encoder.format = FormatWma;
             // Differs in slot 1 from the settings of the WMA rate case, and the rate is left at
             // 44100 Hz, so that slot is what gets refused.
             r.encoder.properties[FormatWma] = {0, 0, 128000, 0};
         }},
        {"unknown_format", ErrEncoderSettings,
         [](ExportRequest& r, const QString&) { r.encoder.format = 5; }},
    };
    for (const FailureCase& c : cases) {
        QTemporaryDir dir;
        ExportRequest r = wavRequest(dir.filePath(QStringLiteral("t.wav")), rate, 2, 100, 900);
        c.change(r, dir.path());
        // Taken after the change, so that files made by the case itself, such as "plain" or "sub",
        // do not count as left behind.
        const QStringList before = folderEntries(dir.path());
        const ExportOutcome o = runExport(*sound, r);
        EXPECT_EQ(o.error, c.expected) << c.label << ": " << o.message.toStdString();
        EXPECT_FALSE(o.message.isEmpty()) << c.label;
        EXPECT_EQ(folderEntries(dir.path()), before) << c.label;
    }
}

TEST(ExportFailures, TheLoadedRecordingIsNeverReplaced) {
    const int rate = 44100;
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("side A.wav"));
    ASSERT_TRUE(writeFile(own, "the recording"));
    // The sound is built in memory and only carries this path as its source. The file can
    // therefore hold any text, and a single changed byte would be noticed.
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate), own);
    const ExportOutcome o = runExport(*sound, wavRequest(own, rate, 2, 0, 500));
    // A taken name normally gives ErrFileExists, which invites the caller to ask for replacing.
    // The sound's own source must get the other code, as it may not be replaced at all.
    EXPECT_EQ(o.error, ErrCannotCreate);
    EXPECT_EQ(readFile(own), QByteArray("the recording"));
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("side A.wav")});
}

TEST(ExportFile, HasNoNameUntilCompleteAndOnlyThenReplacesTheOldFile) {
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate * 3));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Track: 1?.wav")); // no protocol, no glob
    ASSERT_TRUE(writeFile(target, "old file"));
    QStringList seenWhileWriting;
    QByteArray targetWhileWriting;
    ExportRequest r = wavRequest(target, rate, 2, 0, 3000);
    r.replaceExisting = true;
    const ExportOutcome o = runExport(*sound, r, [&](int p) {
        // The folder is looked at once, at the first report of 50 percent or more, while the
        // export is still running. If no such report came, the list would stay empty and the check
        // below would fail, so the test cannot pass without having looked.
        if (p >= 50 && seenWhileWriting.isEmpty()) {
            seenWhileWriting = folderEntries(dir.path());
            targetWhileWriting = readFile(target);
        }
    });
    ASSERT_EQ(o.error, 0) << o.message.toStdString();
    // The unfinished file has no name at all, so a killed process leaves nothing behind.
    EXPECT_EQ(seenWhileWriting, QStringList{QStringLiteral("Track: 1?.wav")});
    EXPECT_EQ(targetWhileWriting, QByteArray("old file")); // the old file stays until the end
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("Track: 1?.wav")});
    // 44 bytes of header and 132300 frames of 4 bytes make 529244 bytes, so this is the new file
    // and it is complete.
    EXPECT_EQ(QFileInfo(target).size(), 44 + rate * 3 * 4);
}

TEST(ExportFile, ATakenNameIsKeptUnlessReplacingWasAsked) {
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate));
    // Half a second at 44100 Hz is 22050 frames of 4 bytes, with the header 88244 bytes.
    const qint64 wavSize = 44 + rate / 2 * 4;
    enum Kind { PlainFile, LinkToAFile, DanglingLink };
    // A dangling link counts as a taken name too. A check that follows links would call that name
    // free, so it has a case of its own.
    for (Kind kind : {PlainFile, LinkToAFile, DanglingLink}) {
        for (bool replace : {false, true}) {
            QTemporaryDir dir;
            const QString target = dir.filePath(QStringLiteral("t.wav"));
            const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
            ASSERT_TRUE(writeFile(elsewhere, "the linked file"));
            if (kind == PlainFile) {
                ASSERT_TRUE(writeFile(target, "old file"));
                // Permissions for the owner alone differ from what a new file usually gets, so it
                // can be seen whether they were carried over.
                ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
            } else {
                ASSERT_TRUE(
                    QFile::link(kind == LinkToAFile ? elsewhere : dir.filePath("gone"), target));
            }
            ExportRequest r = wavRequest(target, rate, 2, 0, 500);
            r.replaceExisting = replace;
            const ExportOutcome o = runExport(*sound, r);
            // The enum prints as its number, so "2 keep" is the dangling link without replacing.
            const std::string label = std::to_string(kind) + (replace ? " replace" : " keep");
            // Replacing a link must put a new file in the place of the link and not write through
            // it, so the linked file stays as it was in every case.
            EXPECT_EQ(readFile(elsewhere), QByteArray("the linked file")) << label;
            // The neighbour and the target, whether kept or replaced. A leftover temporary file
            // would be a third entry.
            EXPECT_EQ(folderEntries(dir.path()).size(), 2) << label;
            if (!replace) {
                EXPECT_EQ(o.error, ErrFileExists) << label;
                EXPECT_EQ(o.message, QStringLiteral("already exists")) << label;
                if (kind == PlainFile) {
                    EXPECT_EQ(readFile(target), QByteArray("old file")) << label;
                } else {
                    EXPECT_TRUE(QFileInfo(target).isSymLink()) << label;
                }
                continue;
            }
            ASSERT_EQ(o.error, 0) << label << ": " << o.message.toStdString();
            EXPECT_FALSE(QFileInfo(target).isSymLink()) << label;
            EXPECT_EQ(QFileInfo(target).size(), wavSize) << label;
            if (kind == PlainFile) { // the replaced file's permissions carry over
                // QFile reports the rights of the owner and of the current user in separate bits.
                // The mask drops the owner bits and leaves user, group and others, so any right
                // given to group or others fails the check.
                EXPECT_EQ(QFile::permissions(target) & 0x0FFF, QFile::ReadUser | QFile::WriteUser)
                    << label;
            }
        }
    }
}

TEST(ExportFile, AnMp3sTagOpensTheFileAndTheSamplesStayExact) {
    if (!haveTools() || !haveMutagen())
        GTEST_SKIP() << "ffmpeg or /usr/bin/python3 with mutagen not installed";
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate * 2));
    QTemporaryDir dir;
    ExportRequest r = wavRequest(dir.filePath(QStringLiteral("t.mp3")), rate, 2, 250, 1750);
    r.encoder.format = FormatMp3;
    r.encoder.properties[FormatMp3] = {0, 1, 0, 128000};
    // A picture of 300000 bytes makes the tag far longer than 16383 bytes, so its size no longer
    // fits into two of the 7-bit bytes an ID3v2 header uses. A wrong size would make readers look
    // for the audio in the wrong place.
    r.leadingBytes =
        renderId3v23({{"TIT2", QStringLiteral("Zw\u00f6lf")}, {"TPE1", QStringLiteral("The Band")}},
                     {QByteArray(300000, 'p'), "image/png", QStringLiteral("My Picture")});
    ASSERT_EQ(runExport(*sound, r).error, 0);
    bool ok = false;
    const QByteArray tags =
        python(QStringLiteral("import sys\n"
                              "from mutagen.id3 import ID3\n"
                              "t = ID3(sys.argv[1], translate=False)\n"
                              "print(t.version[1], t['TIT2'].text[0], "
                              "t['TPE1'].text[0], len(t.getall('APIC')[0].data))"),
               {r.path}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(QString::fromUtf8(tags).trimmed(), QStringLiteral("3 Zw\u00f6lf The Band 300000"));
    // The Info frame behind the tag still gives the decoder the delay and the padding.
    EXPECT_EQ(decodeWithFfmpeg(r.path, 2).size(), size_t(rate * 3 / 2 * 2));
    // Only an MP3 file takes leading bytes.
    r.encoder.format = FormatWav;
    // The request still carries the leading bytes, and its WAV row is still filled from
    // wavRequest, so the format is the only thing that makes it invalid. The new name lets the
    // last check see whether a file was made.
    r.path = dir.filePath(QStringLiteral("t.wav"));
    EXPECT_EQ(runExport(*sound, r).error, ErrInvalidArgument);
    EXPECT_FALSE(QFileInfo::exists(r.path));
}

TEST(ExportFile, CancelLeavesNothingAndKeepsTheOldFile) {
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate * 3));
    for (bool existing : {false, true}) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("t.mp3"));
        if (existing) {
            ASSERT_TRUE(writeFile(target, "old file"));
        }
        ExportRequest r = wavRequest(target, rate, 2, 0, 3000);
        r.encoder.format = FormatMp3;
        r.encoder.properties[FormatMp3] = {0, 1, 0, 128000};
        // Replacing is allowed, so the old file can survive only because the export was cancelled
        // before the rename.
        r.replaceExisting = true;
        std::atomic<bool> cancel{false};
        const ExportOutcome o = exportRange(
            *sound, r,
            [&](int p) {
                // The flag is set from within the progress callback, so the export is surely under
                // way by then and has to notice the flag between two pieces of work.
                if (p >= 30)
                    cancel = true;
            },
            cancel);
        EXPECT_EQ(o.error, ErrCancelled);
        EXPECT_EQ(folderEntries(dir.path()),
                  existing ? QStringList{QStringLiteral("t.mp3")} : QStringList());
        if (existing) {
            EXPECT_EQ(readFile(target), QByteArray("old file"));
        }
    }
}

TEST(ExportFile, DiskFullGivesItsCodeLeavesNothingAndKeepsTheOldFile) {
    // The file-size limit stands in for a full disk: writes past it fail with EFBIG, as they
    // fail with ENOSPC on a full filesystem.
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate * 3));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("t.wav"));
    // Has to be written before the limit is lowered, as the limit holds for the whole process.
    ASSERT_TRUE(writeFile(target, "old file"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Only with the signal ignored does the write
    // return an error that the exporter can turn into its code, so this comes before the limit is
    // set.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 102400 bytes against the 529244 of the full file, so the writing starts well and fails on
    // the way. Only the soft limit is lowered, because an unprivileged process could not raise the
    // hard limit again.
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ExportRequest r = wavRequest(target, rate, 2, 0, 3000);
    r.replaceExisting = true;
    const ExportOutcome o = runExport(*sound, r);
    // Limit and handler are put back before anything is checked, so that neither a failed check
    // nor a later test runs under them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(o.error, ErrDiskFull) << o.message.toStdString();
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("t.wav")});
    EXPECT_EQ(readFile(target), QByteArray("old file"));
}

// The files written one after another are the reference, and the parallel ones must match them
// byte for byte. Encoder state shared between exports would show as a difference. All threads read
// the same sound, so reading its store must work from several threads at once.
TEST(ExportFile, SeveralThreadsAtOnceWriteTheSameFilesAsOneAtATime) {
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const int rate = 44100;
    const auto sound = makeSound(rate, 2, makeSamples(rate, 2, rate * 4));
    QTemporaryDir serial, parallel;
    auto request = [&](const QString& folder, int k) {
        // Track k covers 900 ms from second k on. The last one ends at 3900 ms, inside the 4
        // seconds of sound, and the tracks do not overlap.
        ExportRequest r = wavRequest(QDir(folder).filePath(QStringLiteral("t%1.mp3").arg(k)), rate,
                                     2, k * 1000, k * 1000 + 900);
        r.encoder.format = FormatMp3;
        r.encoder.properties[FormatMp3] = {0, 1, 0, 128000};
        return r;
    };
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(runExport(*sound, request(serial.path(), k)).error, 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // k is captured by value, because the loop changes it while the threads are running. The
    // threads only count their failures, since a fatal check inside the lambda would leave just
    // the lambda and not the test.
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            if (runExport(*sound, request(parallel.path(), k)).error != 0)
                ++failures;
        });
    // All threads are joined before the first check, as they use the locals of this test by
    // reference.
    for (std::thread& t : threads)
        t.join();
    // readFile gives an empty array for a missing file, so the count is needed to tell a failed
    // export apart from a difference in content.
    EXPECT_EQ(failures.load(), 0);
    for (int k = 0; k < 4; ++k) {
        const QString name = QStringLiteral("t%1.mp3").arg(k);
        EXPECT_EQ(readFile(QDir(serial.path()).filePath(name)),
                  readFile(QDir(parallel.path()).filePath(name)))
            << k;
    }
}

} // namespace

namespace {

TEST(ExportFailures, AFolderWithoutWritePermissionCannotTakeTheFile) {
    // For root the permission bits do not block writing, so the export would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Reading and entering the folder stay allowed, so that creating the file is the only thing
    // that can fail.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const auto sound = makeSound(44100, 2, makeSamples(44100, 2, 44100));
    const ExportOutcome o = runExport(
        *sound, wavRequest(QDir(folder).filePath(QStringLiteral("t.wav")), 44100, 2, 0, 500));
    // Given back before the checks, so that the temporary folder can be cleared at the end even if
    // a file was left inside.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(o.error, ErrCannotCreate);
    EXPECT_TRUE(folderEntries(folder).isEmpty());
}

} // namespace
