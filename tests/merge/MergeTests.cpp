// Merging recordings: the engine's join of the queued files, and the merge as the user runs
// it from the main window, the dialog and the editor's completion.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "Fixtures.h"
#include "LoadedSound.h"
#include "MergeJob.h"
#include "SampleConverter.h"
#include "SampleStore.h"
#include "TrackTable.h"
#include "frmMain.h"
#include "frmMerge.h"
#include "frmOptions.h"
#include "frmTrackListing.h"
#include "frmWAV_Export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <climits>
#include <cmath>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

/// The joined sound's frames [fromMs, toMs) of one channel.
std::vector<float> channelOf(const LoadedSound& sound, int fromMs, int toMs, int channel) {
    const int64_t first = int64_t(fromMs) * sound.sampleRate / 1000;
    const int64_t frames = int64_t(toMs - fromMs) * sound.sampleRate / 1000;
    std::vector<float> all(size_t(frames * sound.channels));
    const int64_t got = sound.store->read(first, frames, all.data());
    std::vector<float> out;
    for (int64_t f = 0; f < got; ++f)
        out.push_back(all[size_t(f * sound.channels + channel)]);
    return out;
}

/// The tone's frequency from its rising zero crossings.
double frequencyOf(const std::vector<float>& samples, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++crossings;
    return samples.empty() ? 0 : crossings * double(rate) / double(samples.size());
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::abs(v));
    return peak;
}

} // namespace

class MergeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    TrackTable& table() { return app->windows().frmTrackListing().trackTable(); }
    ActiveSoundEditor& engine() { return app->windows().frmMain().ActiveSoundEditor1(); }
    frmMerge& dialog() { return app->windows().frmMerge(); }

    QString tone(const QString& name, int lengthMs, double hz, int rate, int channels) {
        const QString path = work.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWav(path, synthesize({{Segment::Tone, lengthMs, 0.5, hz}}, rate, channels),
                             rate, channels));
        return path;
    }
    QString notSound() {
        const QString path = work.path() + QStringLiteral("/notes é.mp3");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Liner notes, not a recording.\n");
        return path;
    }
    /// The merge command, the files added through the chooser, then "Merge"; waits for the
    /// engine's MergeDone.
    void mergeFiles(const QStringList& paths) {
        app->windows().frmTrackListing().mnuMergeFiles_Click();
        for (const QString& p : paths) {
            sh.fileAnswers.enqueue(p);
            dialog().CommandAddSong1_Click();
        }
        bool done = false;
        auto c = QObject::connect(&engine(), &ActiveSoundEditor::MergeDone, [&] { done = true; });
        dialog().CommandStart_Click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        QObject::disconnect(c);
        QCoreApplication::processEvents();
    }
};

