#include "CleanedStore.h"

#include "DeclickedSound.h"
#include "LevelTrack.h"
#include "Rumble.h"

#include <algorithm>
#include <cmath>

namespace wavelot::restore {

namespace {

/// The per-millisecond peaks of a store, on the level track's scale, read from the samples.
std::vector<uint16_t> peaksOf(const SampleStore& store) {
    LevelTrack track(store.sampleRate(), store.channels());
    constexpr int64_t kChunk = 65536;
    std::vector<float> buffer(static_cast<std::size_t>(kChunk * store.channels()));
    for (int64_t at = 0; at < store.frameCount();) {
        const int64_t got =
            store.read(at, std::min(kChunk, store.frameCount() - at), buffer.data());
        if (got <= 0)
            break;
        track.append(buffer.data(), got);
        at += got;
    }
    track.finish();
    return track.peaks();
}

} // namespace

CleanedStore::CleanedStore(std::shared_ptr<const SampleStore> source,
                           const CleanupSettings& settings,
                           std::shared_ptr<const LevelTrack> levels, int threads)
    : SampleStore(source->sampleRate(), source->channels()), m_source(std::move(source)),
      m_settings(settings), m_levels(std::move(levels)) {
    m_frames = m_source->frameCount();
    const int rate = sampleRate();
    // The frames the filters after the clicks need either side of a block.
    if (m_settings.rumble)
        m_context += rumbleContext(rate, m_settings.rumbleHz);
    if (m_settings.dehiss)
        m_context += hissContext(rate);

    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Read-ahead beyond a few blocks only costs memory: a reader never waits on more than
    // the blocks just ahead of it.
    threads = std::min(threads, 8);
    m_readAhead = threads - 1;
    // Room for the block each of as many readers as processors is in (an export writes that
    // many tracks at once) and for the blocks computed ahead of them: a block dropped while
    // its reader is still in it is computed again for the reader's next read.
    const int readers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    m_capacity = static_cast<std::size_t>(std::max(8, 2 * std::max(threads, readers) + 4));
    if (m_settings.declick)
        m_declicked = std::make_unique<DeclickedSound>(m_source, m_settings.strength, kBlockFrames,
                                                       m_context, m_capacity);
    m_firstRead.assign(static_cast<std::size_t>((m_frames + kBlockFrames - 1) / kBlockFrames), 0);
    for (int i = 0; i < m_readAhead; ++i)
        m_helpers.emplace_back([this] { helperLoop(); });
}

CleanedStore::~CleanedStore() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_work.notify_all();
    for (auto& t : m_helpers)
        t.join();
}

const NoiseProfile& CleanedStore::noiseProfile() const {
    std::call_once(m_profileOnce, [this] {
        const int rate = sampleRate();
        Stretch stretch;
        const int64_t minimum = rate / 10;
        if (m_settings.noiseStartFrame >= 0 && m_settings.noiseFrames >= minimum) {
            stretch.first = std::min(m_settings.noiseStartFrame, frameCount());
            stretch.count = std::min(m_settings.noiseFrames, frameCount() - stretch.first);
        }
        if (stretch.count < minimum) {
            const std::vector<uint16_t> peaks = m_levels && m_levels->frameCount() == frameCount()
                                                    ? m_levels->peaks()
                                                    : peaksOf(*m_source);
            // Half a second where the recording has it, less on a short sound.
            const int span = static_cast<int>(
                std::clamp<int64_t>(static_cast<int64_t>(peaks.size()) / 8, 100, 500));
            stretch = quietestStretch(peaks, rate, frameCount(), span);
        }
        Planar quiet;
        if (stretch.count >= minimum && readPlanar(*m_source, stretch.first, stretch.count, quiet))
            m_profile = learnNoise(quiet, rate);
    });
    return m_profile;
}

