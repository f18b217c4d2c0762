#include "ActiveSoundEditor.h"

#include "AudioDecoder.h"
#include "Cleanup.h"
#include "ErrorCodes.h"
#include "Exporter.h"
#include "LoadedSound.h"
#include "PlaybackDevices.h"
#include "Player.h"
#include "SoundJobs.h"

#include <QCoreApplication>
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

// --- clean-up: the cleaned sound for export and playback, and the click search ---

/// What the engine keeps of the clean-up: the settings, the cleaned sound made for them, and the
/// click search's thread with what it found last. Destroyed before the rest of the engine (the
/// last member), which stops and waits for the search. A new sound (or none) lets go of all
/// that was made of the one before, so a cleared side is not held in memory by its cleaning.
struct ActiveSoundEditor::CleanupState {
    explicit CleanupState(WaveformView& view) {
        m_watch = QObject::connect(&view, &WaveformView::soundChanged, &view, [this] {
            stopSearch();
            ++generation;
            searching = false;
            cleanedFrom.reset();
            cleaned.reset();
            clicksOf.reset();
            clicks.clear();
            // The stretch of hiss chosen was one of the sound before.
            settings.noiseStartFrame = -1;
            settings.noiseFrames = 0;
        });
    }
    ~CleanupState() {
        QObject::disconnect(m_watch);
        stopSearch();
    }

    CleanupSettings settings;
    bool hear = false;
    // The cleaned sound of `cleanedFrom` with `cleanedWith`, kept while both still hold.
    std::shared_ptr<const LoadedSound> cleanedFrom;
    CleanupSettings cleanedWith;
    std::shared_ptr<const LoadedSound> cleaned;
    // The click search: one at a time; `generation` tells a stale result from the one asked for.
    std::thread search;
    std::shared_ptr<std::atomic<bool>> cancel;
    quint64 generation = 0;
    bool searching = false;
    std::shared_ptr<const LoadedSound> clicksOf;
    std::vector<ClickMark> clicks;

    void stopSearch() {
        if (cancel)
            cancel->store(true);
        if (search.joinable())
            search.join();
        cancel.reset();
    }

private:
    QMetaObject::Connection m_watch;
};

ActiveSoundEditor::CleanupStatePtr ActiveSoundEditor::makeCleanupState(WaveformView& view) {
    return CleanupStatePtr(new CleanupState(view));
}

void ActiveSoundEditor::CleanupStateDeleter::operator()(CleanupState* state) const {
    delete state;
}

void ActiveSoundEditor::SetCleanup(const CleanupSettings& settings) {
    CleanupSettings& kept = m_cleanupState->settings;
    const int64_t noiseStart = kept.noiseStartFrame;
    const int64_t noiseFrames = kept.noiseFrames;
    kept = settings;
    kept.noiseStartFrame = noiseStart;
    kept.noiseFrames = noiseFrames;
    followCleanupInPlayback();
    succeed();
}

int ActiveSoundEditor::SetNoiseSample(int beginMs, int endMs) {
    const std::shared_ptr<const LoadedSound> sound = loadedSound();
    if (!sound || !sound->store || sound->sampleRate <= 0)
        return fail(ErrNoSound);
    const int64_t rate = sound->sampleRate;
    const int64_t first = int64_t(beginMs) * rate / 1000;
    const int64_t last = std::min<int64_t>(int64_t(endMs) * rate / 1000, sound->frames);
    // The shortest stretch the hiss is learned from (as the cleaned store takes it).
    if (beginMs < 0 || last - first < rate / 10)
        return fail(ErrInvalidRange);
    m_cleanupState->settings.noiseStartFrame = first;
    m_cleanupState->settings.noiseFrames = last - first;
    followCleanupInPlayback();
    return succeed();
}

void ActiveSoundEditor::ClearNoiseSample() {
    m_cleanupState->settings.noiseStartFrame = -1;
    m_cleanupState->settings.noiseFrames = 0;
    followCleanupInPlayback();
    succeed();
}

bool ActiveSoundEditor::NoiseSample(int& beginMs, int& endMs) const {
    const CleanupSettings& s = m_cleanupState->settings;
    const std::shared_ptr<const LoadedSound> sound = loadedSound();
    if (s.noiseStartFrame < 0 || !sound || sound->sampleRate <= 0)
        return false;
    const int64_t rate = sound->sampleRate;
    beginMs = int((s.noiseStartFrame * 1000 + rate - 1) / rate);
    endMs = int((s.noiseStartFrame + s.noiseFrames) * 1000 / rate);
    return true;
}

