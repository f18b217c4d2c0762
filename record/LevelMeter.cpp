/*
 * Shows recording levels as one horizontal bar per channel above a dB scale, and counts clipped
 * samples on a lamp beside them. setLevels folds new readings into a state kept for each channel
 * and asks for a repaint; paintEvent just reads that state. ClipLamp feeds the engine's count to a
 * latch and changes its look when the latch's answer differs from what is shown; a click clears
 * the latch.
 */
#include "LevelMeter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wavelot {

namespace {
constexpr int BarHeight = 14;
constexpr int BarGap = 4;
constexpr int ChannelLabelWidth = 16;

/// Green up to -12 dBFS, amber to -3, red above: where a side is recorded well, loud, too loud.
QColor levelColour(double db, bool light) {
    // Tested from the top down, with the limits in the higher colour: -3.0 is red, -12.0 is amber
    // and -12.1 is green.
    QColor c = db >= -3.0    ? QColor(220, 40, 30)
               : db >= -12.0 ? QColor(230, 180, 20)
                             : QColor(40, 170, 60);
    return light ? c.lighter(150) : c;
}

/// A count in at most six characters: 9999, 12.3k, 134k, 1.3M, 250M.
QString shortCount(int64_t n) {
    if (n < 10000)
        return QString::number(n);
    // One decimal below 100 of the unit, none from there on: 12345 gives 12.3k and 134000 gives
    // 134k. Rounding up still fits, as 99999 gives 100.0k.
    if (n < 1000000)
        return QStringLiteral("%1k").arg(double(n) / 1e3, 0, 'f', n < 100000 ? 1 : 0);
    return QStringLiteral("%1M").arg(double(n) / 1e6, 0, 'f', n < 100000000 ? 1 : 0);
}
} // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LevelMeter"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starts as stereo, so the widget has the height of two bars before any levels arrive.
    m_channels.resize(2);
}

void LevelMeter::setLevels(const std::vector<Level>& levels, int elapsedMs) {
    // Another number of channels starts them all afresh, and the layout is told because the height
    // depends on the number.
    if (levels.size() != m_channels.size()) {
        m_channels.assign(levels.size(), Channel());
        updateGeometry();
    }
    for (size_t i = 0; i < levels.size(); ++i) {
        m_channels[i].peak.update(levels[i].peakDb, elapsedMs);
        // NaN is tested first because clamp would hand it through and no bar position could be
        // worked out from it. Minus infinity needs no such test: clamp raises it to the floor.
        m_channels[i].rmsDb = std::isnan(levels[i].rmsDb)
                                  ? MeterFloorDb
                                  : std::clamp(levels[i].rmsDb, MeterFloorDb, 0.0);
    }
    update();
}

void LevelMeter::clear() {
    for (Channel& c : m_channels)
        c = Channel();
    update();
}

QSize LevelMeter::sizeHint() const {
    // Room for one bar is kept even without channels. Two channels take 2 * (14 + 4) = 36 pixels,
    // plus the scale's text height and 6.
    const int n = std::max<int>(int(m_channels.size()), 1);
    return {420, n * (BarHeight + BarGap) + fontMetrics().height() + 6};
}

