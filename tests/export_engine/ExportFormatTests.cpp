// Every output format and setting, written by the exporter and read back by ffprobe and the
// ffmpeg tool: codec, container, rate, channels, sample format and the decoded length.

#include "AcmCodecs.h"
#include "EncoderSettings.h"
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
    std::string label;
    const char* ext;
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

// The tolerances are those of the codecs' framing: PCM and MP3 (LAME's header gives the delay
// and the padding) are exact, Ogg to 10 ms, AAC states its length to 10 ms and decodes its last
// frame whole, WMA (no gapless data) starts on the cut and ends within its last frame (2,048
// samples, 1,024 at 22,050 Hz).
double aacTolerance(int rate) {
    return 10 + 1024000.0 / rate;
}

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.label;
}

// One line per case reads better than clang-format's one line per field.
// clang-format off
std::vector<FormatCase> allCases() {
    std::vector<FormatCase> cases;
    const int dialogRates[] = {48000, 44100, 22050, 11025};
    // Every rate, channel count and bits choice of the dialogs for the PCM formats.
    struct Pcm {
        const char* name;
        const char* ext;
        int format;
        const char* container;
        std::array<std::pair<int, const char*>, 3> bits; // bits code and codec for 8/16/32 bits
        std::array<const char*, 3> sampleFmts;
    };
    const Pcm pcms[] = {
        {"wav", ".wav", FormatWav, "wav", {{{0, "pcm_u8"}, {1, "pcm_s16le"}, {3, "pcm_s32le"}}}, {"u8", "s16", "s32"}},
        {"aiff", ".aiff", FormatAiff, "aiff", {{{0, "pcm_s8"}, {2, "pcm_s16be"}, {4, "pcm_s32be"}}}, {"", "s16", "s32"}},
        {"au", ".au", FormatAu, "au", {{{0, "pcm_s8"}, {1, "pcm_s16be"}, {3, "pcm_s32be"}}}, {"", "s16", "s32"}},
    };
    const char* const bitsNames[] = {"8", "16", "32"};
    for (const Pcm& f : pcms)
        for (int rate : dialogRates)
            for (int channels : {2, 1})
                for (size_t b = 0; b < 3; ++b)
                    cases.push_back({std::string(f.name) + "_" + bitsNames[b] + "bit_" + std::to_string(rate) + (channels == 1 ? "_mono" : "_stereo"),
                                     f.ext, f.format, {f.bits[b].first, 0, 0}, rate, channels, f.bits[b].second, f.container, rate, f.sampleFmts[b], 0, -1});
    // The lossy formats at every rate and channel count the dialogs offer, with the settings
    // the runs set (MP3: the WAV run's variable bitrate and the MP3 run's 128 kbit/s).
    for (int rate : dialogRates) {
        for (int channels : {2, 1}) {
            const std::string at = "_" + std::to_string(rate) + (channels == 1 ? "_mono" : "_stereo");
            cases.push_back({"mp3_vbr" + at, ".mp3", FormatMp3, {0, 1, 0}, rate, channels, "mp3", "mp3", rate, "", 0, -1});
            // 128 kbit/s is more than MPEG-2.5 carries: 11025 Hz moves to 16000 Hz.
            cases.push_back({"mp3_128k" + at, ".mp3", FormatMp3, {1, 0, 128000}, rate, channels, "mp3", "mp3", rate == 11025 ? 16000 : rate, "", 0, -1});
            cases.push_back({"ogg_q5" + at, ".ogg", FormatOggVorbis, {0, 5, 0}, rate, channels, "vorbis", "ogg", rate, "", 10, 10});
            cases.push_back({"aac_100" + at, ".m4a", FormatAac, {0, 100, 0}, rate, channels, "aac", "mp4", rate, "", aacTolerance(rate), 10});
            // FLAC holds exactly the row's samples; Opus is always 48000 Hz and, with its
            // pre-skip and end granule, decodes to the row's length within a 20 ms frame.
            cases.push_back({"flac_16bit_level5" + at, ".flac", FormatFlac, {1, 5, 0}, rate, channels, "flac", "flac", rate, "s16", 0, -1});
            cases.push_back({"opus_128k" + at, ".opus", FormatOpus, {128000, 0, 0}, rate, channels, "opus", "ogg", 48000, "", 20, 20});
        }
    }
    // WMA as its dialog rule allows: stereo, 48000/44100 Hz at 128 kbit/s, 22050 Hz at 32.
    for (int rate : {48000, 44100})
        cases.push_back({"wma_128k_" + std::to_string(rate), ".wma", FormatWma, {1, 128000, 0}, rate, 2, "wmav2", "asf", rate, "", 47, -1});
    cases.push_back({"wma_32k_22050", ".wma", FormatWma, {1, 32000, 0}, 22050, 2, "wmav2", "asf", 22050, "", 47, -1});
    // The rate moves of other bitrates, and 24-bit PCM.
    cases.push_back({"mp3_320k_22050_moves_to_32000", ".mp3", FormatMp3, {1, 0, 320000}, 22050, 1, "mp3", "mp3", 32000, "", 0, -1});
    cases.push_back({"mp3_64k_11025_stays", ".mp3", FormatMp3, {1, 0, 64000}, 11025, 1, "mp3", "mp3", 11025, "", 0, -1});
    cases.push_back({"wav_24bit_44100_stereo", ".wav", FormatWav, {2, 0, 0}, 44100, 2, "pcm_s24le", "wav", 44100, "s32", 0, -1});
    // FLAC at 24 bits and at the ends of its compression levels; Opus at its lowest bitrate.
    cases.push_back({"flac_24bit_level8_44100_stereo", ".flac", FormatFlac, {2, 8, 0}, 44100, 2, "flac", "flac", 44100, "s32", 0, -1});
    cases.push_back({"flac_16bit_level0_96000_stereo", ".flac", FormatFlac, {1, 0, 0}, 96000, 2, "flac", "flac", 96000, "s16", 0, -1});
    cases.push_back({"opus_6k_22050_mono", ".opus", FormatOpus, {6000, 0, 0}, 22050, 1, "opus", "ogg", 48000, "", 20, 20});
    return cases;
}
// clang-format on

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
    request.path = dir.filePath(QStringLiteral("track") + QLatin1String(c.ext));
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
              QStringList{QStringLiteral("track") + QLatin1String(c.ext)});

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

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& p) {
                             return p.param.label;
                         });

} // namespace