TEST_F(MergeTest, ThreeFilesOfDifferentRatesAreJoinedInListOrder) {
    const QString a = tone(QStringLiteral("a.wav"), 1000, 440, 44100, 2);
    const QString b = tone(QStringLiteral("b.wav"), 1500, 1000, 22050, 1);
    const QString c = tone(QStringLiteral("c.wav"), 800, 250, 48000, 2);
    QStringList events;
    ActiveSoundEditor& e = engine();
    QObject::connect(&e, &ActiveSoundEditor::LoadingStarted, [&] { events << "started"; });
    QObject::connect(&e, &ActiveSoundEditor::LoadingPercent, [&](int p) {
        if (events.last() != QLatin1String("percent"))
            events << "percent";
        EXPECT_TRUE(p >= 0 && p <= 100);
    });
    QObject::connect(&e, &ActiveSoundEditor::LoadingDone, [&] { events << "loading done"; });
    QObject::connect(&e, &ActiveSoundEditor::WaveAnalysisDone, [&] { events << "analysis done"; });
    QObject::connect(&e, &ActiveSoundEditor::MergeDone, [&] { events << "merge done"; });
    mergeFiles({a, b, c});
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    // Progress while the files are read, then the joined sound's analysis, then MergeDone.
    EXPECT_EQ(events, (QStringList{"started", "percent", "analysis done", "merge done"}));
    EXPECT_EQ(app->windows().frmMain().status().text, QStringLiteral("Status: Idle"));

    const auto sound = engine().loadedSound();
    ASSERT_TRUE(sound);
    // The highest rate and the most channels among the files; the others are converted up.
    EXPECT_EQ(sound->sampleRate, 48000);
    EXPECT_EQ(sound->channels, 2);
    EXPECT_NEAR(double(sound->frames), 3.3 * 48000, 2);
    EXPECT_EQ(engine().DurationMs(), 3300);
    // Each piece where it belongs, at its own pitch and level; the mono file on both sides.
    const struct {
        int from, to;
        double hz;
    } pieces[] = {{20, 980, 440}, {1020, 2480, 1000}, {2520, 3280, 250}};
    for (const auto& p : pieces) {
        for (int ch = 0; ch < 2; ++ch) {
            const auto samples = channelOf(*sound, p.from, p.to, ch);
            EXPECT_NEAR(frequencyOf(samples, 48000), p.hz, p.hz * 0.02) << p.from << " ch " << ch;
            EXPECT_NEAR(peakOf(samples), 0.5, 0.02) << p.from << " ch " << ch;
        }
    }

    // One row over the whole, lines 150 ms inside both ends.
    ASSERT_EQ(table().count(), 1);
    const TrackRow& row = table().row(1);
    EXPECT_EQ(row.text[TrackRow::Title], QStringLiteral("Merged Track"));
    EXPECT_TRUE(row.checked);
    EXPECT_EQ(row.text[TrackRow::StartMs], QStringLiteral("150"));
    EXPECT_EQ(row.text[TrackRow::EndMs], QStringLiteral("3150"));
    EXPECT_EQ(row.text[TrackRow::DurationMs], QStringLiteral("3000"));
    EXPECT_EQ(dialog().List1->count(), 0);
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_FALSE(dialog().CommandStart->isEnabled());
}

namespace {

/// The mean level in dB of one channel of `path` from `fromS` for `lengthS` seconds, above
/// 12 kHz when `highsOnly`, as ffmpeg measures it; NaN when ffmpeg said nothing of it.
double ffmpegLevelDb(const QString& path, int channel, double fromS, double lengthS,
                     bool highsOnly) {
    QString filter = QStringLiteral("pan=mono|c0=c%1").arg(channel);
    if (highsOnly)
        filter += QStringLiteral(",highpass=f=12000,highpass=f=12000,highpass=f=12000");
    filter += QStringLiteral(",volumedetect");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-ss"),
                  QString::number(fromS), QStringLiteral("-t"), QString::number(lengthS),
                  QStringLiteral("-i"), path, QStringLiteral("-af"), filter, QStringLiteral("-f"),
                  QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000))
        return std::nan("");
    const QString said = QString::fromUtf8(ffmpeg.readAllStandardError());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("mean_volume: (-?[0-9.]+|-inf) dB")).match(said);
    if (!m.hasMatch())
        return std::nan("");
    return m.captured(1) == QLatin1String("-inf") ? -200.0 : m.captured(1).toDouble();
}

/// What ffprobe says of the first audio stream: "rate,channels".
QString ffprobeFormat(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=sample_rate,channels"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

bool haveFfmpeg() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

} // namespace

