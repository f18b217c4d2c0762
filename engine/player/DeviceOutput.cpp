// Playback through Qt Multimedia's QAudioSink on the desktop's sound server. Its types stay
// in this file.
#include "FrameConverter.h"
#include "PlaybackDevices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

namespace wavelot {

namespace {

/// The sound server holds this much ahead of what is heard: short, so that a start or a
/// stop is heard at once, long enough to ride out a busy moment of the program.
constexpr int BufferMs = 100;

DeviceSampleFormat sampleFormatOf(QAudioFormat::SampleFormat f) {
    switch (f) {
    case QAudioFormat::Int16:
        return DeviceSampleFormat::Int16;
    case QAudioFormat::Int32:
        return DeviceSampleFormat::Int32;
    case QAudioFormat::UInt8:
        return DeviceSampleFormat::UInt8;
    default:
        return DeviceSampleFormat::Float;
    }
}

/// The format to open the device with: the sound's own rate and channels as floats where the
/// device takes them, else as 16-bit, else the device's own preferred format.
QAudioFormat formatFor(const QAudioDevice& device, int rate, int channels) {
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(f))
        return f;
    f.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(f))
        return f;
    return device.preferredFormat();
}

class DeviceOutput final : public AudioOutput {
public:
    explicit DeviceOutput(QAudioDevice device) : m_device(std::move(device)) {}
    ~DeviceOutput() override { stop(); }

    bool start(int sampleRate, int channels) override {
        stop();
        const QAudioFormat format = formatFor(m_device, sampleRate, channels);
        if (!format.isValid() ||
            !m_converter.setUp(sampleRate, channels, format.sampleRate(), format.channelCount(),
                               sampleFormatOf(format.sampleFormat())))
            return false;
        m_rate = sampleRate;
        m_deviceRate = format.sampleRate();
        m_sink = std::make_unique<QAudioSink>(m_device, format);
        m_sink->setBufferSize(format.bytesForDuration(qint64(BufferMs) * 1000));
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError) {
            stop();
            return false;
        }
        return true;
    }

    int64_t framesFree() override {
        if (!m_sink)
            return 0;
        const int64_t bytes = std::max<int64_t>(0, m_sink->bytesFree() - int64_t(m_pending.size()));
        const int64_t deviceFrames = bytes / m_converter.outBytesPerFrame();
        // Whole source frames that come out as at most that many device frames.
        return deviceFrames * m_rate / m_deviceRate;
    }

    int64_t write(const float* frames, int64_t count) override {
        if (!m_sink || !m_io)
            return 0;
        m_converter.convert(frames, count, m_pending);
        flushPending();
        return count;
    }

    bool failed() override {
        return !m_sink ||
               (m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError);
    }

    int64_t framesPlayed() override {
        if (!m_sink)
            return 0;
        flushPending();
        return m_sink->processedUSecs() * m_rate / 1000000;
    }

    void stop() override {
        if (!m_sink)
            return;
        m_sink->stop();
        // The sink's destructor lets pending events run; hand it to the event loop instead
        // of deleting it in the middle of a command. The application holds it until then, so
        // it goes at the latest with the application.
        QAudioSink* sink = m_sink.release();
        sink->setParent(QCoreApplication::instance());
        sink->deleteLater();
        m_io = nullptr;
        m_pending.clear();
    }

private:
    void flushPending() {
        if (m_pending.empty() || !m_io)
            return;
        const int64_t room = m_sink->bytesFree();
        const int64_t n = std::min<int64_t>(room, int64_t(m_pending.size()));
        if (n <= 0)
            return;
        const int64_t written = m_io->write(m_pending.data(), n);
        if (written > 0)
            m_pending.erase(m_pending.begin(), m_pending.begin() + written);
    }

    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_io = nullptr;
    FrameConverter m_converter;
    std::vector<char> m_pending;
    int m_rate = 0;
    int m_deviceRate = 0;
};

} // namespace

std::vector<PlaybackDeviceInfo> playbackDevices() {
    std::vector<PlaybackDeviceInfo> list;
    for (const QAudioDevice& d : QMediaDevices::audioOutputs())
        list.push_back({d.id(), d.description(), d.isDefault()});
    return list;
}

std::unique_ptr<AudioOutput> makeDeviceOutput(const QByteArray& id) {
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    for (const QAudioDevice& d : outputs)
        if (!id.isEmpty() && d.id() == id)
            return std::make_unique<DeviceOutput>(d);
    // No choice, or the chosen device is gone: the sound server's default.
    for (const QAudioDevice& d : outputs)
        if (d.isDefault())
            return std::make_unique<DeviceOutput>(d);
    if (!outputs.isEmpty())
        return std::make_unique<DeviceOutput>(outputs.front());
    return nullptr;
}

} // namespace wavelot
