#pragma once

#include "Recorder.h"

#include <QString>

#include <functional>
#include <memory>

namespace wavelot {

/// One run of an input: a monitor (meters only) or a take (meters and a file). Made and ended
/// by the Recorder on its own thread; the capture and writer threads are its own.
class CaptureSession {
public:
    /// `ended` is called on the writer thread when the take ends by itself (the run-out, the
    /// time limit, a full disk, a lost input); the owner then calls finish().
    CaptureSession(const RecordingSettings& settings, bool monitorOnly,
                   std::function<void()> ended);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    /// Opens the input (and for a take the file) and starts; false with `error` when it cannot.
    bool open(QString& error);
    void pause();
    void resume();
    /// Stops the input, lets the writer write what it still holds and complete the file.
    RecordingResult finish();

    bool monitorOnly() const;
    /// The take or monitor ended by itself and waits for finish().
    bool endedByItself() const;
    MeterSnapshot meters() const;
    RecordingStatus status() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace wavelot
