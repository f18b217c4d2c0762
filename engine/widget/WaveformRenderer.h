#pragma once

#include "ViewGeometry.h"
#include "WaveformView.h"

#include <QColor>
#include <QImage>

#include <vector>

namespace wavelot {

struct MinMax;
struct SampleBlock;

/// A colour in the engine's 0x00BBGGRR form (255 is red, 0xFF0000 blue) as a QColor.
QColor colourFromBgr(quint32 bgr);

/// The fixed colours of the view (everything the look does not choose).
namespace palette {
inline constexpr QRgb background = 0xff101418;
inline constexpr QRgb laneSeparator = 0xff2a3038;
inline constexpr QRgb centreLine = 0xff505860;
inline constexpr QRgb rulerBackground = 0xff1c2228;
inline constexpr QRgb rulerTick = 0xff8a949e;
inline constexpr QRgb rulerText = 0xffc8d0d8;
} // namespace palette

/// What one waveform picture shows: the time ruler along the top and, below it, the sound's
/// min/max per pixel column in one lane per channel or in one mixed lane. At zooms finer than
/// the summary's finest block the lanes come from `samples` when it holds the frames the view
/// needs (detailFramesFor); otherwise, and whenever it is null, from the summary.
struct WaveformPicture {
    ViewGeometry geometry;
    const WaveformSummary* summary = nullptr;
    const SampleBlock* samples = nullptr;
    int durationMs = 0;
    WaveformLook look;
    int rulerHeight = 18;
};

/// Draws `picture` into `image` (its whole size: ruler on top, lanes below). `scratch` keeps
/// the per-column values between calls so that repeated drawing does not allocate.
void renderWaveform(QImage& image, const WaveformPicture& picture, std::vector<MinMax>& scratch);

} // namespace wavelot
