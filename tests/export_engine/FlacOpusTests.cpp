// FLAC and Opus checked by tools of their own: a decoded FLAC track is the WAV track of the same
// row and settings byte for byte, `flac -t` finds no fault, and `opusinfo` reads the Opus file
// (pre-skip, length) without a warning.

#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportFixtures.h"
#include "Exporter.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelot;
using namespace exportfx;

namespace {

// Exports one row of a sound made in memory as FLAC or Opus and checks the files with independent
// tools. Every export goes through writeTrack, which cuts the same row each time, so two tracks
// written from one sound can be compared directly. The lossless test holds a FLAC track against
// the WAV track of the same settings, the Opus test holds length and bitrate against the row's,
// and a third test expects bad settings to be refused. The external tools are optional: a missing
// one skips the test only where it is needed, so the checks made before that point still count.
constexpr int StartMs = 250;
// The row lasts 1730 - 250 = 1480 ms and lies inside the two-second sounds that the lossless and
// Opus tests make.
constexpr int EndMs = 1730;

// A rate or channel count of 0 is passed on as it is; the tests expect it to mean the sound's own.
ExportOutcome writeTrack(const LoadedSound& sound, const QString& path, int format,
                         std::array<int, 3> props, int rate, int channels) {
    ExportRequest request;
    request.sampleRate = rate;
    request.channels = channels;
    request.startMs = StartMs;
    request.endMs = EndMs;
    request.path = path;
    request.encoder.format = format;
    // The properties are numbered from 1 while props starts at 0: {1, 5, 0} for FLAC puts bits
    // code 1 in property 1 and level 5 in property 2. Slot 0 keeps its default.
    for (int n = 1; n <= 3; ++n)
        request.encoder.properties[size_t(format)][size_t(n)] = props[size_t(n - 1)];
    std::atomic<bool> cancel{false};
    return exportRange(
        sound, request, [](int) {}, cancel);
}

/// The samples ffmpeg decodes from a file, as raw little-endian integers of `sampleFormat`.
QByteArray decodedBytes(const QString& path, const QString& sampleFormat) {
    bool ok = false;
    const QByteArray raw =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
             QStringLiteral("-i"), path, QStringLiteral("-f"), sampleFormat, QStringLiteral("-")},
            &ok);
    // A failed run gives an empty array, so callers have to rule out emptiness before comparing
    // two results.
    return ok ? raw : QByteArray();
}

struct LosslessCase {
    const char* label;
    int sourceRate;
    int sourceChannels;
    int rate; // requested; 0 for the sound's own
    int channels;
    // Has to mean the same depth as flacBits, or the decoded tracks would differ for a reason that
    // has nothing to do with the codec.
    int wavBits;  // WAV bits code
    int flacBits; // FLAC bits code
    int level;
    // The 24-bit case needs s32le: decoding to s16le would drop the low bits and hide a difference
    // there.
    const char* rawFormat; // what ffmpeg decodes both files to
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const LosslessCase& c, std::ostream* os) {
    *os << c.label;
}

class FlacLosslessTest : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(FlacLosslessTest, DecodesToTheWavTrackByteForByteAndPassesFlacTest) {
    const LosslessCase& c = GetParam();
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    // A level close to full scale and a second tone, so that rounding and clipping show.
    const auto sound =
        makeSound(c.sourceRate, c.sourceChannels,
                  makeSamples(c.sourceRate, c.sourceChannels, c.sourceRate * 2, 440, 1234.5, 0.97));
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("track.wav"));
    const QString flac = dir.filePath(QStringLiteral("track.flac"));
    ExportOutcome r = writeTrack(*sound, wav, FormatWav, {c.wavBits, 0, 0}, c.rate, c.channels);
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    r = writeTrack(*sound, flac, FormatFlac, {c.flacBits, c.level, 0}, c.rate, c.channels);
    ASSERT_EQ(r.error, 0) << r.message.toStdString();

    const QByteArray fromWav = decodedBytes(wav, QLatin1String(c.rawFormat));
    const QByteArray fromFlac = decodedBytes(flac, QLatin1String(c.rawFormat));
    // Two failed decodings would both be empty and compare equal, so this has to stop the test
    // first.
    ASSERT_FALSE(fromWav.isEmpty());
    EXPECT_EQ(fromFlac.size(), fromWav.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole tracks on a mismatch.
    EXPECT_TRUE(fromFlac == fromWav) << "the decoded FLAC track differs from the WAV track";
    // Compressed, not stored: a tone takes well under the WAV's size.
    EXPECT_LT(QFileInfo(flac).size(), QFileInfo(wav).size() * 3 / 4);

    const QJsonObject stream = firstStream(probe(flac));
    // ffprobe gives 24-bit FLAC the sample format s32, so the real depth shows only in this field,
    // which it writes as a string.
    EXPECT_EQ(stream.value(QStringLiteral("bits_per_raw_sample")).toString().toInt(),
              c.flacBits == 2 ? 24 : 16);
    EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString().toInt(),
              c.rate ? c.rate : c.sourceRate);

    if (QStandardPaths::findExecutable(QStringLiteral("flac")).isEmpty())
        GTEST_SKIP() << "the flac tool is not installed (Debian package flac): flac -t not run";
    bool ok = false;
    // With -t the tool decodes the file and checks it against the stored checksums without writing
    // any output; a fault shows in its exit status.
    const QByteArray said =
        run(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), flac}, &ok);
    EXPECT_TRUE(ok) << said.toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Flac, FlacLosslessTest,
    ::testing::Values(
        LosslessCase{"own_rate_16bit_stereo", 44100, 2, 0, 0, 1, 1, 5, "s16le"},
        LosslessCase{"resampled_48000_mono", 44100, 2, 48000, 1, 1, 1, 5, "s16le"},
        LosslessCase{"own_rate_96000_24bit_level8", 96000, 2, 0, 0, 2, 2, 8, "s32le"},
        LosslessCase{"mono_source_to_stereo_22050_level0", 32000, 1, 22050, 2, 1, 1, 0, "s16le"}),
    [](const ::testing::TestParamInfo<LosslessCase>& p) { return std::string(p.param.label); });