namespace {

TEST(Mp3Bitrates, EveryListedBitrateIsWrittenAtItsRate) {
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    const auto sound = makeSound(44100, 2, makeSamples(44100, 2, 44100));
    EncoderSettings settings;
    for (int rate : {48000, 44100, 22050, 11025}) {
        const int n = settings.Mp3Settings().Mp3BitrateCount(rate);
        ASSERT_GT(n, 0) << rate;
        for (int i = 0; i < n; ++i) {
            const int bitRate = settings.Mp3Settings().Mp3BitrateAt(rate, i);
            QTemporaryDir dir;
            ExportRequest r;
            r.sampleRate = rate;
            r.channels = 1;
            r.startMs = 0;
            r.endMs = 1000;
            r.path = dir.filePath(QStringLiteral("t.mp3"));
            r.encoder.format = FormatMp3;
            r.encoder.properties[FormatMp3] = {0, 1, 0, bitRate};
            std::atomic<bool> cancel{false};
            ASSERT_EQ(exportRange(*sound, r, {}, cancel).error, 0) << rate << " " << bitRate;
            const QJsonObject stream = firstStream(probe(r.path));
            EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString().toInt(), rate);
            EXPECT_EQ(stream.value(QStringLiteral("bit_rate")).toString().toInt(), bitRate)
                << rate << " Hz";
        }
    }
}

} // namespace
