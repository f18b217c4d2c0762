#include "AudioOutput.h"

#include <QElapsedTimer>

#include <algorithm>

namespace wavelot {

namespace {

/// As much as a device's buffer holds ahead of the clock.
constexpr int64_t BufferMs = 100;

class SilentOutput final : public AudioOutput {
public:
    bool start(int sampleRate, int channels) override {
        if (sampleRate <= 0 || channels <= 0)
            return false;
        m_rate = sampleRate;
        m_written = m_played = 0;
        m_clockNs = 0;
        m_clock.start();
        return true;
    }
    int64_t framesFree() override {
        advance();
        return std::max<int64_t>(0, BufferMs * m_rate / 1000 - (m_written - m_played));
    }
    int64_t write(const float*, int64_t count) override {
        advance();
        const int64_t taken = std::clamp<int64_t>(count, 0, framesFreeNoAdvance());
        m_written += taken;
        return taken;
    }
    int64_t framesPlayed() override {
        advance();
        return m_played;
    }
    void stop() override { m_clock.invalidate(); }

private:
    int64_t framesFreeNoAdvance() const {
        return std::max<int64_t>(0, BufferMs * m_rate / 1000 - (m_written - m_played));
    }
    /// Plays what the clock has reached since the last look; an empty buffer plays nothing,
    /// as a device that runs dry stays where it is.
    void advance() {
        if (!m_clock.isValid())
            return;
        const int64_t now = m_clock.nsecsElapsed();
        const int64_t due = (now - m_clockNs) * m_rate / 1000000000;
        if (due <= 0)
            return;
        m_clockNs += due * 1000000000 / m_rate;
        m_played = std::min(m_written, m_played + due);
    }

    QElapsedTimer m_clock;
    int64_t m_clockNs = 0;
    int m_rate = 0;
    int64_t m_written = 0;
    int64_t m_played = 0;
};

} // namespace

std::unique_ptr<AudioOutput> makeSilentOutput() {
    return std::make_unique<SilentOutput>();
}

} // namespace wavelot