TEST_F(MergeTest, AMonoLowRateFileFirstDoesNotTakeTheSidesOrHighsOfTheStereoFile) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "needs ffmpeg and ffprobe to measure the saved file";
    // 22.05 kHz mono first, then CD-quality stereo whose right side is a 15 kHz tone: what
    // 22.05 kHz cannot carry and what a mono join would lose.
    const QString mono = tone(QStringLiteral("mono 22k.wav"), 1500, 440, 22050, 1);
    const QString stereo = work.path() + QStringLiteral("/stereo 44k.wav");
    std::vector<int16_t> frames;
    for (int i = 0; i < 44100 * 3 / 2; ++i) {
        const double t = i / 44100.0;
        frames.push_back(int16_t(16000 * std::sin(2 * M_PI * 440 * t)));
        frames.push_back(int16_t(16000 * std::sin(2 * M_PI * 15000 * t)));
    }
    ASSERT_TRUE(writeWav(stereo, frames, 44100, 2));
    mergeFiles({mono, stereo});
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    ASSERT_EQ(table().count(), 1);

    // "WAV Save" at 44.1 kHz stereo, 16 bits.
    QTemporaryDir out;
    sh.folderAnswers.enqueue(out.path());
    app->windows().frmTrackListing().Button4->click();
    frmWAV_Export& d = app->windows().frmWAV_Export();
    ASSERT_TRUE(d.isVisible());
    d.Option44100->setChecked(true);
    d.OptionStereo->setChecked(true);
    d.Option16bits->setChecked(true);
    d.CommandOK->click();
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    const QStringList saved = QDir(out.path()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    const QString file = out.path() + QLatin1Char('/') + saved.first();
    EXPECT_EQ(ffprobeFormat(file), QStringLiteral("44100,2"));

    // The file starts 150 ms into the join; the stereo part runs from 1.35 s on.
    const double left = ffmpegLevelDb(file, 0, 1.6, 1.0, false);
    const double rightHighs = ffmpegLevelDb(file, 1, 1.6, 1.0, true);
    const double leftHighs = ffmpegLevelDb(file, 0, 1.6, 1.0, true);
    ASSERT_FALSE(std::isnan(left) || std::isnan(rightHighs) || std::isnan(leftHighs));
    RecordProperty("left_db", QString::number(left, 'f', 1).toStdString());
    RecordProperty("right_above_12k_db", QString::number(rightHighs, 'f', 1).toStdString());
    RecordProperty("left_above_12k_db", QString::number(leftHighs, 'f', 1).toStdString());
    // A 0.49 peak tone is about -9 dB; the right side keeps its 15 kHz tone, the left has
    // none: both sides are there, each its own.
    EXPECT_GT(left, -12.0);
    EXPECT_GT(rightHighs, -14.0);
    EXPECT_LT(leftHighs, -60.0);
    // The mono part is on both sides alike, at its level.
    EXPECT_NEAR(ffmpegLevelDb(file, 0, 0.2, 1.0, false), ffmpegLevelDb(file, 1, 0.2, 1.0, false),
                0.1);
    EXPECT_GT(ffmpegLevelDb(file, 1, 0.2, 1.0, false), -12.0);
}