CleanupSettings ActiveSoundEditor::Cleanup() const {
    return m_cleanupState->settings;
}

void ActiveSoundEditor::SetHearCleanup(bool on) {
    m_cleanupState->hear = on;
    followCleanupInPlayback();
    succeed();
}

bool ActiveSoundEditor::HearCleanup() const {
    return m_cleanupState->hear;
}

std::shared_ptr<const LoadedSound> ActiveSoundEditor::soundForExport() const {
    std::shared_ptr<const LoadedSound> sound = loadedSound();
    CleanupState& c = *m_cleanupState;
    if (!sound || !sound->store || !c.settings.any())
        return sound;
    if (c.cleaned && c.cleanedFrom == sound && c.cleanedWith == c.settings)
        return c.cleaned;
    c.cleaned = cleanedSound(*sound, c.settings);
    c.cleanedFrom = sound;
    c.cleanedWith = c.settings;
    return c.cleaned;
}

std::shared_ptr<const SampleStore>
ActiveSoundEditor::playbackStore(const std::shared_ptr<const LoadedSound>& sound) const {
    if (!sound)
        return nullptr;
    if (!m_cleanupState->hear || !m_cleanupState->settings.any())
        return sound->store;
    const std::shared_ptr<const LoadedSound> cleaned = soundForExport();
    return cleaned ? cleaned->store : sound->store;
}

void ActiveSoundEditor::followCleanupInPlayback() {
    if (m_player->state() == Player::State::Idle)
        return;
    // The store playing is the loaded sound's or a cleaned one of it; the other one takes over.
    const std::shared_ptr<const LoadedSound> sound = loadedSound();
    if (const std::shared_ptr<const SampleStore> store = playbackStore(sound);
        store && store != m_player->store())
        m_player->switchStore(store);
}

int ActiveSoundEditor::FindClicks(CleanupStrength strength) {
    CleanupState& c = *m_cleanupState;
    c.stopSearch();
    c.clicks.clear();
    c.clicksOf.reset();
    const std::shared_ptr<const LoadedSound> sound = loadedSound();
    if (!sound || !sound->store) {
        c.searching = false;
        return fail(ErrNoSound);
    }
    const quint64 generation = ++c.generation;
    c.cancel = std::make_shared<std::atomic<bool>>(false);
    c.searching = true;
    c.search = std::thread([this, sound, strength, generation, cancel = c.cancel] {
        std::vector<ClickMark> found = findClicks(*sound->store, strength, {}, *cancel);
        if (cancel->load())
            return;
        // Handed over through the event queue: the engine's thread takes the list, so nothing
        // is shared between the two while the search runs.
        QMetaObject::invokeMethod(
            this,
            [this, sound, generation, found = std::move(found)]() mutable {
                CleanupState& state = *m_cleanupState;
                if (generation != state.generation)
                    return;
                state.searching = false;
                if (loadedSound() != sound)
                    return; // cleared or replaced since: the clicks are of no sound shown
                state.clicks = std::move(found);
                state.clicksOf = sound;
                emit ClicksFound(int(state.clicks.size()));
            },
            Qt::QueuedConnection);
    });
    return succeed();
}

bool ActiveSoundEditor::IsFindingClicks() const {
    return m_cleanupState->searching;
}

std::vector<ClickMark> ActiveSoundEditor::Clicks() const {
    const CleanupState& c = *m_cleanupState;
    return c.clicksOf && c.clicksOf == loadedSound() ? c.clicks : std::vector<ClickMark>{};
}

