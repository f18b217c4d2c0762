#pragma once

#include <QProcess>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace wavelot::testing {

/// The sound input the live tests record from: a source over the test server's null sink
/// monitor (Qt Multimedia lists no monitors, as no recording program should offer the
/// desktop's own output as a microphone), so what the sink plays is recorded sample for sample.
constexpr const char* TestInputName = "WavelotTestInput";

/// Starts the test's own PulseAudio server with that input, once per test program; false with
/// the reason when there is none (pulseaudio missing).
bool liveServer(QString& why);
void stopLiveServer();

/// Plays 16-bit stereo `samples` at `rate` into the null sink (paplay of a WAV file in
/// `folder`); the process runs until the sound has played.
std::unique_ptr<QProcess> playIntoSink(const std::vector<int16_t>& samples, int rate,
                                       const QString& folder);

/// Keeps every core busy (at the lowest priority, so the sound server and the recorder still
/// run as they would on a busy desktop) for its lifetime.
class CpuLoad {
public:
    CpuLoad();
    ~CpuLoad();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace wavelot::testing