// clang-format on

TEST(FlacSettings, BitsAndLevelsOutsideTheirRangesAreRefusedBeforeAFileIsMade) {
    const auto sound = makeSound(44100, 2, makeSamples(44100, 2, 44100));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.flac"));
    // One step outside each end: bits codes 3 and -1 with a good level, then levels 9 and -1 with
    // a good bits code.
    for (const std::array<int, 3> props :
         {std::array<int, 3>{3, 5, 0}, {-1, 5, 0}, {1, 9, 0}, {1, -1, 0}}) {
        const ExportOutcome r = writeTrack(*sound, path, FormatFlac, props, 0, 0);
        EXPECT_EQ(r.error, ErrEncoderSettings) << props[0] << " " << props[1];
        // Checked after each refusal, so a leftover file is blamed on the settings that caused it.
        EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
    }
}

struct OpusCase {
    const char* label;
    int rate;
    int channels;
    // In bit/s; 0 asks for the default, which the test takes to be 128000.
    int bitrate;
};

void PrintTo(const OpusCase& c, std::ostream* os) {
    *os << c.label;
}

class OpusTest : public ::testing::TestWithParam<OpusCase> {};

TEST_P(OpusTest, OpusinfoReadsItWithoutWarningAndDecodersGiveTheRowsLength) {
    const OpusCase& c = GetParam();
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    if (!haveEncoder(QStringLiteral("libopus")))
        GTEST_SKIP() << "FFmpeg has no libopus encoder here";
    const auto sound = makeSound(44100, 2, makeSamples(44100, 2, 44100 * 2));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.opus"));
    const ExportOutcome r =
        writeTrack(*sound, path, FormatOpus, {c.bitrate, 0, 0}, c.rate, c.channels);
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    const double rowMs = EndMs - StartMs;
    // The decoded samples are interleaved, so the length needs the real channel count; 0 means the
    // sound's own, and the sound above is stereo.
    const int channels = c.channels > 0 ? c.channels : 2;

    const QJsonObject stream = firstStream(probe(path));
    EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString().toInt(), 48000);
    const std::vector<float> decoded = decodeWithFfmpeg(path, channels);
    // 48 frames make a millisecond at 48000 Hz: a stereo row of 1480 ms is 142080 samples, and
    // 142080 / 2 / 48 = 1480.
    const double decodedMs = double(decoded.size()) / channels / 48.0;
    EXPECT_NEAR(decodedMs, rowMs, 20);
    // Together with the line above this accepts 1479 to 1500 ms: up to one 20 ms frame too long,
    // but no cut end.
    EXPECT_GE(decodedMs, rowMs - 1);

    if (QStandardPaths::findExecutable(QStringLiteral("opusinfo")).isEmpty())
        GTEST_SKIP() << "opusinfo is not installed (Debian package opus-tools)";
    bool ok = false;
    const QString said = QString::fromUtf8(run(QStringLiteral("opusinfo"), {path}, &ok));
    EXPECT_TRUE(ok) << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("WARNING"), Qt::CaseInsensitive))
        << said.toStdString();
    // opusinfo's own reading of the pre-skip and the playback length.
    const QRegularExpressionMatch preSkip =
        QRegularExpression(QStringLiteral("Pre-skip: (\\d+)")).match(said);
    ASSERT_TRUE(preSkip.hasMatch()) << said.toStdString();
    // Decoders drop this many samples at the start to hide the encoder's delay; with 0 the delay
    // would be heard as part of the track.
    EXPECT_GT(preSkip.captured(1).toInt(), 0);
    const QRegularExpressionMatch length =
        QRegularExpression(QStringLiteral("Playback length: (\\d+)m:(\\d+\\.\\d+)s")).match(said);
    ASSERT_TRUE(length.hasMatch()) << said.toStdString();
    // A stated "0m:01.48s" becomes (0 * 60 + 1.48) * 1000 = 1480 ms.
    const double statedMs =
        (length.captured(1).toInt() * 60 + length.captured(2).toDouble()) * 1000;
    EXPECT_NEAR(statedMs, rowMs, 20);
    const QRegularExpressionMatch average =
        QRegularExpression(QStringLiteral("Average bitrate: ([\\d.]+) kbit/s")).match(said);
    ASSERT_TRUE(average.hasMatch()) << said.toStdString();
    // Variable bitrate around the asked one (the headers weigh on a track this short).
    const int asked = c.bitrate > 0 ? c.bitrate : 128000;
    // For 128000 asked, the average has to lie between 76.8 and 192 kbit/s; for 64000, between
    // 38.4 and 96.
    EXPECT_GT(average.captured(1).toDouble(), asked / 1000.0 * 0.6);
    EXPECT_LT(average.captured(1).toDouble(), asked / 1000.0 * 1.5);
}

INSTANTIATE_TEST_SUITE_P(Opus, OpusTest,
                         ::testing::Values(OpusCase{"stereo_default_128k", 0, 0, 0},
                                           OpusCase{"mono_64k_from_44100", 44100, 1, 64000},
                                           OpusCase{"stereo_256k", 22050, 2, 256000}),
                         [](const ::testing::TestParamInfo<OpusCase>& p) {
                             // The label becomes part of the test's name, so it has to be unique
                             // and hold only letters, digits and underscores.
                             return std::string(p.param.label);
                         });

} // namespace