QSize LevelMeter::minimumSizeHint() const {
    return {200, sizeHint().height()};
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    // The end labels are centred on their ticks, so half the width of the widest is kept free on
    // both sides of the bars.
    const int halfLabel = fm.horizontalAdvance(QStringLiteral("-60")) / 2 + 1;
    const int left = ChannelLabelWidth + halfLabel;
    const int width = std::max(this->width() - left - halfLabel, 10);
    // Bars, hold marks and scale ticks all go through this one mapping, which keeps them lined up.
    auto xOf = [&](double db) { return left + int(std::lround(meterFraction(db) * width)); };

    const QStringList names = m_channels.size() == 2
                                  ? QStringList{QStringLiteral("L"), QStringLiteral("R")}
                                  : QStringList{QStringLiteral("M")};
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const Channel& c = m_channels[i];
        const int y = int(i) * (BarHeight + BarGap);
        const QRect trough(left, y, width, BarHeight);
        p.fillRect(trough, QColor(30, 30, 30));
        // Any number of channels other than two has the single name M, so further bars go without
        // a letter.
        if (i < size_t(names.size()))
            p.drawText(QRect(0, y, ChannelLabelWidth, BarHeight), Qt::AlignCenter, names[int(i)]);
        // The peak bar, lighter, behind the RMS bar; both coloured by where they reach.
        const int peakX = xOf(c.peak.barDb());
        // The peak bar is 14 - 6 = 8 pixels high and is drawn first; the full-height RMS bar
        // covers it up to its own end, leaving the part beyond visible.
        if (peakX > left)
            p.fillRect(QRect(left, y + 3, peakX - left, BarHeight - 6),
                       levelColour(c.peak.barDb(), true));
        const int rmsX = xOf(c.rmsDb);
        if (rmsX > left)
            p.fillRect(QRect(left, y, rmsX - left, BarHeight), levelColour(c.rmsDb, false));
        if (c.peak.holdDb() > MeterFloorDb) {
            // The mark is 2 pixels wide and is pulled back at the right end, so that it stays
            // inside the trough at full scale.
            const int holdX = std::min(xOf(c.peak.holdDb()), left + width - 2);
            p.fillRect(QRect(holdX, y, 2, BarHeight), levelColour(c.peak.holdDb(), true));
        }
    }
    // The scale below the bars.
    const int scaleY = int(m_channels.size()) * (BarHeight + BarGap);
    p.setPen(palette().color(QPalette::WindowText));
    for (int db : {-60, -48, -36, -24, -18, -12, -6, -3, 0}) {
        const int x = xOf(db);
        // The tick fills the gap under the last bar, and its label starts right below.
        p.drawLine(x, scaleY - BarGap, x, scaleY);
        const QString label = QString::number(db);
        const int w = fm.horizontalAdvance(label);
        p.drawText(QRect(x - w / 2 - 1, scaleY, w + 2, fm.height()), Qt::AlignCenter, label);
    }
}

ClipLamp::ClipLamp(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("ClipLamp"));
    // In a dialog, Enter must not press the lamp and wipe the count.
    setAutoDefault(false);
    // As wide as its widest text, so the meters beside it keep their scale when it lights.
    QFont bold = font();
    bold.setBold(true);
    setFixedWidth(QFontMetrics(bold).horizontalAdvance(QStringLiteral("CLIP 999.9k")) + 24);
    connect(this, &QPushButton::clicked, this, [this] {
        m_latch.clear();
        showState();
    });
    showState();
}

void ClipLamp::setEngineCount(int64_t count) {
    m_latch.update(count);
    showState();
}

void ClipLamp::showState() {
    // Setting a style sheet makes the button work out its look again, so an unchanged state stops
    // here.
    if (m_latch.lit() == m_shownLit && m_latch.count() == m_shownCount)
        return;
    m_shownLit = m_latch.lit();
    m_shownCount = m_latch.count();
    setText(m_shownLit ? QStringLiteral("CLIP %1").arg(shortCount(m_shownCount))
                       : QStringLiteral("CLIP"));
    // The tooltip gives the exact count where the caption shortens it: 12345 reads "CLIP 12.3k" on
    // the lamp.
    setToolTip(m_shownLit ? QStringLiteral("%1 samples at or past full scale; click to put the "
                                           "lamp out")
                                .arg(m_shownCount)
                          : QStringLiteral("Lights at the first sample at or past full scale"));
    setStyleSheet(m_shownLit ? QStringLiteral("QPushButton { background: rgb(220, 40, 30); "
                                              "color: white; font-weight: bold; }")
                             : QString());
}

} // namespace wavelot
