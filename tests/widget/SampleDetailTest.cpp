#include "SampleDetail.h"
#include "ActiveSoundEditor.h"
#include "LoadedSound.h"
#include "SampleStore.h"
#include "WaveformRenderer.h"
#include "WaveformSummary.h"
#include "WaveformWidget.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

using namespace wavelot;

namespace {

constexpr int Rate = 44100;
constexpr QRgb Yellow = 0xffffff00; // the default wave colour
constexpr int RulerHeight = 18;

/// A synthesized sound held three ways: the raw frames (for brute-force answers), a memory
/// store and a summary built from the same frames.
struct Sound {
    int channels = 0;
    std::vector<float> frames;
    std::shared_ptr<SampleStore> store;
    std::shared_ptr<const WaveformSummary> summary;
    int durationMs = 0;
    float at(int64_t frame, int channel) const {
        return frames[size_t(frame * channels + channel)];
    }
    int64_t frameCount() const { return int64_t(frames.size()) / channels; }
};

Sound makeSound(int channels, int lengthMs, const std::function<float(int64_t, int)>& value) {
    Sound sound;
    sound.channels = channels;
    const int64_t count = int64_t(lengthMs) * Rate / 1000;
    sound.frames.resize(size_t(count * channels));
    for (int64_t f = 0; f < count; ++f)
        for (int c = 0; c < channels; ++c)
            sound.frames[size_t(f * channels + c)] = value(f, c);
    sound.store = makeMemoryStore(Rate, channels);
    auto summary = std::make_shared<WaveformSummary>(Rate, channels);
    // Uneven pieces, as the decoder delivers them.
    for (int64_t done = 0, piece = 1000; done < count;
         done += piece, piece = piece * 7 % 3001 + 1) {
        const int64_t n = std::min(piece, count - done);
        sound.store->append(sound.frames.data() + done * channels, n);
        summary->append(sound.frames.data() + done * channels, n);
    }
    sound.store->finish();
    summary->finish();
    sound.summary = summary;
    sound.durationMs = lengthMs;
    return sound;
}

float sine(int64_t frame, double hz, float amplitude) {
    return amplitude * float(std::sin(2 * std::numbers::pi * hz * double(frame) / Rate));
}

/// Left: a 440 Hz tone at 0.8, steep at every zoom; right: a 50 Hz tone at 0.6, whose slow
/// curve differs from the summary's 256-frame blocks at every zoom finer than them.
const Sound& twoTones() {
    static const Sound sound = makeSound(
        2, 10000, [](int64_t f, int c) { return c == 0 ? sine(f, 440, 0.8f) : sine(f, 50, 0.6f); });
    return sound;
}

/// A store that counts its reads and can be made to fail them, around a real memory store.
class CountingStore : public SampleStore {
public:
    explicit CountingStore(std::shared_ptr<SampleStore> inner)
        : SampleStore(inner->sampleRate(), inner->channels()), m_inner(std::move(inner)) {
        m_frames = m_inner->frameCount();
    }
    bool append(const float*, int64_t) override { return false; }
    bool finish() override { return true; }
    int64_t read(int64_t firstFrame, int64_t frames, float* out) const override {
        ++reads;
        return failing ? 0 : m_inner->read(firstFrame, frames, out);
    }
    mutable std::atomic<int> reads{0};
    std::atomic<bool> failing{false};

private:
    std::shared_ptr<SampleStore> m_inner;
};

/// The rows of one lane as the picture lays them out, to turn drawn rows back into values.
struct Lane {
    int top = 0;
    int height = 0;
    double centre() const { return top + height / 2; }
    double scale() const { return std::max(1, height / 2 - 1); }
    double valueAt(int y) const { return (centre() - y) / scale(); }
};

Lane laneOf(const QImage& image, int lane, int lanes) {
    const int laneHeight = (image.height() - RulerHeight) / lanes;
    const int top = RulerHeight + lane * laneHeight;
    return lane == 0 ? Lane{top, laneHeight} : Lane{top + 1, laneHeight - 1};
}

/// The topmost and bottommost wave-colour rows of column x within a lane; {-1, -1} if none.
std::pair<int, int> drawnRun(const QImage& image, int x, const Lane& lane) {
    int first = -1;
    int last = -1;
    for (int y = lane.top; y < lane.top + lane.height; ++y) {
        if (image.pixel(x, y) == Yellow) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

/// The frames [first, end) of column x for a view starting at `start` frames.
std::pair<int64_t, int64_t> columnFrames(double start, double framesPerColumn, int x) {
    const double s = start + x * framesPerColumn;
    const auto f0 = int64_t(std::floor(s));
    return {f0, std::max(f0 + 1, int64_t(std::floor(s + framesPerColumn)))};
}

QImage render(const Sound& sound, const ViewGeometry& geometry, const SampleBlock* samples,
              int channelMode = 2, int height = 300) {
    QImage image(geometry.width(), height, QImage::Format_RGB32);
    WaveformPicture picture;
    picture.geometry = geometry;
    picture.summary = sound.summary.get();
    picture.samples = samples;
    picture.durationMs = sound.durationMs;
    picture.look.channelMode = channelMode;
    picture.rulerHeight = RulerHeight;
    std::vector<MinMax> scratch;
    renderWaveform(image, picture, scratch);
    return image;
}

/// A view of `width` columns at `framesPerColumn`, starting at an uneven time.
ViewGeometry viewAt(double framesPerColumn, int width = 800, double startMs = 1000.37) {
    return ViewGeometry(startMs, startMs + framesPerColumn * width * 1000.0 / Rate, width);
}

class MinMaxFromSamples : public ::testing::TestWithParam<double> {};

TEST_P(MinMaxFromSamples, ColumnsShowTheSamplesTrueRangeAndJoinUpWithoutGaps) {
    const Sound& sound = twoTones();
    const double fpc = GetParam();
    const ViewGeometry geometry = viewAt(fpc);
    SampleReader reader;
    const FrameSpan wanted = detailFramesFor(geometry, geometry.width(), Rate, sound.frameCount());
    ASSERT_FALSE(wanted.empty());
    const SampleBlock* block = reader.cover(sound.store, wanted);
    ASSERT_NE(block, nullptr);
    const QImage image = render(sound, geometry, block);
    const double start = geometry.frameForColumn(0, Rate);

    for (int channel = 0; channel < 2; ++channel) {
        const Lane lane = laneOf(image, channel, 2);
        const double tolerance = 1.0 / lane.scale();
        std::pair<int, int> previous{-1, -1};
        for (int x = 0; x < geometry.width(); ++x) {
            const auto [f0, f1] = columnFrames(start, fpc, x);
            // The column's own frames, and the same with the frame before it (which joins the
            // run to its neighbour's).
            float low = 1, high = -1;
            for (int64_t f = f0; f < f1; ++f) {
                low = std::min(low, sound.at(f, channel));
                high = std::max(high, sound.at(f, channel));
            }
            const float joinedLow = std::min(low, sound.at(f0 - 1, channel));
            const float joinedHigh = std::max(high, sound.at(f0 - 1, channel));

            const auto [top, bottom] = drawnRun(image, x, lane);
            ASSERT_GE(top, 0) << "column " << x << " of lane " << channel << " is empty";
            EXPECT_GE(lane.valueAt(top), high - tolerance) << "x " << x << " lane " << channel;
            EXPECT_LE(lane.valueAt(top), joinedHigh + tolerance)
                << "x " << x << " lane " << channel;
            EXPECT_LE(lane.valueAt(bottom), low + tolerance) << "x " << x << " lane " << channel;
            EXPECT_GE(lane.valueAt(bottom), joinedLow - tolerance)
                << "x " << x << " lane " << channel;
            // No dark gap between neighbouring runs: they share a row or touch.
            if (x > 0) {
                EXPECT_LE(top, previous.second + 1) << "gap left of x " << x << " lane " << channel;
                EXPECT_LE(previous.first, bottom + 1)
                    << "gap left of x " << x << " lane " << channel;
            }
            previous = {top, bottom};
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FramesPerColumn, MinMaxFromSamples,
                         ::testing::Values(30.0, 60.0, 128.0, 200.0),
                         [](const ::testing::TestParamInfo<double>& param) {
                             return std::to_string(int(param.param)) + "Frames";
                         });

/// Wave-colour rows in column x within [top, bottom).
std::vector<int> waveRows(const QImage& image, int x, int top, int bottom) {
    std::vector<int> rows;
    for (int y = top; y < bottom; ++y)
        if (image.pixel(x, y) == Yellow)
            rows.push_back(y);
    return rows;
}

TEST(SampleCurve, AtAQuarterFramePerColumnTheCurveFollowsTheSine) {
    const Sound& sound = twoTones();
    const double fpc = 0.25;
    const ViewGeometry geometry = viewAt(fpc);
    SampleReader reader;
    const SampleBlock* block = reader.cover(
        sound.store, detailFramesFor(geometry, geometry.width(), Rate, sound.frameCount()));
    ASSERT_NE(block, nullptr);
    const QImage image = render(sound, geometry, block);
    const double start = geometry.frameForColumn(0, Rate);

    for (int channel = 0; channel < 2; ++channel) {
        const Lane lane = laneOf(image, channel, 2);
        for (int x = 0; x < geometry.width(); ++x) {
            // Between the samples on either side of this column the curve is a straight line;
            // allow the rows from one sample's value to the next, and a pixel of rounding.
            const double at = start + (x + 0.5) * fpc;
            const auto before = int64_t(std::floor(at));
            const double a = lane.centre() - sound.at(before, channel) * lane.scale();
            const double b = lane.centre() - sound.at(before + 1, channel) * lane.scale();
            const std::vector<int> rows = waveRows(image, x, lane.top, lane.top + lane.height);
            ASSERT_FALSE(rows.empty()) << "column " << x << " lane " << channel;
            for (const int y : rows)
                EXPECT_TRUE(y >= std::min(a, b) - 1.5 && y <= std::max(a, b) + 1.5)
                    << "x " << x << " y " << y << " lane " << channel;
            // The line is thin: one sample's step at most, never a filled run.
            EXPECT_LE(double(rows.size()), std::abs(a - b) + 3) << "x " << x;
        }
    }
}

TEST(SampleCurve, FarApartSamplesGetADot) {
    const Sound& sound = twoTones();
    const double fpc = 0.1; // 10 px per sample
    const ViewGeometry geometry = viewAt(fpc);
    SampleReader reader;
    const SampleBlock* block = reader.cover(
        sound.store, detailFramesFor(geometry, geometry.width(), Rate, sound.frameCount()));
    ASSERT_NE(block, nullptr);
    const QImage image = render(sound, geometry, block);
    const double start = geometry.frameForColumn(0, Rate);
    const Lane lane = laneOf(image, 0, 2);
    int dots = 0;
    for (auto f = int64_t(std::ceil(start)) + 1; (f - start) / fpc < geometry.width() - 2; ++f) {
        const int x = int(std::floor((f - start) / fpc));
        const int y = int(std::lround(lane.centre() - sound.at(f, 0) * lane.scale()));
        // A 3 x 3 dot around the sample, wider than the 1 px line through it.
        int filled = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                filled += image.pixel(x + dx, std::clamp(y + dy, lane.top,
                                                         lane.top + lane.height - 1)) == Yellow;
        EXPECT_GE(filled, 8) << "frame " << f;
        ++dots;
    }
    EXPECT_GE(dots, 70);
}

TEST(SummaryFallback, WithoutSamplesOrWithoutTheFramesTheLanesComeFromTheSummary) {
    const Sound& sound = twoTones();
    const double fpc = 60;
    const ViewGeometry geometry = viewAt(fpc);
    const double start = geometry.frameForColumn(0, Rate);
    std::vector<MinMax> summary(size_t(geometry.width()));
    sound.summary->query(1, start, fpc, geometry.width(), summary.data());

    // A block that lacks the view's frames is passed over, like no block at all.
    SampleBlock elsewhere;
    elsewhere.channels = 2;
    elsewhere.span = {0, 1000};
    elsewhere.data.assign(2000, 0.0f);
    const SampleBlock* none = nullptr;
    const SampleBlock* other = &elsewhere;
    for (const SampleBlock* block : {none, other}) {
        const QImage image = render(sound, geometry, block);
        const Lane lane = laneOf(image, 1, 2);
        for (int x = 0; x < geometry.width(); ++x) {
            const auto [top, bottom] = drawnRun(image, x, lane);
            ASSERT_GE(top, 0);
            EXPECT_NEAR(lane.valueAt(top), summary[size_t(x)].max, 1.0 / lane.scale()) << "x " << x;
            EXPECT_NEAR(lane.valueAt(bottom), summary[size_t(x)].min, 1.0 / lane.scale())
                << "x " << x;
        }
    }
}

TEST(DetailFrames, OnlyZoomsFinerThanTheSummaryReadAShortStretch) {
    const int64_t frames = 100 * int64_t(Rate);
    struct Case {
        double fpc;
        int width;
        bool expected;
    };
    for (const Case c : {Case{255, 1920, true}, Case{256, 1920, false}, Case{1000, 800, false},
                         Case{30, 800, true}, Case{0.25, 800, true}, Case{200, 8000, false}}) {
        const ViewGeometry geometry = viewAt(c.fpc, c.width, 2000);
        const FrameSpan span = detailFramesFor(geometry, c.width, Rate, frames);
        EXPECT_EQ(!span.empty(), c.expected) << c.fpc << " fpc, " << c.width << " px";
        if (span.empty())
            continue;
        const double start = geometry.frameForColumn(0, Rate);
        EXPECT_EQ(span.first, int64_t(std::floor(start)) - 1);
        EXPECT_GE(span.end, int64_t(std::ceil(start + c.width * c.fpc)));
        EXPECT_LE(span.frames(), int64_t(c.width * c.fpc) + 4);
    }
    // At the ends of the sound the span stops at its frames.
    const FrameSpan head = detailFramesFor(ViewGeometry(0, 20, 800), 800, Rate, frames);
    EXPECT_EQ(head.first, 0);
    const FrameSpan tail = detailFramesFor(ViewGeometry(99990, 100000, 800), 800, Rate, frames);
    EXPECT_EQ(tail.end, frames);
}

/// The whole chain through the widget: view with store, deep zoom, reads only when needed.
class DeepZoomWidget : public ::testing::Test {
protected:
    void SetUp() override {
        const Sound& sound = twoTones();
        store = std::make_shared<CountingStore>(sound.store);
        view.setSound(sound.durationMs, sound.summary, store);
        widget = std::make_unique<WaveformWidget>(view);
        widget->resize(800, 300);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    }
    QImage picture() { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    /// The view at `fpc` frames per column of the widget's width, from `startMs`.
    void zoomTo(double fpc, double startMs) {
        view.setVisibleRange(startMs, startMs + fpc * widget->width() * 1000.0 / Rate);
    }

    WaveformView view;
    std::shared_ptr<CountingStore> store;
    std::unique_ptr<WaveformWidget> widget;
};

TEST_F(DeepZoomWidget, ReadsTheStoreOnceForAStretchAndNotForOverlayChangesOrRefreshes) {
    picture();
    EXPECT_EQ(store->reads, 0) << "the whole view comes from the summary";
    zoomTo(60, 1000);
    const QImage first = picture();
    EXPECT_EQ(store->reads, 1);
    EXPECT_EQ(widget->sampleReadCount(), 1);

    view.AddLine(1, 1200, 255, 2, 4);
    view.setCursorMs(1300);
    view.RefreshWaveform();
    WaveformLook look = view.look();
    look.centreLine = !look.centreLine;
    view.setLook(look);
    const int draws = widget->waveformDrawCount();
    picture();
    EXPECT_GT(widget->waveformDrawCount(), draws - 1);
    EXPECT_EQ(store->reads, 1) << "a redraw of the same stretch read the store again";

    // A small scroll stays inside the frames read; a far one reads once more.
    const double span = view.viewEndMs() - view.viewStartMs();
    view.setVisibleRange(view.viewStartMs() + span * 0.2, view.viewEndMs() + span * 0.2);
    picture();
    EXPECT_EQ(store->reads, 1);
    zoomTo(60, 2000);
    picture();
    EXPECT_EQ(store->reads, 2);

    // The picture at the first place is the same as before, drawn from the new read.
    zoomTo(60, 1000);
    look.centreLine = !look.centreLine;
    view.setLook(look);
    view.RemoveLine(-1);
    view.setCursorMs(-1);
    EXPECT_EQ(picture(), first);
}

TEST_F(DeepZoomWidget, WithoutFramesToReadThePictureIsTheSummarysOne) {
    // The same sound before its frames are there (or without a store at all).
    WaveformView plainView;
    plainView.setSound(twoTones().durationMs, twoTones().summary);
    WaveformWidget plain(plainView);
    plain.resize(widget->size());
    plain.show();
    zoomTo(60, 1000);
    plainView.setVisibleRange(view.viewStartMs(), view.viewEndMs());
    const QImage summaryPicture = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(plain.sampleReadCount(), 0);

    // A store that fails its read gives the summary's picture, and is asked again next time.
    store->failing = true;
    EXPECT_EQ(picture(), summaryPicture);
    EXPECT_EQ(store->reads, 1);
    store->failing = false;
    view.RefreshWaveform();
    const QImage detailed = picture();
    EXPECT_EQ(store->reads, 2);
    EXPECT_NE(detailed, summaryPicture);
}

TEST_F(DeepZoomWidget, ClearingTheSoundLetsGoOfTheStore) {
    zoomTo(60, 1000);
    picture();
    ASSERT_EQ(store->reads, 1);
    std::weak_ptr<CountingStore> watch = store;
    store.reset();
    view.setSound(0, nullptr);
    picture();
    EXPECT_TRUE(watch.expired());
}

TEST(DeepZoomEngine, ALoadedSoundHandsItsFramesToTheViewAndClearingTakesThemBack) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QProcess tool;
    tool.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:a",
                        "pcm_s16le", path});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    ActiveSoundEditor editor;
    QSignalSpy done(&editor, &ActiveSoundEditor::LoadingDone);
    ASSERT_EQ(editor.LoadFromFile(path), 0);
    ASSERT_TRUE(done.wait(30000));
    ASSERT_EQ(done.first().first().toInt(), 1);
    const WaveformView& view = editor.waveformView();
    ASSERT_TRUE(view.samples());
    EXPECT_EQ(view.samples()->frameCount(), 2 * 44100);
    EXPECT_EQ(view.samples()->channels(), 2);
    EXPECT_EQ(view.samples(), editor.loadedSound()->store);

    editor.ClearSound();
    EXPECT_FALSE(view.samples());
    EXPECT_FALSE(view.summary());
}

} // namespace
