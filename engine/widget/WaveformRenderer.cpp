#include "WaveformRenderer.h"

#include "WaveformSummary.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wavelot {

QColor colourFromBgr(quint32 bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

namespace {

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
    font.setPixelSize(std::max(8, height - 7));
    painter.setFont(font);
    const int labelWidth = painter.fontMetrics().horizontalAdvance(QStringLiteral("00:00.00"));
    const int64_t step = rulerStepMs(geometry.msPerPixel(), labelWidth + 12);
    const int64_t minor = step % 5 == 0 ? step / 5 : step / 2;

    const auto first = static_cast<int64_t>(std::floor(geometry.startMs() / double(minor)));
    const auto last = static_cast<int64_t>(std::ceil(geometry.endMs() / double(minor)));
    painter.setPen(QColor::fromRgb(palette::rulerTick));
    for (int64_t k = first; k <= last; ++k) {
        const int64_t ms = k * minor;
        if (ms % step == 0)
            continue;
        const int x = geometry.columnForMs(double(ms));
        painter.drawLine(x, height - 4, x, height - 1);
    }
    const auto firstMajor = static_cast<int64_t>(std::floor(geometry.startMs() / double(step)));
    for (int64_t ms = std::max<int64_t>(0, firstMajor * step); ms <= last * minor; ms += step) {
        const int x = geometry.columnForMs(double(ms));
        painter.setPen(QColor::fromRgb(palette::rulerTick));
        painter.drawLine(x, 0, x, height - 1);
        painter.setPen(QColor::fromRgb(palette::rulerText));
        painter.drawText(QRect(x + 3, 0, labelWidth + 8, height - 2),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(rulerLabel(ms, step)));
    }
}

/// One lane: the columns' min/max as vertical runs around the lane's centre row.
void drawLane(QImage& image, int top, int height, const MinMax* values, int columns, QRgb colour,
              bool centreLine) {
    if (height <= 0)
        return;
    const int centre = top + height / 2;
    const double scale = std::max(1, height / 2 - 1);
    if (centreLine) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(centre));
        std::fill(row, row + image.width(), palette::centreLine);
    }
    const int bottom = top + height - 1;
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    for (int x = 0; x < columns; ++x) {
        const float high = std::clamp(values[x].max, -1.0f, 1.0f);
        const float low = std::clamp(values[x].min, -1.0f, 1.0f);
        const int y0 =
            std::clamp(centre - static_cast<int>(std::lround(high * scale)), top, bottom);
        const int y1 = std::clamp(centre - static_cast<int>(std::lround(low * scale)), top, bottom);
        QRgb* pixel = pixels + qsizetype(y0) * stride + x;
        for (int y = y0; y <= y1; ++y, pixel += stride)
            *pixel = colour;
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
    const int columns = std::clamp(geometry.columnForMs(soundEndMs) + 1, 0,
                                   std::min(geometry.width(), image.width()));
    if (columns <= 0)
        return;

    const int lanes = picture.look.channelMode == 2 ? summary->channels() : 1;
    const int areaHeight = image.height() - rulerHeight;
    const int laneHeight = areaHeight / lanes;
    if (laneHeight < 3)
        return;
    scratch.resize(static_cast<size_t>(columns));
    const QRgb colour = colourFromBgr(picture.look.waveColour).rgb();
    const double startFrame = geometry.frameForColumn(0, summary->sampleRate());
    const double framesPerColumn = geometry.framesPerColumn(summary->sampleRate());
    for (int lane = 0; lane < lanes; ++lane) {
        const int top = rulerHeight + lane * laneHeight;
        if (lane > 0)
            fillRows(image, top, top + 1, palette::laneSeparator);
        summary->query(lanes == 1 ? -1 : lane, startFrame, framesPerColumn, columns,
                       scratch.data());
        drawLane(image, top + (lane > 0 ? 1 : 0), laneHeight - (lane > 0 ? 1 : 0), scratch.data(),
                 columns, colour, picture.look.centreLine);
    }
}

} // namespace wavelot