TEST_F(MergeTest, TheListIsJoinedInTheOrderTheUserPutItIn) {
    const QString a = tone(QStringLiteral("a.wav"), 1000, 300, 44100, 1);
    const QString b = tone(QStringLiteral("b.wav"), 1000, 600, 44100, 1);
    const QString c = tone(QStringLiteral("c.wav"), 1000, 1200, 44100, 1);
    app->windows().frmTrackListing().mnuMergeFiles_Click();
    for (const QString& p : {a, b, c}) {
        sh.fileAnswers.enqueue(p);
        dialog().CommandAddSong1_Click();
    }
    auto order = [&] {
        QStringList paths;
        for (int i = 0; i < dialog().List1->count(); ++i)
            paths << dialog().List1->item(i)->text();
        return paths;
    };
    // Nothing chosen: nothing moves.
    dialog().List1->setCurrentRow(-1);
    dialog().CommandUp->click();
    EXPECT_EQ(order(), (QStringList{a, b, c}));
    // c up twice (the second time to the top), then once more: it stays first.
    dialog().List1->setCurrentRow(2);
    dialog().CommandUp->click();
    dialog().CommandUp->click();
    dialog().CommandUp->click();
    EXPECT_EQ(order(), (QStringList{c, a, b}));
    EXPECT_EQ(dialog().List1->currentRow(), 0);
    // a down past the end stays last.
    dialog().List1->setCurrentRow(1);
    dialog().CommandDown->click();
    dialog().CommandDown->click();
    EXPECT_EQ(order(), (QStringList{c, b, a}));
    EXPECT_EQ(dialog().List1->currentRow(), 2);
    // Entries can be dragged within the list, and only moved by it.
    EXPECT_EQ(dialog().List1->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(dialog().List1->defaultDropAction(), Qt::MoveAction);

    bool done = false;
    QObject::connect(&engine(), &ActiveSoundEditor::MergeDone, [&] { done = true; });
    dialog().CommandStart_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    const auto sound = engine().loadedSound();
    ASSERT_TRUE(sound);
    const double expected[] = {1200, 600, 300};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(frequencyOf(channelOf(*sound, k * 1000 + 50, k * 1000 + 950, 0), 44100),
                    expected[k], expected[k] * 0.02)
            << k;
}

TEST_F(MergeTest, TheMergedRecordingCanBeListedByItsTracks) {
    // Two files of two tracks each: the join holds four tracks with three gaps.
    auto side = [&](const QString& name, double hz1, double hz2) {
        const QString path = work.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWav(path,
                             synthesize({{Segment::Music, 6000, 0.5, hz1},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, 6000, 0.4, hz2},
                                         {Segment::Silence, 1500}},
                                        44100, 2),
                             44100, 2));
        return path;
    };
    const QString a = side(QStringLiteral("a.wav"), 330, 220);
    const QString b = side(QStringLiteral("b.wav"), 440, 550);
    app->windows().frmTrackListing().mnuMergeFiles_Click();
    EXPECT_FALSE(dialog().CheckFindTracks->isChecked()); // one "Merged Track" unless asked
    EXPECT_EQ(dialog().CheckFindTracks->text().remove(QLatin1Char('&')),
              QStringLiteral("Find the tracks of the merged recording"));
    dialog().CheckFindTracks->setChecked(true);
    for (const QString& p : {a, b}) {
        sh.fileAnswers.enqueue(p);
        dialog().CommandAddSong1_Click();
    }
    bool done = false;
    QObject::connect(&engine(), &ActiveSoundEditor::MergeDone, [&] { done = true; });
    dialog().CommandStart_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();

    // Four ticked tracks of music, each a row of its own, cut inside the gaps.
    QList<int> ticked;
    for (int r = 1; r <= table().count(); ++r)
        if (table().row(r).checked)
            ticked << r;
    ASSERT_EQ(ticked.size(), 4);
    const int gaps[][2] = {{6000, 8500}, {14500, 16000}, {22000, 24500}};
    for (int k = 0; k < 3; ++k) {
        const int end = table().row(ticked[k]).number(TrackRow::EndMs);
        const int next = table().row(ticked[k + 1]).number(TrackRow::StartMs);
        EXPECT_GE(end, gaps[k][0]) << k;
        EXPECT_LE(next, gaps[k][1]) << k;
    }
    EXPECT_TRUE(
        table().row(ticked[0]).text[TrackRow::Title].startsWith(QStringLiteral("Merged Track")));
    // A listing like any other: lines can be moved and the table follows them.
    EXPECT_EQ(state().MergeMode, FlagClear);
    EXPECT_EQ(dialog().List1->count(), 0);
    EXPECT_GE(engine().waveformView().lines().size(), 5u);
}

TEST_F(MergeTest, TheSameFileTwiceIsJoinedTwice) {
    const QString a = tone(QStringLiteral("a.wav"), 700, 440, 32000, 1);
    mergeFiles({a, a});
    const auto sound = engine().loadedSound();
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frames, 2 * 22400);
    std::vector<float> joined(size_t(sound->frames));
    ASSERT_EQ(sound->store->read(0, sound->frames, joined.data()), sound->frames);
    // Sample for sample the same file after itself.
    EXPECT_TRUE(std::equal(joined.begin(), joined.begin() + 22400, joined.begin() + 22400));
    EXPECT_GT(peakOf(joined), 0.49f);
    EXPECT_EQ(table().row(1).text[TrackRow::EndMs], QStringLiteral("1250"));
}