std::shared_ptr<const std::vector<float>> CleanedStore::computeBlock(int64_t index) const {
    const int64_t total = frameCount();
    const int64_t s = index * kBlockFrames;
    const int64_t e = std::min(total, s + kBlockFrames);
    if (s >= e)
        return nullptr;
    const int64_t a = std::max<int64_t>(0, s - m_context);
    const int64_t b = std::min(total, e + m_context);
    const int rate = sampleRate();
    // The block and the filters' context with the clicks out, the rumble filter over all of
    // it, and the hiss of the block.
    Planar* sound = nullptr;
    if (m_declicked) {
        sound = m_declicked->read(a, b - a);
    } else {
        thread_local Planar plain;
        if (readPlanar(*m_source, a, b - a, plain))
            sound = &plain;
    }
    if (!sound)
        return nullptr;
    if (m_settings.rumble)
        removeRumble(*sound, a - sound->origin, b - a, rate, m_settings.rumbleHz);
    if (m_settings.dehiss)
        removeHiss(*sound, s, e, total, rate, noiseProfile(), m_settings.hissDb);

    const int channels = this->channels();
    auto out = std::make_shared<std::vector<float>>(static_cast<std::size_t>((e - s) * channels));
    float* o = out->data();
    const int64_t frames = e - s;
    if (channels == 2) {
        const double* l = sound->channel[0].data() + (s - sound->origin);
        const double* r = sound->channel[1].data() + (s - sound->origin);
        for (int64_t i = 0; i < frames; ++i) {
            o[2 * i] = static_cast<float>(l[i]);
            o[2 * i + 1] = static_cast<float>(r[i]);
        }
    } else {
        for (int c = 0; c < channels; ++c) {
            const double* x =
                sound->channel[static_cast<std::size_t>(c)].data() + (s - sound->origin);
            for (int64_t i = 0; i < frames; ++i)
                o[i * channels + c] = static_cast<float>(x[i]);
        }
    }
    return out;
}

void CleanedStore::requestLocked(int64_t index) const {
    if (index < 0 || index * kBlockFrames >= frameCount() || m_slots.count(index))
        return;
    m_slots[index].state = Slot::State::Queued;
    m_queue.push_back(index);
}

bool CleanedStore::Slot::waiting(uint64_t clock, std::size_t capacity) const {
    // A block no reader has come for while a cache's worth of others were computed is not
    // coming (read ahead past the end of a track another reader had already written).
    return !read && (state != State::Ready || storedAt + capacity > clock);
}

std::size_t CleanedStore::aheadLocked() const {
    std::size_t ahead = 0;
    for (const auto& [k, v] : m_slots)
        ahead += v.waiting(m_storeClock, m_capacity) ? 1 : 0;
    return ahead;
}

void CleanedStore::storeLocked(int64_t index,
                               std::shared_ptr<const std::vector<float>> data) const {
    if (!data) {
        m_slots.erase(index); // a failed read is tried again next time
        return;
    }
    Slot& slot = m_slots[index];
    slot.state = Slot::State::Ready;
    slot.data = std::move(data);
    slot.lastUse = ++m_useClock;
    slot.storedAt = ++m_storeClock;
    // Drop the least recently used ready blocks beyond the cache's size, those a reader has
    // had first: a block computed ahead and dropped before its reader comes is computed twice.
    std::size_t ready = 0;
    for (const auto& [k, v] : m_slots)
        ready += v.state == Slot::State::Ready ? 1 : 0;
    while (ready > m_capacity) {
        auto victim = m_slots.end();
        auto better = [&](const Slot& a, const Slot& b) {
            const bool aw = a.waiting(m_storeClock, m_capacity);
            const bool bw = b.waiting(m_storeClock, m_capacity);
            return aw != bw ? bw : a.lastUse < b.lastUse;
        };
        for (auto it = m_slots.begin(); it != m_slots.end(); ++it)
            if (it->second.state == Slot::State::Ready &&
                (victim == m_slots.end() || better(it->second, victim->second)))
                victim = it;
        if (victim == m_slots.end())
            break;
        m_slots.erase(victim);
        --ready;
    }
}

void CleanedStore::markRead(int64_t index, Slot& slot) const {
    slot.read = true;
    uint64_t& first = m_firstRead[static_cast<std::size_t>(index)];
    if (first == 0)
        first = ++m_readClock;
}

void CleanedStore::helperLoop() const {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_work.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const int64_t index = m_queue.front();
        m_queue.pop_front();
        auto it = m_slots.find(index);
        if (it == m_slots.end() || it->second.state != Slot::State::Queued)
            continue;
        it->second.state = Slot::State::Computing;
        guard.unlock();
        auto data = computeBlock(index);
        guard.lock();
        storeLocked(index, std::move(data));
        m_changed.notify_all();
    }
}

std::shared_ptr<const std::vector<float>> CleanedStore::obtain(int64_t index) const {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        auto it = m_slots.find(index);
        if (it == m_slots.end() || it->second.state == Slot::State::Queued) {
            // Not started: this thread computes it rather than wait behind the read-ahead.
            Slot& slot = m_slots[index];
            slot.state = Slot::State::Computing;
            markRead(index, slot);
            guard.unlock();
            auto data = computeBlock(index);
            guard.lock();
            storeLocked(index, data);
            m_changed.notify_all();
            return data;
        }
        if (it->second.state == Slot::State::Ready) {
            it->second.lastUse = ++m_useClock;
            markRead(index, it->second);
            return it->second.data;
        }
        // Computed by another thread; when that failed, the slot is gone and this thread
        // tries itself.
        m_changed.wait(guard);
    }
}

