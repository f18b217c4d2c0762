#pragma once

#include "MeterLogic.h"

#include <QPushButton>
#include <QWidget>

#include <vector>

namespace wavelot {

/// The recording window's level meters: a bar per channel on a dBFS scale from -60 to 0, the
/// RMS level as a solid bar, the peak as a lighter bar in front that falls back slowly, and a
/// peak hold mark.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    struct Level {
        double peakDb = MeterFloorDb;
        double rmsDb = MeterFloorDb;
    };

    explicit LevelMeter(QWidget* parent = nullptr);

    /// A new snapshot, `elapsedMs` after the last one; the number of channels follows it.
    void setLevels(const std::vector<Level>& levels, int elapsedMs);
    /// Every bar back to silence.
    void clear();

    int channelCount() const { return int(m_channels.size()); }
    /// What channel `channel` shows now: the peak bar, the hold mark and the RMS bar, in dBFS.
    double peakBarDb(int channel) const { return m_channels.at(size_t(channel)).peak.barDb(); }
    double holdDb(int channel) const { return m_channels.at(size_t(channel)).peak.holdDb(); }
    double rmsDb(int channel) const { return m_channels.at(size_t(channel)).rmsDb; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Channel {
        PeakBallistics peak;
        double rmsDb = MeterFloorDb;
    };
    std::vector<Channel> m_channels;
};

/// The clip lamp: lit, with the count of samples at or past full scale, from the first such
/// sample until it is clicked.
class ClipLamp : public QPushButton {
    Q_OBJECT
public:
    explicit ClipLamp(QWidget* parent = nullptr);

    /// The engine's count of clipped samples so far (all channels).
    void setEngineCount(int64_t count);
    bool lit() const { return m_latch.lit(); }
    int64_t count() const { return m_latch.count(); }

private:
    void showState();

    ClipLatch m_latch;
    bool m_shownLit = false;
    int64_t m_shownCount = -1;
};

} // namespace wavelot