TEST_F(MergeTest, TenSecondsListAsTheDocumentedRow) {
    const QString a = tone(QStringLiteral("first.wav"), 4000, 440, 44100, 2);
    const QString b = tone(QStringLiteral("second.wav"), 6000, 330, 44100, 2);
    mergeFiles({a, b});
    EXPECT_EQ(engine().DurationMs(), 10000);
    EXPECT_EQ(state().RecordingLengthMs, 10000);
    ASSERT_EQ(table().count(), 1);
    EXPECT_EQ(table().row(1).text[TrackRow::StartMs], QStringLiteral("150"));
    EXPECT_EQ(table().row(1).text[TrackRow::EndMs], QStringLiteral("9850"));
    EXPECT_EQ(table().row(1).text[TrackRow::DurationMs], QStringLiteral("9700"));
    EXPECT_EQ(table().row(1).text[TrackRow::StartTime], QStringLiteral("00:00:15"));
    EXPECT_EQ(table().row(1).text[TrackRow::DurationTime], QStringLiteral("00:09:70"));
    QComboBox* positions = app->windows().frmTrackListing().Combo1;
    ASSERT_EQ(positions->count(), 2);
    EXPECT_EQ(positions->itemText(0), QStringLiteral("150"));
    EXPECT_EQ(positions->itemText(1), QStringLiteral("9850"));
    EXPECT_EQ(engine().waveformView().LinePosition(1), 150);
    EXPECT_EQ(engine().waveformView().LinePosition(2), 9850);
    EXPECT_EQ(state().SplitLineCount, 3);
    EXPECT_EQ(state().TrackBaseName, QStringLiteral("Merged Track"));
    EXPECT_EQ(state().MergeMode, FlagSet);
    // The sort leaves the merged row alone while the merge mode holds.
    app->windows().frmTrackListing().txtInput->setText(QStringLiteral("500,2000,"));
    app->windows().frmTrackListing().Command1_Click();
    EXPECT_EQ(table().count(), 1);
}

TEST_F(MergeTest, AFileThatCannotBeReadFailsTheWholeMerge) {
    const QString a = tone(QStringLiteral("a.wav"), 1000, 440, 44100, 2);
    const QString bad = notSound();
    const QString c = tone(QStringLiteral("c.wav"), 1000, 250, 44100, 2);
    mergeFiles({a, bad, c});
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text,
              QStringLiteral("Cannot merge file %1 due to error %2\nThis file is not a sound file.")
                  .arg(bad)
                  .arg(int(ErrNotAudio)));
    EXPECT_EQ(engine().LastErrorCode(), int(ErrNotAudio));
    EXPECT_EQ(engine().DurationMs(), 0);
    EXPECT_FALSE(engine().loadedSound());
    EXPECT_EQ(table().count(), 0);
    // The dialog comes back with its list, so the file can be taken out and the merge tried
    // again.
    EXPECT_TRUE(dialog().isVisible());
    ASSERT_EQ(dialog().List1->count(), 3);
    dialog().List1->setCurrentRow(1);
    dialog().CommandRemove1_Click();
    EXPECT_EQ(dialog().List1->count(), 2);
    bool done = false;
    QObject::connect(&engine(), &ActiveSoundEditor::MergeDone, [&] { done = true; });
    dialog().CommandStart_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_EQ(engine().DurationMs(), 2000);
    EXPECT_EQ(table().count(), 1);
    EXPECT_EQ(sh.messages.size(), 1);
}

