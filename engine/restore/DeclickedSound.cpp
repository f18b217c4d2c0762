#include "DeclickedSound.h"

#include "Declick.h"

#include <algorithm>
#include <vector>

namespace wavelot::restore {

namespace {

int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

/// Frames [from, to) of `in` into `out` at frame `to` of its timeline (both hold them).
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

bool DeclickedSound::read(int64_t first, int64_t count, Planar& out) const {
    const int channels = m_source->channels();
    const int64_t total = m_source->frameCount();
    out.origin = first;
    out.frames = count;
    out.channel.resize(static_cast<std::size_t>(channels));
    for (auto& ch : out.channel)
        ch.resize(static_cast<std::size_t>(count));
    const int64_t end = first + count;
    if (first < 0 || count <= 0 || end > total)
        return count == 0;
    thread_local Planar sound;
    for (int64_t j = floorDiv(first - m_offset, m_blockFrames);; ++j) {
        const int64_t bs = std::max<int64_t>(0, j * m_blockFrames + m_offset);
        const int64_t be = std::min(total, (j + 1) * m_blockFrames + m_offset);
        if (bs >= end)
            break;
        const int64_t ps = std::max(first, bs);
        const int64_t pe = std::min(end, be);
        if (pe <= ps)
            continue;
        const int64_t seam = std::min(m_seam, be - bs);
        if (seam > 0 && ps >= be - seam && pe == be) {
            std::shared_ptr<const Planar> kept;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                auto it = m_seams.find(j);
                // The next block's read is the one that needs it.
                if (it != m_seams.end()) {
                    kept = std::move(it->second.first);
                    m_seams.erase(it);
                }
            }
            if (kept) {
                copyFrames(*kept, ps, pe, out);
                continue;
            }
        }
        // A read that reaches into the seam goes on to its end, for the next block's read.
        const int64_t stop = seam > 0 && pe > be - seam ? be : pe;
        if (!declick(ps, stop, sound))
            return false;
        copyFrames(sound, ps, pe, out);
        if (seam > 0 && stop == be && ps < be - seam) {
            auto kept = std::make_shared<Planar>();
            kept->origin = be - seam;
            kept->frames = seam;
            kept->channel.assign(static_cast<std::size_t>(channels),
                                 std::vector<double>(static_cast<std::size_t>(seam)));
            copyFrames(sound, be - seam, be, *kept);
            std::lock_guard<std::mutex> guard(m_lock);
            m_seams[j] = {std::move(kept), ++m_clock};
            while (m_seams.size() > m_capacity) {
                auto oldest = m_seams.begin();
                for (auto it = m_seams.begin(); it != m_seams.end(); ++it)
                    if (it->second.second < oldest->second.second)
                        oldest = it;
                m_seams.erase(oldest);
            }
        }
    }
    return true;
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