ActiveSoundEditor::ActiveSoundEditor(QObject* parent)
    : QObject(parent), m_view(new WaveformView(this)), m_encoder(new EncoderSettings(this)),
      m_tags(new TagEditor(this)), m_jobs(std::make_unique<SoundJobs>(*this)),
      m_player(new Player([this] { return makeDeviceOutput(m_playbackDeviceId); }, this)),
      m_playbackCursorTimer(new QTimer(this)) {
    const WaveformLook look = m_view->look();
    m_display.setInt32At(DisplaySettings::WaveColourOffset, qint32(look.waveColour));
    m_display.setInt16At(DisplaySettings::CentreLineOffset, look.centreLine ? -1 : 0);
    m_display.setInt32At(DisplaySettings::ChannelModeOffset, look.channelMode);
    connect(m_view, &WaveformView::viewEvent, this, &ActiveSoundEditor::WaveformViewEvent);
    // Playback events arrive after the call that caused them returned, in order.
    connect(m_player, &Player::started, this, &ActiveSoundEditor::PlaybackStarted,
            Qt::QueuedConnection);
    connect(m_player, &Player::paused, this, &ActiveSoundEditor::PlaybackPaused,
            Qt::QueuedConnection);
    connect(m_player, &Player::done, this, &ActiveSoundEditor::PlaybackDone, Qt::QueuedConnection);
    connect(m_player, &Player::stopped, this, &ActiveSoundEditor::PlaybackStopped,
            Qt::QueuedConnection);
    // The view's playback cursor: moved while sound plays, left where a pause holds it,
    // gone when playback ends.
    m_playbackCursorTimer->setInterval(25);
    auto followPlayback = [this] { m_view->setPlaybackMs(m_player->positionMs()); };
    connect(m_playbackCursorTimer, &QTimer::timeout, this, followPlayback);
    connect(m_player, &Player::started, this, [this, followPlayback] {
        followPlayback();
        m_playbackCursorTimer->start();
    });
    connect(m_player, &Player::paused, this, [this, followPlayback] {
        m_playbackCursorTimer->stop();
        followPlayback();
    });
    auto hideCursor = [this] {
        m_playbackCursorTimer->stop();
        m_view->setPlaybackMs(-1);
    };
    connect(m_player, &Player::done, this, hideCursor);
    connect(m_player, &Player::stopped, this, hideCursor);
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
// The editor window sets these start-up, engine and view options while it sets up the
// engine. Nothing in the engine depends on them: each call is accepted and changes nothing.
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
    m_player->stop();
    if (m_tagOnly)
        return loadForTags(path);
    const int r = m_jobs->load(path);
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
    m_player->stop();
    m_jobs->clear();
    m_tags->setFilePath(QString());
    succeed();
}

