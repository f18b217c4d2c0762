// Every output format and setting, written by the exporter and read back by ffprobe and the
// ffmpeg tool: codec, container, rate, channels, sample format and the decoded length.

#include "AcmCodecs.h"
#include "EncoderSettings.h"
#include "EncodingPlan.h"
#include "ErrorCodes.h"
#include "ExportFixtures.h"
#include "Exporter.h"
#include "Mp3Tables.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace wavelot;
using namespace exportfx;

namespace {

constexpr int SourceRate = 44100;
constexpr int StartMs = 500;
constexpr int EndMs = 2300; // a row of 1.8 s

struct FormatCase {
    const char* label;
    int format;
    std::array<int, 3> props; // properties 1..3
    int rate;                 // requested
    int channels;
    const char* codec;         // ffprobe codec_name
    const char* container;     // part of ffprobe's format_name
    int outRate;               // expected
    const char* sampleFmt;     // expected ffprobe sample_fmt, "" for any
    double decodedToleranceMs; // decoded length vs the row's; 0: exactly the row's samples
    double statedToleranceMs;  // ffprobe's duration vs the row's; < 0: not checked
};

// What each case proves is in its label; the tolerances are those of the codecs' framing:
// PCM is exact, MP3 (LAME header) and Ogg to 10 ms, AAC states its length to 10 ms and
// decodes its last frame whole, WMA has no gapless data.
const FormatCase Cases[] = {
    {"wav_u8_44100_stereo", FormatWav, {0, 0, 0}, 44100, 2, "pcm_u8", "wav", 44100, "u8", 0, -1},
    {"wav_s16_44100_stereo",
     FormatWav,
     {1, 0, 0},
     44100,
     2,
     "pcm_s16le",
     "wav",
     44100,
     "s16",
     0,
     -1},
    {"wav_s32_48000_mono", FormatWav, {3, 0, 0}, 48000, 1, "pcm_s32le", "wav", 48000, "s32", 0, -1},
    {"wav_s16_22050_mono", FormatWav, {1, 0, 0}, 22050, 1, "pcm_s16le", "wav", 22050, "s16", 0, -1},
    {"wav_u8_11025_stereo", FormatWav, {0, 0, 0}, 11025, 2, "pcm_u8", "wav", 11025, "u8", 0, -1},
    {"aiff_s8", FormatAiff, {0, 0, 0}, 44100, 2, "pcm_s8", "aiff", 44100, "", 0, -1},
    {"aiff_s16", FormatAiff, {2, 0, 0}, 22050, 1, "pcm_s16be", "aiff", 22050, "s16", 0, -1},
    {"aiff_s32", FormatAiff, {4, 0, 0}, 48000, 2, "pcm_s32be", "aiff", 48000, "s32", 0, -1},
    {"au_s8", FormatAu, {0, 0, 0}, 11025, 1, "pcm_s8", "au", 11025, "", 0, -1},
    {"au_s16", FormatAu, {1, 0, 0}, 44100, 2, "pcm_s16be", "au", 44100, "s16", 0, -1},
    {"au_s32", FormatAu, {3, 0, 0}, 48000, 2, "pcm_s32be", "au", 48000, "s32", 0, -1},
    {"mp3_cbr128_44100", FormatMp3, {1, 0, 128000}, 44100, 2, "mp3", "mp3", 44100, "", 10, 30},
    {"mp3_cbr128_11025_moves_to_16000",
     FormatMp3,
     {1, 0, 128000},
     11025,
     2,
     "mp3",
     "mp3",
     16000,
     "",
     10,
     80},
    {"mp3_cbr320_22050_moves_to_32000",
     FormatMp3,
     {1, 0, 320000},
     22050,
     1,
     "mp3",
     "mp3",
     32000,
     "",
     10,
     80},
    {"mp3_cbr64_11025_mono", FormatMp3, {1, 0, 64000}, 11025, 1, "mp3", "mp3", 11025, "", 10, 150},
    {"mp3_vbr_wav_run", FormatMp3, {0, 1, 0}, 48000, 2, "mp3", "mp3", 48000, "", 10, 30},
    {"wma_128k_44100", FormatWma, {1, 128000, 0}, 44100, 2, "wmav2", "asf", 44100, "", 60, -1},
    {"wma_32k_22050", FormatWma, {1, 32000, 0}, 22050, 2, "wmav2", "asf", 22050, "", 100, -1},
    {"ogg_q5_44100", FormatOggVorbis, {0, 5, 0}, 44100, 2, "vorbis", "ogg", 44100, "", 10, 10},
    {"ogg_q5_22050_mono", FormatOggVorbis, {0, 5, 0}, 22050, 1, "vorbis", "ogg", 22050, "", 10, 10},
    {"aac_100_44100",
     FormatAac,
     {0, 100, 0},
     44100,
     2,
     "aac",
     "mp4",
     44100,
     "",
     10 + 1024000.0 / 44100,
     10},
    {"aac_100_48000_mono",
     FormatAac,
     {0, 100, 0},
     48000,
     1,
     "aac",
     "mp4",
     48000,
     "",
     10 + 1024000.0 / 48000,
     10},
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {
protected:
    static void SetUpTestSuite() {
        s_sound = makeSound(SourceRate, 2, makeSamples(SourceRate, 2, SourceRate * 3));
    }
    static void TearDownTestSuite() { s_sound.reset(); }
    static std::shared_ptr<LoadedSound> s_sound;
};
std::shared_ptr<LoadedSound> FormatTest::s_sound;

TEST_P(FormatTest, FileIsWhatTheSettingsSay) {
    const FormatCase& c = GetParam();
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    QTemporaryDir dir;
    ExportRequest request;
    request.sampleRate = c.rate;
    request.channels = c.channels;
    request.startMs = StartMs;
    request.endMs = EndMs;
    request.path = dir.filePath(QStringLiteral("track") + extensionForFormat(c.format));
    request.encoder.format = c.format;
    for (int n = 1; n <= 3; ++n)
        request.encoder.properties[size_t(c.format)][size_t(n)] = c.props[size_t(n - 1)];
    std::atomic<bool> cancel{false};
    std::vector<int> percents;
    const ExportOutcome outcome = exportRange(
        *s_sound, request, [&](int p) { percents.push_back(p); }, cancel);
    ASSERT_EQ(outcome.error, 0) << outcome.message.toStdString();
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(folderEntries(dir.path()),
              QStringList{QStringLiteral("track") + extensionForFormat(c.format)});

    const QJsonObject probed = probe(request.path);
    const QJsonObject stream = firstStream(probed);
    EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.codec));
    EXPECT_TRUE(probed.value(QStringLiteral("format"))
                    .toObject()
                    .value(QStringLiteral("format_name"))
                    .toString()
                    .contains(QLatin1String(c.container)))
        << probed.value(QStringLiteral("format"))
               .toObject()
               .value(QStringLiteral("format_name"))
               .toString()
               .toStdString();
    EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString().toInt(), c.outRate);
    EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), c.channels);
    if (*c.sampleFmt) {
        EXPECT_EQ(stream.value(QStringLiteral("sample_fmt")).toString(),
                  QLatin1String(c.sampleFmt));
    }

    const double rowSeconds = (EndMs - StartMs) / 1000.0;
    const std::vector<float> decoded = decodeWithFfmpeg(request.path, c.channels);
    const int64_t frames = int64_t(decoded.size()) / c.channels;
    if (c.decodedToleranceMs == 0) {
        const int64_t rowFrames =
            int64_t(EndMs) * SourceRate / 1000 - int64_t(StartMs) * SourceRate / 1000;
        EXPECT_EQ(frames, std::llround(double(rowFrames) * c.outRate / SourceRate));
    } else {
        EXPECT_NEAR(double(frames) / c.outRate * 1000, rowSeconds * 1000, c.decodedToleranceMs);
        // Never shorter than the row by more than a sample or two: the end is not cut off.
        EXPECT_GE(double(frames) / c.outRate * 1000, rowSeconds * 1000 - 1);
    }
    if (c.statedToleranceMs >= 0) {
        const double stated = probed.value(QStringLiteral("format"))
                                  .toObject()
                                  .value(QStringLiteral("duration"))
                                  .toString()
                                  .toDouble();
        EXPECT_NEAR(stated * 1000, rowSeconds * 1000, c.statedToleranceMs);
    }
    // Loud all the way: the tone is there, not silence or noise at another level.
    double sum = 0;
    for (float v : decoded)
        sum += double(v) * v;
    const double rms = std::sqrt(sum / double(std::max<size_t>(decoded.size(), 1)));
    // Mono is the mean of the two tones of different pitch: half their power.
    EXPECT_NEAR(rms, c.channels == 1 ? 0.25 : 0.5 / std::sqrt(2.0), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FormatCase>& p) {
                             return std::string(p.param.label);
                         });

} // namespace