TEST(SampleConverter, EveryFrameComesOutAndAFailureIsNeverZeroFrames) {
    // One second at 44100 Hz becomes one second at 96000 Hz, every frame of it, with what the
    // resampler held back given out by the flush.
    const int inFrames = 44100;
    std::vector<float> in(size_t(inFrames) * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(double(i / 2) * 2 * M_PI * 440 / 44100) * 0.5);
    SampleConverter up(44100, 2, 96000, 2);
    ASSERT_TRUE(up.valid());
    int64_t out = 0;
    for (int at = 0; at < inFrames; at += 4410) {
        const int64_t n = up.convert(in.data() + size_t(at) * 2, 4410);
        ASSERT_GE(n, 0) << at;
        out += n;
    }
    const int64_t held = up.flush();
    ASSERT_GE(held, 0);
    EXPECT_NEAR(double(out + held), 96000, 1);

    // A block libswresample cannot take (more frames than it can give out in one call) is an
    // error in libswresample's own words, not an empty block; the converter goes on after it.
    SampleConverter fresh(44100, 2, 96000, 2);
    const int64_t refused = fresh.convert(in.data(), INT_MAX);
    EXPECT_LT(refused, 0);
    EXPECT_EQ(SampleConverter::errorText(refused), "Invalid argument");
    EXPECT_LT(fresh.convert(in.data(), int64_t(INT_MAX) + 1), 0);
    EXPECT_GT(fresh.convert(in.data(), 4410), 0);
    EXPECT_EQ(SampleConverter::errorText(-ENOMEM), "Cannot allocate memory");

    // A converter libswresample refused answers an error for every block, never 0 frames.
    SampleConverter refusedFormat(44100, 2, 0, 2);
    EXPECT_FALSE(refusedFormat.valid());
    EXPECT_LT(refusedFormat.convert(in.data(), 4410), 0);
    EXPECT_LT(refusedFormat.flush(), 0);
}

namespace {
/// A real converter, except that one call hands libswresample a block it refuses (the first
/// convert) or (the flush) answers that memory ran out, as libswresample does when it cannot
/// grow its buffers.
class FailingConverter : public SampleConverter {
public:
    enum Fault { None, Convert, Flush };
    FailingConverter(int inRate, int inChannels, int outRate, int outChannels, Fault fault)
        : SampleConverter(inRate, inChannels, outRate, outChannels), m_fault(fault) {}
    int64_t convert(const float* interleaved, int64_t frames) override {
        if (m_fault == Convert && !m_failed) {
            m_failed = true;
            return SampleConverter::convert(interleaved, INT_MAX); // never reads the block
        }
        return SampleConverter::convert(interleaved, frames);
    }
    int64_t flush() override { return m_fault == Flush ? -ENOMEM : SampleConverter::flush(); }

private:
    Fault m_fault;
    bool m_failed = false;
};
} // namespace

TEST_F(MergeTest, AConversionThatFailsFailsTheWholeMergeWithItsReason) {
    const QString a = tone(QStringLiteral("a.wav"), 1000, 440, 44100, 2);
    const QString b = tone(QStringLiteral("b.wav"), 1500, 1000, 22050, 1);
    const QString c = tone(QStringLiteral("c.wav"), 500, 250, 44100, 2);
    const std::vector<MergeSource> sources = {{a}, {b}, {c}};
    std::atomic<bool> cancel{false};
    const struct {
        FailingConverter::Fault fault;
        int error;
        const char* reason;
    } cases[] = {
        {FailingConverter::None, 0, ""},
        {FailingConverter::Convert, ErrCodecUnavailable, "Invalid argument"},
        {FailingConverter::Flush, ErrStorage, "Cannot allocate memory"},
    };
    for (const auto& k : cases) {
        int made = 0;
        auto factory = [&](int inRate, int inChannels, int outRate, int outChannels) {
            ++made;
            // Only the file that needs converting gets the fault.
            const auto fault = inRate == outRate ? FailingConverter::None : k.fault;
            return std::make_unique<FailingConverter>(inRate, inChannels, outRate, outChannels,
                                                      fault);
        };
        const MergeResult r = joinFiles(sources, StorageMode::Memory, {}, cancel, factory);
        if (k.error == 0) {
            // The converter in between changes nothing: every frame of the three is there.
            ASSERT_EQ(r.error, 0);
            ASSERT_TRUE(r.sound);
            EXPECT_NEAR(double(r.sound->frames), 3.0 * 44100, 2);
            EXPECT_EQ(made, 3);
            continue;
        }
        EXPECT_EQ(r.error, k.error) << k.reason;
        EXPECT_EQ(r.failedIndex, 1) << k.reason;
        EXPECT_FALSE(r.sound) << k.reason;
        EXPECT_FALSE(r.cancelled) << k.reason;
        EXPECT_TRUE(r.detail.startsWith(QStringLiteral(
            "The sound of this file could not be converted to 44100 Hz, 2 channel(s)")))
            << r.detail.toStdString();
        EXPECT_TRUE(r.detail.contains(QString::fromUtf8(k.reason))) << r.detail.toStdString();
        EXPECT_EQ(made, 2) << k.reason; // the third file is never read
    }
}

