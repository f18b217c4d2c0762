#include "ActiveSoundEditor.h"

#include "AudioDecoder.h"
#include "ErrorCodes.h"
#include "Exporter.h"
#include "LoadedSound.h"
#include "SoundJobs.h"

#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QtEndian>

namespace wavelot {

qint32 DisplaySettings::int32At(int offset) const {
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}
void DisplaySettings::setInt32At(int offset, qint32 value) {
    qToLittleEndian<qint32>(value, bytes.data() + offset);
}
qint16 DisplaySettings::int16At(int offset) const {
    return qFromLittleEndian<qint16>(bytes.constData() + offset);
}
void DisplaySettings::setInt16At(int offset, qint16 value) {
    qToLittleEndian<qint16>(value, bytes.data() + offset);
}

ActiveSoundEditor::ActiveSoundEditor(QObject* parent)
    : QObject(parent), m_view(new WaveformView(this)), m_encoder(new EncoderSettings(this)),
      m_tags(new TagEditor(this)), m_jobs(std::make_unique<SoundJobs>(*this)) {
    const WaveformLook look = m_view->look();
    m_display.setInt32At(DisplaySettings::WaveColourOffset, qint32(look.waveColour));
    m_display.setInt16At(DisplaySettings::CentreLineOffset, look.centreLine ? -1 : 0);
    m_display.setInt32At(DisplaySettings::ChannelModeOffset, look.channelMode);
    connect(m_view, &WaveformView::viewEvent, this, &ActiveSoundEditor::WaveformViewEvent);
}

ActiveSoundEditor::~ActiveSoundEditor() {
    // Stop the workers before the view and the signals they report to go away.
    m_exportCancel.store(true);
    if (m_exportThread.joinable())
        m_exportThread.join();
    m_jobs.reset();
}

void ActiveSoundEditor::AttachWindow(QObject* window) {
    m_window = window;
}
// The start-up and view options tune the original component's behaviour; this engine has
// nothing to switch with them, and keeps them as accepted calls.
void ActiveSoundEditor::SetStartupOptionA(int) {
    succeed();
}
void ActiveSoundEditor::SetStartupOptionB(int) {
    succeed();
}
void ActiveSoundEditor::SetEngineOption(int) {
    succeed();
}
void ActiveSoundEditor::SetViewOptionA(int) {
    succeed();
}
void ActiveSoundEditor::SetViewOptionB(int) {
    succeed();
}

void ActiveSoundEditor::GetDisplaySettings(DisplaySettings& settings) const {
    settings = m_display;
}

void ActiveSoundEditor::SetDisplaySettings(const DisplaySettings& settings) {
    if (settings.bytes.size() != DisplaySettings::Size) {
        fail(ErrInvalidArgument);
        return;
    }
    m_display = settings;
    WaveformLook look;
    look.waveColour = quint32(settings.int32At(DisplaySettings::WaveColourOffset)) & 0xFFFFFF;
    look.centreLine = settings.int16At(DisplaySettings::CentreLineOffset) != 0;
    look.channelMode = settings.int32At(DisplaySettings::ChannelModeOffset) == 1 ? 1 : 2;
    m_view->setLook(look);
    succeed();
}

// --- sound: the worker does the work ---

void ActiveSoundEditor::SetLoadMode(int mode) {
    // Only mode 0 (the file replaces the loaded sound) is offered.
    mode == 0 ? succeed() : fail(ErrNotSupportedYet);
}

int ActiveSoundEditor::LoadFromFile(const QString& path) {
    if (m_tagOnly)
        return loadForTags(path);
    const int r = m_jobs->load(path);
    if (r == 0)
        m_tags->setFilePath(path);
    return r == 0 ? succeed() : fail(r);
}

int ActiveSoundEditor::loadForTags(const QString& path) {
    m_jobs->clear();
    m_tags->setFilePath(QString());
    // Opening the file and its decoder reads the headers and a few frames, nothing more.
    const OpenedAudio opened = openAudioFile(QFile::encodeName(path).toStdString());
    if (opened.error != 0)
        return fail(opened.error);
    m_tags->setFilePath(path);
    return succeed();
}

void ActiveSoundEditor::ClearSound() {
    m_jobs->clear();
    m_tags->setFilePath(QString());
    succeed();
}

int ActiveSoundEditor::DurationMs() const {
    return m_jobs->durationMs();
}
std::shared_ptr<const LoadedSound> ActiveSoundEditor::loadedSound() const {
    return m_jobs->sound();
}
int ActiveSoundEditor::GetStorageMode() const {
    return m_jobs->storageMode();
}

void ActiveSoundEditor::SetStorageMode(int mode) {
    if (mode != 0 && mode != 1) {
        fail(ErrInvalidArgument);
        return;
    }
    m_jobs->setStorageMode(mode);
    succeed();
}

int ActiveSoundEditor::DetectSilence(int threshold, int minimumLengthMs, int) {
    if (threshold < 0 || threshold > 32767 || minimumLengthMs < 0)
        return fail(ErrInvalidArgument);
    const int r = m_jobs->detectSilence(threshold, minimumLengthMs);
    return r == 0 ? succeed() : fail(r);
}

int ActiveSoundEditor::GetSilencePortionCount() const {
    return m_jobs->silencePortionCount();
}

bool ActiveSoundEditor::GetSilencePortion(int index, int& startMs, int& endMs) const {
    return m_jobs->silencePortion(index, startMs, endMs);
}

// --- playback devices: one silent clocked output until real playback arrives ---

int ActiveSoundEditor::GetPlaybackDeviceCount() const {
    return 1;
}

QString ActiveSoundEditor::GetPlaybackDeviceName(int index) const {
    return index == 0 ? QStringLiteral("Silent output (no sound device)") : QString();
}

int ActiveSoundEditor::GetPlaybackDevice() const {
    return m_playbackDevice;
}

int ActiveSoundEditor::SetPlaybackDevice(int index) {
    if (index < 0 || index >= GetPlaybackDeviceCount())
        return fail(ErrNoDevice);
    m_playbackDevice = index;
    return succeed();
}

// --- operations that later work fills in ---

int ActiveSoundEditor::StartPlayback() {
    return fail(ErrNotSupportedYet);
}
int ActiveSoundEditor::PlayRange(int, int) {
    return fail(ErrNotSupportedYet);
}
int ActiveSoundEditor::StopPlayback() {
    return succeed();
} // nothing plays, so nothing to stop
int ActiveSoundEditor::PausePlayback() {
    return fail(ErrNotSupportedYet);
}
int ActiveSoundEditor::ResumePlayback() {
    return fail(ErrNotSupportedYet);
}
int ActiveSoundEditor::PlaybackPositionMs() const {
    return 0;
}

QString ActiveSoundEditor::PositionText(int ms, int, int) const {
    // hh:mm:ss.mmm, the form audio editors show for a cursor position.
    const bool negative = ms < 0;
    qint64 v = negative ? -qint64(ms) : qint64(ms);
    const int millis = int(v % 1000);
    v /= 1000;
    const int seconds = int(v % 60);
    v /= 60;
    const int minutes = int(v % 60);
    const qint64 hours = v / 60;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

int ActiveSoundEditor::ExportRange(int sampleRate, int channels, int, int startMs, int endMs,
                                   const QString& path) {
    if (m_exporting)
        return fail(ErrBusy);
    const std::shared_ptr<const LoadedSound> sound = loadedSound();
    if (!sound)
        return fail(ErrNoSound);
    ExportRequest request;
    request.sampleRate = sampleRate;
    request.channels = channels;
    request.startMs = startMs;
    request.endMs = endMs;
    request.path = path;
    request.encoder = m_encoder->config();

    m_exporting = true;
    m_exportCancel.store(false);
    emit ExportStarted();
    // The work runs on a thread of its own (a load on the job worker is not held up); its
    // reports are queued to this thread, the end last, so every ExportPercent arrives before
    // ExportDone. Meanwhile this loop runs timers, painting and queued engine calls but keeps
    // user input waiting, so nothing the user does can start a second run inside this one.
    QEventLoop loop;
    ExportOutcome outcome;
    m_exportThread = std::thread([this, sound, request, &outcome, &loop] {
        const auto percent = [this](int p) {
            QMetaObject::invokeMethod(
                this, [this, p] { emit ExportPercent(p); }, Qt::QueuedConnection);
        };
        ExportOutcome result = exportRange(*sound, request, percent, m_exportCancel);
        QMetaObject::invokeMethod(
            this,
            [&outcome, &loop, result] {
                outcome = result;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_exportThread.join();
    m_exporting = false;
    const int code = outcome.error;
    code == 0 ? succeed() : fail(code);
    emit ExportDone(code);
    return code;
}

void ActiveSoundEditor::CancelExport() {
    m_exportCancel.store(true);
}
void ActiveSoundEditor::SetTagOnlyMode(bool on) {
    m_tagOnly = on;
}
int ActiveSoundEditor::AddMergeFile(const QString&, int, int, double) {
    return fail(ErrNotSupportedYet);
}
int ActiveSoundEditor::StartMerge() {
    return fail(ErrNotSupportedYet);
}

} // namespace wavelot