bool ActiveSoundEditor::IsBusy() const {
    return m_jobs->busy();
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

// --- playback devices: the sound server's, or the silent output when it has none ---

namespace {
const QString SilentOutputName = QStringLiteral("Silent output (no sound device)");
}

int ActiveSoundEditor::GetPlaybackDeviceCount() const {
    return std::max<int>(1, int(playbackDevices().size()));
}

QString ActiveSoundEditor::GetPlaybackDeviceName(int index) const {
    const std::vector<PlaybackDeviceInfo> devices = playbackDevices();
    if (devices.empty())
        return index == 0 ? SilentOutputName : QString();
    return index >= 0 && index < int(devices.size()) ? devices[std::size_t(index)].name : QString();
}

int ActiveSoundEditor::GetPlaybackDevice() const {
    const std::vector<PlaybackDeviceInfo> devices = playbackDevices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (m_playbackDeviceId.isEmpty() ? devices[i].isDefault
                                         : devices[i].id == m_playbackDeviceId)
            return int(i);
    return 0;
}

int ActiveSoundEditor::SetPlaybackDevice(int index) {
    const std::vector<PlaybackDeviceInfo> devices = playbackDevices();
    if (index < 0 || index >= std::max<int>(1, int(devices.size())))
        return fail(ErrNoDevice);
    m_playbackDeviceId = devices.empty() ? QByteArray() : devices[std::size_t(index)].id;
    return succeed();
}

// --- playback ---

int ActiveSoundEditor::StartPlayback() {
    const int duration = DurationMs();
    if (duration <= 0)
        return fail(ErrNoSound);
    bool selected = false;
    int begin = 0, end = 0;
    m_view->GetSelection(selected, begin, end);
    int from = 0;
    if (selected)
        from = begin;
    else if (m_view->cursorMs() >= 0)
        from = m_view->cursorMs();
    return PlayRange(from, duration);
}

int ActiveSoundEditor::PlayRange(int startMs, int endMs) {
    const std::shared_ptr<const LoadedSound> sound = loadedSound();
    if (!sound || !sound->store)
        return fail(ErrNoSound);
    m_player->play(playbackStore(sound), startMs, endMs);
    return succeed();
}

int ActiveSoundEditor::StopPlayback() {
    m_player->stop();
    return succeed();
}

int ActiveSoundEditor::PausePlayback() {
    m_player->pause();
    return succeed();
}

int ActiveSoundEditor::ResumePlayback() {
    m_player->resume();
    return succeed();
}

int ActiveSoundEditor::PlaybackPositionMs() const {
    return m_player->positionMs();
}

int ActiveSoundEditor::PlaybackState() const {
    switch (m_player->state()) {
    case Player::State::Idle:
        return 0;
    case Player::State::Playing:
        return 1;
    case Player::State::Paused:
        return 2;
    }
    return 0;
}

QString ActiveSoundEditor::PositionText(int ms, int, int) const {
    const bool negative = ms < 0;
    qint64 v = negative ? -qint64(ms) : qint64(ms);
    const int hundredths = int(v % 1000 / 10);
    v /= 1000;
    const int seconds = int(v % 60);
    const qint64 minutes = v / 60;
    return QStringLiteral("%1%2:%3.%4")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(hundredths, 2, 10, QLatin1Char('0'));
}

int ActiveSoundEditor::ExportRange(int sampleRate, int channels, int flags, int startMs, int endMs,
                                   const QString& path) {
    if (m_exporting)
        return fail(ErrBusy);
    QByteArray tag;
    tag.swap(m_exportTag);
    TrackTags tags;
    std::swap(tags, m_exportTags);
    const std::shared_ptr<const LoadedSound> sound = soundForExport(); // cleaned when asked for
    if (!sound)
        return fail(ErrNoSound, errorReason(ErrNoSound));
    if (flags & ~ExportReplaceExisting)
        return fail(ErrInvalidArgument);
    ExportRequest request;
    request.sampleRate = sampleRate;
    request.channels = channels;
    request.startMs = startMs;
    request.endMs = endMs;
    request.path = path;
    request.encoder = m_encoder->config();
    request.replaceExisting = flags & ExportReplaceExisting;
    if (request.encoder.format == FormatMp3)
        request.leadingBytes = tag;
    else if (formatHoldsTags(request.encoder.format))
        request.tags = tags;

    m_exporting = true;
    m_exportCancel.store(false);
    emit ExportStarted();
    // The work runs on a thread of its own (a load on the job worker is not held up); its
    // reports are queued to this thread, the end last, so every ExportPercent arrives before
    // ExportDone. Meanwhile this loop runs timers, painting and queued engine calls but keeps
    // user input waiting, so nothing the user does can start a second run inside this one.
    // What the worker hands back lives in a shared record, not on this stack, so a report that
    // is only delivered later (no event loop could run) finds nothing to touch.
    struct Run {
        ExportOutcome outcome;
        QEventLoop* loop = nullptr; // engine thread only; null once ExportRange has returned
    };
    auto run = std::make_shared<Run>();
    QEventLoop loop;
    run->loop = &loop;
    m_exportThread = std::thread([this, sound, request, run] {
        const auto percent = [this, run](int p) {
            QMetaObject::invokeMethod(
                this,
                [this, run, p] {
                    if (run->loop)
                        emit ExportPercent(p);
                },
                Qt::QueuedConnection);
        };
        run->outcome = exportRange(*sound, request, percent, m_exportCancel);
        QMetaObject::invokeMethod(
            this,
            [run] {
                if (run->loop)
                    run->loop->quit();
            },
            Qt::QueuedConnection);
    });
    if (QCoreApplication::instance())
        loop.exec(m_exportInputLive ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    m_exportThread.join(); // the outcome is complete from here on
    run->loop = nullptr;
    const ExportOutcome outcome = run->outcome;
    m_exporting = false;
    const int code = outcome.error;
    code == 0 ? succeed() : fail(code, outcome.message);
    emit ExportDone(code);
    return code;
}

void ActiveSoundEditor::CancelExport() {
    m_exportCancel.store(true);
}
void ActiveSoundEditor::SetTagOnlyMode(bool on) {
    m_tagOnly = on;
}
int ActiveSoundEditor::AddMergeFile(const QString& path, int offsetMs, int lengthMs,
                                    double volumePercent) {
    if (path.isEmpty() || offsetMs < 0 || lengthMs < -1 || !(volumePercent >= 0.0))
        return fail(ErrInvalidArgument);
    m_mergeQueue.push_back({path, offsetMs, lengthMs, volumePercent});
    return succeed();
}
int ActiveSoundEditor::StartMerge() {
    std::vector<MergeSource> queued;
    queued.swap(m_mergeQueue);
    const int r = m_jobs->merge(std::move(queued));
    return r == 0 ? succeed() : fail(r);
}

} // namespace wavelot