TEST_F(MergeTest, AStoreThatCannotBeMadeFailsTheMergeWithItsReason) {
    const QString a = tone(QStringLiteral("a.wav"), 500, 440, 44100, 2);
    const QString nowhere = work.path() + QStringLiteral("/no such folder");
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", nowhere.toUtf8());
    std::atomic<bool> cancel{false};
    const MergeResult r = joinFiles({{a}, {a}}, StorageMode::TemporaryFile, {}, cancel);
    if (hadTmp)
        qputenv("TMPDIR", oldTmp);
    else
        qunsetenv("TMPDIR");
    EXPECT_EQ(r.error, int(ErrStorage));
    EXPECT_EQ(r.failedIndex, 0);
    EXPECT_FALSE(r.sound);
    EXPECT_TRUE(r.detail.contains(nowhere)) << r.detail.toStdString();
}

TEST_F(MergeTest, DialogAddsRemovesAndCancels) {
    frmTrackListing& listing = app->windows().frmTrackListing();
    listing.mnuMergeFiles_Click();
    EXPECT_TRUE(sh.questions.isEmpty()); // nothing listed yet: no question
    EXPECT_EQ(state().MergeMode, FlagSet);
    EXPECT_EQ(engine().GetStorageMode(), 1);
    EXPECT_TRUE(app->windows().frmOptions().OptionTempFile->isChecked());
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_EQ(dialog().windowTitle(), QStringLiteral("Merge Audio Files..."));
    EXPECT_EQ(dialog().CommandStart->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_FALSE(dialog().CommandStart->icon().isNull());
    EXPECT_FALSE(dialog().CommandStart->isEnabled());

    // A cancelled chooser adds nothing; the chooser is the sound file chooser.
    dialog().CommandAddSong1_Click();
    EXPECT_EQ(dialog().List1->count(), 0);
    EXPECT_EQ(sh.chooserTitles.last(), QStringLiteral("Choose a sound file to add"));
    for (const char* name : {"/x/one.wav", "/x/two.mp3", "/x/one.wav"}) {
        sh.fileAnswers.enqueue(QString::fromUtf8(name));
        dialog().CommandAddSong1_Click();
    }
    EXPECT_EQ(dialog().List1->count(), 3);
    EXPECT_TRUE(dialog().CommandStart->isEnabled());

    // Nothing chosen: "Remove File" does nothing.
    dialog().List1->setCurrentRow(-1);
    dialog().CommandRemove1_Click();
    EXPECT_EQ(dialog().List1->count(), 3);
    dialog().List1->setCurrentRow(0);
    dialog().CommandRemove1_Click();
    ASSERT_EQ(dialog().List1->count(), 2);
    EXPECT_EQ(dialog().List1->item(0)->text(), QStringLiteral("/x/two.mp3"));

    // Cancel unloads the dialog and its list.
    QPointer<frmMerge> before = &dialog();
    dialog().Button1_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(dialog().List1->count(), 0);
    EXPECT_EQ(table().count(), 0);
}

TEST_F(MergeTest, NoToTheReloadQuestionChangesNothing) {
    table().addRow(QStringLiteral("Side A_1"), 300, 5000);
    state().TrackBaseName = QStringLiteral("Side A_");
    state().TrackNamesPasted = FlagSet;
    sh.yesNoAnswers.enqueue(false);
    app->windows().frmTrackListing().mnuMergeFiles_Click();
    ASSERT_EQ(sh.questions.size(), 1);
    EXPECT_EQ(
        sh.questions[0].text,
        QStringLiteral("A file is allready loaded and listed.\nWant to re-load with new file?  "));
    EXPECT_EQ(sh.questions[0].title, QStringLiteral("Conformation..."));
    EXPECT_EQ(table().count(), 1);
    EXPECT_EQ(state().MergeMode, FlagClear);
    EXPECT_EQ(state().TrackBaseName, QStringLiteral("Side A_"));
    EXPECT_EQ(state().TrackNamesPasted, FlagSet);
    EXPECT_FALSE(app->windows().isLoaded<frmMerge>());

    // Yes resets the shared state for the merge.
    sh.yesNoAnswers.enqueue(true);
    app->windows().frmTrackListing().mnuMergeFiles_Click();
    EXPECT_EQ(state().MergeMode, FlagSet);
    EXPECT_TRUE(state().TrackBaseName.isEmpty());
    EXPECT_EQ(state().TrackNamesPasted, FlagClear);
    EXPECT_TRUE(dialog().isVisible());
}

TEST_F(MergeTest, EngineQueueAndItsArguments) {
    ActiveSoundEditor& e = engine();
    EXPECT_EQ(e.StartMerge(), int(ErrInvalidArgument)); // nothing queued
    EXPECT_EQ(e.AddMergeFile(QString(), 0, -1, 100.0), int(ErrInvalidArgument));
    EXPECT_EQ(e.AddMergeFile(QStringLiteral("/x.wav"), -5, -1, 100.0), int(ErrInvalidArgument));
    // A stretch of a file at half its level.
    const QString a = tone(QStringLiteral("a.wav"), 2000, 440, 44100, 1);
    EXPECT_EQ(e.AddMergeFile(a, 500, 1000, 50.0), 0);
    bool done = false;
    QObject::connect(&e, &ActiveSoundEditor::MergeDone, [&] { done = true; });
    ASSERT_EQ(e.StartMerge(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_EQ(e.DurationMs(), 1000);
    EXPECT_NEAR(peakOf(channelOf(*e.loadedSound(), 0, 1000, 0)), 0.25, 0.01);
}

TEST_F(MergeTest, ClearingTheSoundStopsARunningMerge) {
    const QString a = tone(QStringLiteral("long.wav"), 90000, 440, 48000, 2);
    ActiveSoundEditor& e = engine();
    int merged = 0;
    QObject::connect(&e, &ActiveSoundEditor::MergeDone, [&] { ++merged; });
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(e.AddMergeFile(a, 0, -1, 100.0), 0);
    ASSERT_EQ(e.StartMerge(), 0);
    e.ClearSound();
    // A whole merge of these files takes well under half of this on the machines here.
    QTest::qWait(1500);
    EXPECT_EQ(merged, 0);
    EXPECT_EQ(e.DurationMs(), 0);
    // The queue went with the cancelled merge: a new one joins only what is queued anew.
    const QString b = tone(QStringLiteral("short.wav"), 500, 440, 48000, 2);
    ASSERT_EQ(e.AddMergeFile(b, 0, -1, 100.0), 0);
    ASSERT_EQ(e.StartMerge(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return merged == 1; }, 30000));
    EXPECT_EQ(e.DurationMs(), 500);
}