bool CleanedStore::aheadBlocks(int64_t firstFrame, int64_t frames, int64_t& k0, int64_t& k1) const {
    const int64_t total = frameCount();
    if (m_readAhead == 0 || frames <= 0 || firstFrame < 0 || firstFrame >= total)
        return false;
    k0 = firstFrame / kBlockFrames;
    k1 = (std::min(firstFrame + frames, total) - 1) / kBlockFrames;
    return true;
}

bool CleanedStore::readsAtOnce(int64_t firstFrame, int64_t frames) const {
    int64_t k0 = 0, k1 = 0;
    if (!aheadBlocks(firstFrame, frames, k0, k1))
        return true;
    std::lock_guard<std::mutex> guard(m_lock);
    for (int64_t k = k0; k <= k1; ++k) {
        const auto it = m_slots.find(k);
        if (it == m_slots.end() || it->second.state != Slot::State::Ready)
            return false;
    }
    return true;
}

void CleanedStore::prepare(int64_t firstFrame, int64_t frames) const {
    int64_t k0 = 0, k1 = 0;
    if (!aheadBlocks(firstFrame, frames, k0, k1))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    const std::size_t queued = m_queue.size();
    for (int64_t k = k0; k <= k1; ++k)
        requestLocked(k);
    if (m_queue.size() > queued)
        m_work.notify_all();
}

int64_t CleanedStore::read(int64_t firstFrame, int64_t frames, float* out) const {
    const int64_t total = frameCount();
    if (firstFrame < 0 || frames <= 0 || firstFrame >= total)
        return 0;
    frames = std::min(frames, total - firstFrame);
    const int channels = this->channels();
    const int64_t k0 = firstFrame / kBlockFrames;
    const int64_t k1 = (firstFrame + frames - 1) / kBlockFrames;
    if (m_readAhead > 0) {
        // The blocks just ahead of this read, as long as those computed ahead and not read yet
        // fill at most half the cache: with many readers at once (an export writing tracks in
        // parallel) the readers keep the processors busy themselves, and more read-ahead
        // would only push out blocks before their readers come.
        std::lock_guard<std::mutex> guard(m_lock);
        const std::size_t queued = m_queue.size();
        // Where a block was first read before the one just before it, a reader began there
        // (the start of a track written at once with this one). While another reader is
        // reading further on, such a block ahead lies past the end of this reader's track,
        // and so does everything ahead once this reader is in one: the next track's reader
        // took them when it began, and computing them again would be for nobody (an export
        // writing tracks at once lost a tenth of its clean-up work so). With one reader alone
        // the way on is its own, read again, and is read ahead as ever.
        int64_t furthest = -1; // the furthest block a reader has read from lately
        for (const auto& [k, v] : m_slots)
            if (v.read && v.lastUse + 2 * m_capacity > m_useClock)
                furthest = std::max(furthest, k);
        auto begunThere = [&](int64_t k) {
            if (k <= 0 || k >= furthest)
                return false;
            const uint64_t here = m_firstRead[static_cast<std::size_t>(k)];
            const uint64_t before = m_firstRead[static_cast<std::size_t>(k - 1)];
            return here != 0 && (before == 0 || here < before);
        };
        bool inAnother = false;
        for (int64_t k = k0; k <= k1 && !inAnother; ++k)
            inAnother = begunThere(k);
        for (int64_t k = k0 + 1; k <= k1 + m_readAhead && aheadLocked() < m_capacity / 2; ++k) {
            if (k > k1 && (inAnother || begunThere(k)))
                break;
            requestLocked(k);
        }
        if (m_queue.size() > queued)
            m_work.notify_all();
    }
    int64_t done = 0;
    for (int64_t k = k0; k <= k1; ++k) {
        const auto data = obtain(k);
        if (!data)
            return done;
        const int64_t blockStart = k * kBlockFrames;
        const int64_t from = std::max(firstFrame, blockStart);
        const int64_t to = std::min(firstFrame + frames, blockStart + kBlockFrames);
        std::copy_n(data->begin() + static_cast<std::ptrdiff_t>((from - blockStart) * channels),
                    (to - from) * channels, out + (from - firstFrame) * channels);
        done += to - from;
    }
    return done;
}

} // namespace wavelot::restore
