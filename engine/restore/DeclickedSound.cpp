#include "DeclickedSound.h"

#include "Declick.h"

#include <algorithm>
#include <vector>

namespace wavelot::restore {

namespace {

int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

/// Frames [from, to) of the timeline from `in` into `out` (both hold them).
void copyFrames(const Planar& in, int64_t from, int64_t to, Planar& out) {
    for (std::size_t c = 0; c < out.channel.size(); ++c)
        std::copy(in.channel[c].begin() + (from - in.origin),
                  in.channel[c].begin() + (to - in.origin),
                  out.channel[c].begin() + (from - out.origin));
}

} // namespace

bool readPlanar(const SampleStore& store, int64_t first, int64_t count, Planar& out) {
    const int channels = store.channels();
    out.origin = first;
    out.frames = count;
    // Sized in place: a thread's arrays keep their pages from block to block.
    out.channel.resize(static_cast<std::size_t>(channels));
    for (auto& ch : out.channel)
        ch.resize(static_cast<std::size_t>(count));
    constexpr int64_t kChunk = 16384;
    std::vector<float> buffer(static_cast<std::size_t>(kChunk * channels));
    for (int64_t done = 0; done < count;) {
        const int64_t want = std::min(kChunk, count - done);
        if (store.read(first + done, want, buffer.data()) != want)
            return false;
        const float* in = buffer.data();
        if (channels == 2) {
            // The usual case as one loop over both channels, which the compiler vectorises.
            double* l = out.channel[0].data() + done;
            double* r = out.channel[1].data() + done;
            for (int64_t i = 0; i < want; ++i) {
                l[i] = in[2 * i];
                r[i] = in[2 * i + 1];
            }
        } else {
            for (int c = 0; c < channels; ++c) {
                double* d = out.channel[static_cast<std::size_t>(c)].data() + done;
                for (int64_t i = 0; i < want; ++i)
                    d[i] = in[i * channels + c];
            }
        }
        done += want;
    }
    return true;
}

DeclickedSound::DeclickedSound(std::shared_ptr<const SampleStore> source, CleanupStrength strength,
                               int64_t blockFrames, int64_t reach, std::size_t capacity)
    : m_source(std::move(source)), m_strength(strength), m_blockFrames(blockFrames),
      m_capacity(capacity) {
    const int64_t hop = declickHop();
    const int64_t offset = (reach + hop - 1) / hop * hop;
    // Where the reads of neighbouring blocks share more than a seam each, each read finds
    // its clicks afresh.
    if (reach > 0 && 2 * (reach + offset) <= blockFrames) {
        m_offset = offset;
        m_seam = reach + offset;
    }
}

DeclickedSound::Seam DeclickedSound::stretchOf(int64_t frame) const {
    const int64_t total = m_source->frameCount();
    const int64_t j = floorDiv(frame - m_offset, m_blockFrames);
    const int64_t start = std::max<int64_t>(0, j * m_blockFrames + m_offset);
    const int64_t stop = std::min(total, (j + 1) * m_blockFrames + m_offset);
    return {j, stop - std::min(m_seam, stop - start), stop};
}

bool DeclickedSound::takeSeam(const Seam& seam, Planar& into) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // The read that starts in a seam is the next block's: a seam found after it is not kept.
    const std::size_t at = static_cast<std::size_t>(seam.index + 1);
    if (at >= m_begun.size())
        m_begun.resize(at + 1, 0);
    m_begun[at] = 1;
    auto it = m_seams.find(seam.index);
    if (it == m_seams.end())
        return false;
    into = std::move(it->second.frames);
    m_seams.erase(it);
    return true;
}

void DeclickedSound::giveBack(Planar&& frames) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_spare.size() < kSpares)
        m_spare.push_back(std::move(frames));
}

void DeclickedSound::keepSeam(const Seam& seam, const Planar& sound) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::size_t at = static_cast<std::size_t>(seam.index + 1);
    if (at < m_begun.size() && m_begun[at])
        return;
    Kept& kept = m_seams[seam.index];
    if (!m_spare.empty()) {
        kept.frames = std::move(m_spare.back());
        m_spare.pop_back();
    }
    kept.frames.origin = seam.first;
    kept.frames.frames = seam.end - seam.first;
    kept.frames.channel.resize(sound.channel.size());
    for (auto& ch : kept.frames.channel)
        ch.resize(static_cast<std::size_t>(seam.end - seam.first));
    copyFrames(sound, seam.first, seam.end, kept.frames);
    kept.at = ++m_clock;
    while (m_seams.size() > m_capacity) {
        auto oldest = m_seams.begin();
        for (auto it = m_seams.begin(); it != m_seams.end(); ++it)
            if (it->second.at < oldest->second.at)
                oldest = it;
        m_spare.push_back(std::move(oldest->second.frames));
        m_seams.erase(oldest);
    }
    if (m_spare.size() > kSpares)
        m_spare.resize(kSpares);
}

Planar* DeclickedSound::read(int64_t first, int64_t count) const {
    const int64_t total = m_source->frameCount();
    const int64_t end = first + count;
    if (first < 0 || count <= 0 || end > total)
        return nullptr;
    thread_local Planar sound; // the source's stretch with its clicks out
    Planar kept;               // the seam it starts in
    // A read that starts in a seam kept for it finds its clicks from the seam's end on.
    int64_t from = first;
    if (const Seam seam = stretchOf(first); first >= seam.first && takeSeam(seam, kept))
        from = std::min(seam.end, end);
    // A read that ends in a seam finds the clicks to the seam's end, and keeps the seam for
    // the next block's read.
    if (from < end) {
        const Seam seam = stretchOf(end - 1);
        const int64_t to = end > seam.first ? seam.end : end;
        if (!declick(from, to, sound))
            return nullptr;
        if (m_seam > 0 && to == seam.end && from < seam.first)
            keepSeam(seam, sound);
    }
    if (kept.frames == 0)
        return &sound;
    // The kept seam goes in front of the frames found after it.
    if (from == end) {
        sound.origin = first;
        sound.frames = count;
        sound.channel.resize(kept.channel.size());
        for (auto& ch : sound.channel)
            ch.resize(static_cast<std::size_t>(count));
    } else if (sound.origin > first) {
        const int64_t lead = sound.origin - first;
        for (auto& ch : sound.channel) {
            ch.reserve(ch.size() + static_cast<std::size_t>(lead)); // no more than that
            ch.insert(ch.begin(), static_cast<std::size_t>(lead), 0.0);
        }
        sound.origin = first;
        sound.frames += lead;
    }
    copyFrames(kept, first, from, sound);
    giveBack(std::move(kept));
    return &sound;
}

bool DeclickedSound::declick(int64_t first, int64_t end, Planar& sound) const {
    const int64_t total = m_source->frameCount();
    const int rate = m_source->sampleRate();
    // A click that starts just before the stretch reaches into it: the clicks are looked for
    // from one hop (longer than any click) before its hop. The stretch read starts on the
    // detector's grid.
    const int64_t hop = declickHop();
    const int64_t context = declickContext(rate);
    const int64_t from = std::max<int64_t>(0, first / hop * hop - hop);
    const int64_t a = std::max<int64_t>(0, from - context);
    const int64_t b = std::min(total, end + context);
    if (!readPlanar(*m_source, a, b - a, sound))
        return false;
    removeClicks(sound, from, end, rate, m_strength, true);
    return true;
}

} // namespace wavelot::restore
