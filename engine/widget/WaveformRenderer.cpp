/*
 * Paints a time ruler and, below it, the waveform lanes straight into a QImage. renderWaveform
 * fills the background and draws the ruler before it tests whether there is a sound, so an early
 * return still leaves a clean picture. It then chooses one source for all lanes: a curve through
 * single samples, min/max values computed from samples, or min/max values from the summary. The
 * last two pass through the scratch buffer to drawLane. Rows are written as QRgb values, so the
 * image must have a 32-bit pixel format.
 */
#include "WaveformRenderer.h"

#include "SampleDetail.h"
#include "WaveformSummary.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wavelot {

// The lowest byte is red and the top byte is ignored: 0x00FF8040 gives red 0x40, green 0x80 and
// blue 0xFF.
QColor colourFromBgr(quint32 bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

namespace {

// The range is half open, [top, bottom), and is cut to the image, because scanLine must not be
// asked for a row outside it.
void fillRows(QImage& image, int top, int bottom, QRgb colour) {
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row, row + image.width(), colour);
    }
}

void drawRuler(QImage& image, const WaveformPicture& picture) {
    const int height = std::min(picture.rulerHeight, image.height());
    if (height <= 0)
        return;
    fillRows(image, 0, height, palette::rulerBackground);
    const ViewGeometry& geometry = picture.geometry;
    if (!geometry.isValid() || picture.durationMs <= 0)
        return;

    QPainter painter(&image);
    QFont font = painter.font();
    // Qt needs a pixel size above zero, and height - 7 would fail that on a low ruler. A height of
    // 18 gives 11, a height of 10 gives 8.
    font.setPixelSize(std::max(8, height - 7));
    painter.setFont(font);
    // Tick spacing is taken from a label with hundredths, measured in the font set just above,
    // plus 12 pixels of air.
    const int labelWidth = painter.fontMetrics().horizontalAdvance(QStringLiteral("00:00.00"));
    const int64_t step = rulerStepMs(geometry.msPerPixel(), labelWidth + 12);
    // A 200 ms step gets a minor tick every 40 ms.
    const int64_t minor = step % 5 == 0 ? step / 5 : step / 2;

    // Rounding outwards may add a tick beyond either edge; the painter clips it to the image.
    const auto first = static_cast<int64_t>(std::floor(geometry.startMs() / double(minor)));
    const auto last = static_cast<int64_t>(std::ceil(geometry.endMs() / double(minor)));
    painter.setPen(QColor::fromRgb(palette::rulerTick));
    for (int64_t k = first; k <= last; ++k) {
        const int64_t ms = k * minor;
        // Multiples of the full step are left to the loop over marks, which draws them at full
        // height.
        if (ms % step == 0)
            continue;
        const int x = geometry.columnForMs(double(ms));
        painter.drawLine(x, height - 4, x, height - 1);
    }
    const QFontMetrics metrics = painter.fontMetrics();
    // The metrics that measure labels for rulerMarks also size the text rectangle below, so labels
    // take up the room that was reserved for them.
    const std::vector<RulerMark> marks = rulerMarks(geometry, step, [&](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    });
    for (const RulerMark& mark : marks) {
        painter.setPen(QColor::fromRgb(palette::rulerTick));
        painter.drawLine(mark.x, 0, mark.x, height - 1);
        if (!mark.labelShown)
            continue;
        const QString text = QString::fromStdString(mark.label);
        painter.setPen(QColor::fromRgb(palette::rulerText));
        painter.drawText(QRect(mark.labelLeft, 0, metrics.horizontalAdvance(text), height - 2),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
    }
}

/// Where a lane draws: its rows, its centre row and the pixels per unit of sample value.
struct LaneRows {
    int top = 0;
    int height = 0;
    int centre = 0;
    int bottom = 0;
    double scale = 1;

    // The scale stays one short of half the height. A lane of 100 rows from row 0 has centre 50
    // and scale 49, so 1.0 lands on row 1 and -1.0 on row 99.
    LaneRows(int laneTop, int laneHeight)
        : top(laneTop), height(laneHeight), centre(laneTop + laneHeight / 2),
          bottom(laneTop + laneHeight - 1), scale(std::max(1, laneHeight / 2 - 1)) {}
    // Rows count downwards, hence the subtraction. Values beyond full scale are flattened to it.
    // Callers must replace NaN first, because clamp passes it through and lround has no meaningful
    // result for it.
    int rowFor(float value) const {
        const float v = std::clamp(value, -1.0f, 1.0f);
        return std::clamp(centre - static_cast<int>(std::lround(v * scale)), top, bottom);
    }
};

void drawCentreLine(QImage& image, const LaneRows& lane) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(lane.centre));
    std::fill(row, row + image.width(), palette::centreLine);
}

/// One lane: the columns' min/max as vertical runs around the lane's centre row.
void drawLane(QImage& image, const LaneRows& lane, const MinMax* values, int columns, QRgb colour) {
    // Scan lines may be padded, so stepping down one row uses the byte stride in pixels rather
    // than the width.
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    for (int x = 0; x < columns; ++x) {
        // NaN stays out of the clamp's comparisons; draw it as silence.
        const float high = std::isnan(values[x].max) ? 0.0f : values[x].max;
        const float low = std::isnan(values[x].min) ? 0.0f : values[x].min;
        // The maximum gives the upper row. Equal values still draw one pixel, so silence shows as
        // a thin line on the centre row.
        const int y0 = lane.rowFor(high);
        const int y1 = lane.rowFor(low);
        QRgb* pixel = pixels + qsizetype(y0) * stride + x;
        for (int y = y0; y <= y1; ++y, pixel += stride)
            *pixel = colour;
    }
}

