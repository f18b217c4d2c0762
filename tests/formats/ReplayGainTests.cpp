// ReplayGain figures against ffmpeg's own EBU R128 meter (`-af ebur128`, gain = -18 - I) on the
// files as written, lossless and lossy, with and without a rate and channel conversion.

#include "EncoderSettings.h"
#include "ExportFixtures.h"
#include "Exporter.h"
#include "Loudness.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace wavelot;
using namespace exportfx;

namespace {

/// ffmpeg's integrated loudness of a file (or of a concat list), in LUFS; NaN when it fails.
double ffmpegLoudness(const QStringList& input) {
    QProcess p;
    // The meter reports through ffmpeg's log on standard error, so the log level must not be
    // lowered to errors here. The null output throws the audio away, and `input` stands before the
    // filter so that it can bring its own input options.
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                        QStringLiteral("-nostats")} +
                input +
                QStringList{QStringLiteral("-af"), QStringLiteral("ebur128"), QStringLiteral("-f"),
                            QStringLiteral("null"), QStringLiteral("-")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return std::nan("");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    static const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    double lufs = std::nan("");
    // The meter also logs a running value while it reads, so each match overwrites the one before.
    // With no match the result stays NaN, which callers test for.
    for (auto it = integrated.globalMatch(err); it.hasNext();)
        lufs = it.next().captured(1).toDouble(); // the summary's, the last one
    return lufs;
}

/// Three tracks of different loudness and pitch, with quiet gaps: 0.5 at 440/660 Hz, 0.1 at
/// 3 kHz, 0.3 at 100 Hz (K-weighting treats the pitches differently).
std::shared_ptr<LoadedSound> threeTrackSide(int rate) {
    static std::vector<float> samples;
    // Filled once, at the rate of the first call, so every caller in the process must ask for the
    // same rate; both tests pass 44100.
    if (samples.empty()) {
        const auto add = [&](double left, double right, double amplitude, double seconds) {
            const auto part = makeSamples(rate, 2, int64_t(seconds * rate), left, right, amplitude);
            samples.insert(samples.end(), part.begin(), part.end());
        };
        // The parts lie at 0-4 s, 5-10 s and 11-15 s, with a near-silent second between them. The
        // cut points of the tests below depend on these lengths.
        add(440, 660, 0.5, 4.0);
        add(440, 660, 0.001, 1.0);
        add(3000, 3000, 0.1, 5.0);
        add(440, 660, 0.001, 1.0);
        add(100, 150, 0.3, 4.0);
    }
    return makeSound(rate, 2, samples);
}

// One way of writing the three tracks. The source is 44.1 kHz stereo, so a row with another rate
// or one channel makes the measurement go through a conversion as well.
struct GainCase {
    const char* label;
    int format;
    const char* ext;
    std::array<int, 3> props;
    int rate; // written at
    int channels;
    const char* encoder;
};

const GainCase GainCases[] = {
    {"flac", FormatFlac, ".flac", {1, 5, 0}, 44100, 2, "flac"},
    {"flac_22050_mono", FormatFlac, ".flac", {1, 5, 0}, 22050, 1, "flac"},
    {"ogg_vorbis", FormatOggVorbis, ".ogg", {0, 5, 0}, 44100, 2, "libvorbis"},
    {"opus_mono", FormatOpus, ".opus", {96000, 0, 0}, 48000, 1, "libopus"},
    {"aac", FormatAac, ".m4a", {0, 100, 0}, 44100, 2, "aac"},
};

class ReplayGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(ReplayGain, TrackAndAlbumGainsAgreeWithFfmpegsMeterOnTheWrittenFiles) {
    const GainCase& c = GetParam();
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg or ffprobe is missing";
    if (!haveEncoder(QString::fromLatin1(c.encoder)))
        GTEST_SKIP() << "FFmpeg has no " << c.encoder << " encoder here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto sound = threeTrackSide(44100);
    // The cuts at 4500 and 10500 ms fall in the middle of the quiet seconds, so each track holds
    // one loud part. The last end, 16000, lies beyond the 15000 ms of sound.
    const int bounds[][2] = {{0, 4500}, {4500, 10500}, {10500, 16000}};
    std::vector<ExportRequest> tracks;
    for (int i = 0; i < 3; ++i) {
        ExportRequest r;
        r.sampleRate = c.rate;
        r.channels = c.channels;
        r.startMs = bounds[i][0];
        r.endMs = bounds[i][1];
        r.path = dir.filePath(QStringLiteral("t%1").arg(i + 1) + QString::fromLatin1(c.ext));
        r.encoder.format = c.format;
        for (int n = 1; n <= 3; ++n)
            r.encoder.properties[size_t(c.format)][size_t(n)] = c.props[size_t(n - 1)];
        tracks.push_back(r);
    }
    std::vector<ReplayGainValues> gains;
    std::atomic<bool> cancel{false};
    std::vector<int> seen;
    // Runs before any track is exported: the figures must come from the sound and the requests
    // alone, and the folder is checked to be still empty afterwards.
    ASSERT_TRUE(measureReplayGain(
        *sound, tracks, gains, [&](int p) { seen.push_back(p); }, cancel));
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // Equal neighbours count as sorted, so progress may repeat a value but must not fall back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "measuring writes no file";

