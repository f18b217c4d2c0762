#include "Player.h"

#include "SampleStore.h"

#include <algorithm>

namespace wavelot {

namespace {
/// How often the output is fed and its progress looked at.
constexpr int TickMs = 10;
/// Frames read from the store at a time.
constexpr int64_t ChunkFrames = 4096;
/// How long a finished range's output keeps running: the sound server reports a frame as
/// played somewhat before the device has played it (by up to its buffer), and ending the
/// output at once would cut the range's last frames.
constexpr int DrainMs = 200;
} // namespace

Player::Player(OutputFactory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)) {
    m_timer.setInterval(TickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Player::tick);
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setInterval(DrainMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &Player::endDraining);
}

Player::~Player() {
    m_timer.stop();
    if (m_output)
        m_output->stop();
    endDraining();
}

void Player::endDraining() {
    m_drainTimer.stop();
    if (m_draining)
        m_draining->stop();
    m_draining.reset();
}

int Player::msOf(int64_t frame) const {
    const int rate = m_store ? m_store->sampleRate() : 0;
    return rate > 0 ? int(frame * 1000 / rate) : 0;
}

void Player::play(std::shared_ptr<const SampleStore> store, int startMs, int endMs) {
    stop();
    if (!store || store->sampleRate() <= 0) {
        emit done();
        return;
    }
    const int64_t rate = store->sampleRate();
    const int64_t frames = store->frameCount();
    const int64_t first =
        std::clamp<int64_t>(int64_t(std::max(startMs, 0)) * rate / 1000, 0, frames);
    const int64_t end = std::clamp<int64_t>(int64_t(std::max(endMs, 0)) * rate / 1000, 0, frames);
    if (end <= first) {
        emit done();
        return;
    }
    m_store = std::move(store);
    m_pending.reset();
    m_baseFrame = m_nextFrame = first;
    m_endFrame = end;
    startOutput();
    m_state = State::Playing;
    feed();
    m_timer.start();
    emit started();
}

bool Player::startOutput() {
    endDraining();
    m_output = m_factory ? m_factory() : nullptr;
    m_silent = false;
    if (!m_output || !m_output->start(m_store->sampleRate(), m_store->channels())) {
        m_output = makeSilentOutput();
        m_silent = true;
        return m_output->start(m_store->sampleRate(), m_store->channels());
    }
    return true;
}

void Player::endOutput() {
    m_timer.stop();
    if (m_output)
        m_output->stop();
    m_output.reset();
}

void Player::stop() {
    if (m_state == State::Idle)
        return;
    endOutput();
    m_state = State::Idle;
    m_store.reset();
    m_pending.reset();
    emit stopped();
}

void Player::pause() {
    if (m_state != State::Playing)
        return;
    m_pausedFrame = playedFrame();
    endOutput();
    m_state = State::Paused;
    emit paused();
}

void Player::resume() {
    if (m_state != State::Paused)
        return;
    m_baseFrame = m_nextFrame = m_pausedFrame;
    startOutput();
    m_state = State::Playing;
    feed();
    m_timer.start();
    emit started();
}

bool Player::switchStore(std::shared_ptr<const SampleStore> store) {
    if (m_state == State::Idle || !store || !m_store)
        return false;
    if (store->sampleRate() != m_store->sampleRate() || store->channels() != m_store->channels() ||
        store->frameCount() != m_store->frameCount())
        return false;
    m_pending.reset();
    if (store == m_store)
        return true;
    // The next feed reads the new sound from m_nextFrame on; the output keeps running, so the
    // frames it holds play out and the new ones follow them without a break. A sound still to
    // be computed there takes over once it is.
    m_pending = std::move(store);
    takePendingWhenReady();
    return true;
}

void Player::takePendingWhenReady() {
    if (!m_pending)
        return;
    const int64_t ahead = std::max<int64_t>(ChunkFrames, m_pending->sampleRate() / 2);
    if (m_pending->readsAtOnce(m_nextFrame, ahead)) {
        m_store = std::move(m_pending);
        m_pending.reset();
        return;
    }
    m_pending->prepare(m_nextFrame, ahead);
}

int64_t Player::playedFrame() {
    if (!m_output)
        return m_baseFrame;
    return std::min(m_endFrame, m_baseFrame + std::max<int64_t>(0, m_output->framesPlayed()));
}

int Player::positionMs() {
    switch (m_state) {
    case State::Idle:
        return 0;
    case State::Paused:
        return msOf(m_pausedFrame);
    case State::Playing:
        return msOf(playedFrame());
    }
    return 0;
}

void Player::tick() {
    if (m_state != State::Playing || !m_output)
        return;
    if (m_output->failed()) {
        // The device went away: the rest of the range goes on the silent output, so the
        // position still moves and the end is still reported.
        m_baseFrame = m_nextFrame = playedFrame();
        m_output->stop();
        m_output = makeSilentOutput();
        m_silent = true;
        m_output->start(m_store->sampleRate(), m_store->channels());
    }
    if (playedFrame() >= m_endFrame) {
        // The last frame of the range has been heard; what follows it is silence.
        m_timer.stop();
        m_draining = std::move(m_output);
        m_drainTimer.start();
        m_state = State::Idle;
        m_store.reset();
        m_pending.reset();
        emit done();
        return;
    }
    feed();
}

void Player::feed() {
    takePendingWhenReady();
    const int channels = m_store->channels();
    int64_t room = m_output->framesFree();
    while (room > 0) {
        const int64_t n = std::min(room, ChunkFrames);
        m_buffer.assign(std::size_t(n * channels), 0.0f);
        int64_t got = 0;
        if (m_nextFrame < m_endFrame) {
            got =
                m_store->read(m_nextFrame, std::min(n, m_endFrame - m_nextFrame), m_buffer.data());
            m_nextFrame += got;
        }
        // After the range (or where the store gave less) the output gets silence, so that it
        // keeps running until the range's last frame has been heard.
        const int64_t taken = m_output->write(m_buffer.data(), n);
        if (taken < got)
            m_nextFrame -= got - taken;
        if (taken <= 0)
            break;
        room -= taken;
    }
}

} // namespace wavelot