/// One lane at the deepest zooms: the curve through the samples of channels [c0, c1), each
/// sample at the x of its frame, with a dot on each sample when `dots`.
void drawCurve(QImage& image, const LaneRows& lane, const SampleBlock& block, FrameSpan frames,
               int c0, int c1, double startFrame, double framesPerColumn, int columns, QRgb colour,
               bool dots) {
    QPainter painter(&image);
    // The clip keeps line ends and dots out of the neighbouring lanes and out of the columns past
    // the sound.
    painter.setClipRect(QRect(0, lane.top, columns, lane.height));
    painter.setPen(QPen(QColor::fromRgb(colour), 1));
    QPolygonF curve;
    curve.reserve(frames.frames());
    // Several channels in one lane are drawn as separate curves on top of each other, not
    // averaged.
    for (int c = c0; c < c1; ++c) {
        curve.clear();
        for (int64_t f = frames.first; f < frames.end; ++f) {
            const float value = block.frame(f)[c];
            // A frame before startFrame gets a negative x, so the curve can enter from beyond the
            // left edge instead of starting inside the view.
            const double x = (double(f) - startFrame) / framesPerColumn;
            curve.append(QPointF(x, lane.rowFor(std::isnan(value) ? 0.0f : value)));
        }
        painter.drawPolyline(curve);
        if (!dots)
            continue;
        for (const QPointF& point : curve) {
            const int x = static_cast<int>(std::floor(point.x()));
            const int y = static_cast<int>(point.y());
            painter.fillRect(QRect(x - 1, y - 1, 3, 3), QColor::fromRgb(colour));
        }
    }
}

} // namespace

void renderWaveform(QImage& image, const WaveformPicture& picture, std::vector<MinMax>& scratch) {
    if (image.isNull())
        return;
    const int rulerHeight = std::clamp(picture.rulerHeight, 0, image.height());
    fillRows(image, rulerHeight, image.height(), palette::background);
    drawRuler(image, picture);

    const WaveformSummary* summary = picture.summary;
    const ViewGeometry& geometry = picture.geometry;
    if (!summary || summary->sampleRate() <= 0 || summary->channels() <= 0 || !geometry.isValid() ||
        picture.durationMs <= 0)
        return;

    // Columns that start past the sound (a view shorter than the minimum span) stay empty.
    const double soundEndMs = std::min<double>(
        picture.durationMs, double(summary->frameCount()) * 1000.0 / summary->sampleRate());
    // The column index plus one is a count: a sound ending in column 299 fills 300 columns. A
    // sound that ends before the view gives a negative number, which becomes 0.
    const int columns = std::clamp(geometry.columnForMs(soundEndMs) + 1, 0,
                                   std::min(geometry.width(), image.width()));
    if (columns <= 0)
        return;

    const int lanes = picture.look.channelMode == 2 ? summary->channels() : 1;
    const int areaHeight = image.height() - rulerHeight;
    // Rows left over by the division stay background at the bottom: 101 rows for two lanes give 50
    // each and one spare.
    const int laneHeight = areaHeight / lanes;
    if (laneHeight < 3)
        return;
    scratch.resize(static_cast<size_t>(columns));
    const QRgb colour = colourFromBgr(picture.look.waveColour).rgb();
    const int sampleRate = summary->sampleRate();
    const double startFrame = geometry.frameForColumn(0, sampleRate);
    const double framesPerColumn = geometry.framesPerColumn(sampleRate);

    // Deep zoom: the real samples when the block holds every frame the view shows.
    const SampleBlock* samples = picture.samples;
    FrameSpan frames;
    if (samples && samples->channels == summary->channels())
        frames = detailFramesFor(geometry, columns, sampleRate, summary->frameCount());
    // With no usable block, frames keeps its default value, and that must count as empty: the test
    // then stops before it dereferences a null samples pointer.
    if (frames.empty() || !samples->covers(frames))
        samples = nullptr;
    const bool curve = samples && framesPerColumn < detail::CurveBelowFramesPerColumn;

    for (int lane = 0; lane < lanes; ++lane) {
        const int top = rulerHeight + lane * laneHeight;
        if (lane > 0)
            fillRows(image, top, top + 1, palette::laneSeparator);
        // The separator takes the first row of each lane after the first, so those lanes start one
        // row lower and are one row shorter.
        const LaneRows rows(top + (lane > 0 ? 1 : 0), laneHeight - (lane > 0 ? 1 : 0));
        if (picture.look.centreLine)
            drawCentreLine(image, rows);
        // Channel -1 stands for all channels together. A single lane uses it in either channel
        // mode.
        const int channel = lanes == 1 ? -1 : lane;
        if (curve) {
            const int c0 = channel < 0 ? 0 : channel;
            const int c1 = channel < 0 ? samples->channels : channel + 1;
            drawCurve(image, rows, *samples, frames, c0, c1, startFrame, framesPerColumn, columns,
                      colour, framesPerColumn < detail::DotsBelowFramesPerColumn);
            continue;
        }
        // Both sources fill scratch for the same start frame and column width, so drawLane need
        // not know which one was used.
        if (samples)
            sampleColumns(*samples, channel, startFrame, framesPerColumn, columns, scratch.data());
        else
            summary->query(channel, startFrame, framesPerColumn, columns, scratch.data());
        drawLane(image, rows, scratch.data(), columns, colour);
    }
}

} // namespace wavelot