    QString list;
    for (size_t i = 0; i < tracks.size(); ++i) {
        ASSERT_EQ(exportRange(*sound, tracks[i], {}, cancel).error, 0);
        const double lufs = ffmpegLoudness({QStringLiteral("-i"), tracks[i].path});
        ASSERT_FALSE(std::isnan(lufs));
        EXPECT_TRUE(gains[i].present);
        // The reference level is -18 LUFS: a file measured at -23.0 needs +5.0 dB. ffmpeg prints
        // one decimal, so up to 0.05 of the tolerance goes to its rounding.
        EXPECT_NEAR(gains[i].trackGainDb, -18.0 - lufs, 0.1) << "track " << i + 1;
        // The peak of the samples as they are written; a lossy codec's decoder overshoots
        // them by its own amount, so only a lossless file shows it exactly.
        if (c.format == FormatFlac) {
            const std::vector<float> decoded = decodeWithFfmpeg(tracks[i].path, c.channels);
            // One peak over both channels, by absolute value. The tolerance below is about three
            // steps of a 16-bit sample, 1/32768 each.
            float peak = 0;
            for (float v : decoded)
                peak = std::max(peak, std::fabs(v));
            EXPECT_NEAR(gains[i].trackPeak, peak, 1e-4) << "track " << i + 1;
        }
        list += QStringLiteral("file '%1'\n").arg(tracks[i].path);
    }
    // The album: all tracks as one, as ffmpeg measures them joined.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("list.txt")), list.toUtf8()));
    // The list holds absolute paths, which the concat demuxer refuses unless safe is 0.
    const double album =
        ffmpegLoudness({QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                        QStringLiteral("0"), QStringLiteral("-i"), dir.filePath("list.txt")});
    ASSERT_FALSE(std::isnan(album));
    double albumPeak = 0;
    for (const ReplayGainValues& g : gains) {
        // Every track carries the same album gain. It is compared with a measurement of the joined
        // files, because the gating works over the whole and averaging the track gains would give
        // another figure.
        EXPECT_NEAR(g.albumGainDb, -18.0 - album, 0.1);
        albumPeak = std::max(albumPeak, g.trackPeak);
    }
    // Exact equality is meant: the album peak is the largest track peak itself, not a value
    // measured anew.
    for (const ReplayGainValues& g : gains)
        EXPECT_EQ(g.albumPeak, albumPeak);
    // The three levels are told apart: loud, quiet, between.
    EXPECT_LT(gains[0].trackGainDb, gains[2].trackGainDb);
    // Gain runs against loudness: the loud first track gets the lowest figure and the quiet second
    // one the highest.
    EXPECT_LT(gains[2].trackGainDb, gains[1].trackGainDb);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplayGain, ::testing::ValuesIn(GainCases),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(ReplayGainRun, ATracksFiguresDoNotDependOnTheOtherTracksOrTheirSharing) {
    const auto sound = threeTrackSide(44100);
    std::vector<ExportRequest> tracks;
    // Eight stretches of 3.5 s, out of order and partly overlapping, such as 0-3500 and 2000-5500.
    // State carried from one track to another would show up as a difference.
    for (int start : {0, 4500, 10500, 2000, 7000, 12000, 1000, 9000}) {
        ExportRequest r;
        r.startMs = start;
        r.endMs = start + 3500;
        r.encoder.format = FormatWav;
        // A path that cannot be created, since measuring must not need the target file.
        r.path = QStringLiteral("/nonexistent/never-written.wav");
        tracks.push_back(r);
    }
    std::atomic<bool> cancel{false};
    std::vector<ReplayGainValues> together;
    ASSERT_TRUE(measureReplayGain(*sound, tracks, together, {}, cancel));
    for (size_t i = 0; i < tracks.size(); ++i) {
        std::vector<ReplayGainValues> alone;
        ASSERT_TRUE(measureReplayGain(*sound, {tracks[i]}, alone, {}, cancel));
        // Compared exactly, without a tolerance. Album figures are left out, because a set of one
        // track has an album of its own.
        EXPECT_EQ(alone[0].trackGainDb, together[i].trackGainDb) << i;
        EXPECT_EQ(alone[0].trackPeak, together[i].trackPeak) << i;
    }
    std::vector<ReplayGainValues> again;
    ASSERT_TRUE(measureReplayGain(*sound, tracks, again, {}, cancel));
    EXPECT_EQ(again[0].albumGainDb, together[0].albumGainDb);

    // A set cancel stops it: false, and no figures are given out as measured.
    cancel = true;
    std::vector<ReplayGainValues> stopped;
    EXPECT_FALSE(measureReplayGain(*sound, tracks, stopped, {}, cancel));
    // Holds for an empty result as well as for entries that are marked as not present.
    for (const ReplayGainValues& g : stopped)
        EXPECT_FALSE(g.present);
}

} // namespace
