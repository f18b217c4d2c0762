#include "BlockPipeline.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

namespace wavelot {

namespace {

int64_t framesWithinBudget(int channels, int64_t blockFrames, int blocks) {
    const int64_t most = BlockPipeline::BudgetBytes /
                         (int64_t(std::max(blocks, 2)) * channels * int64_t(sizeof(float)));
    return std::clamp<int64_t>(blockFrames, 1, std::max<int64_t>(most, 1));
}

} // namespace

BlockPipeline::BlockPipeline(int channels, Consumer consumer, int64_t blockFrames, int blocks)
    : m_channels(std::max(channels, 1)),
      m_blockFrames(framesWithinBudget(m_channels, blockFrames, blocks)),
      m_consumer(std::move(consumer)), m_blocks(size_t(std::max(blocks, 2))) {
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        m_blocks[i].samples.resize(size_t(m_blockFrames) * size_t(m_channels));
        m_free.push_back(int(i));
    }
    m_filling = m_free.front();
    m_free.pop_front();
    m_thread = std::thread([this] { consume(); });
}

BlockPipeline::~BlockPipeline() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool BlockPipeline::handOver() {
    std::unique_lock lock(m_mutex);
    // After a failure the block being filled may already be the consumer's (handed over
    // below before the failure was seen): it is not looked at again.
    if (m_failed)
        return false;
    if (m_blocks[size_t(m_filling)].frames > 0) {
        m_full.push_back(m_filling);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_free.empty() || m_failed; });
        if (m_failed)
            return false;
        m_filling = m_free.front();
        m_free.pop_front();
    }
    return !m_failed;
}

bool BlockPipeline::push(const float* interleaved, int64_t frames) {
    while (frames > 0) {
        Block& block = m_blocks[size_t(m_filling)];
        const int64_t n = std::min(frames, m_blockFrames - block.frames);
        std::memcpy(block.samples.data() + block.frames * m_channels, interleaved,
                    size_t(n) * size_t(m_channels) * sizeof(float));
        block.frames += n;
        interleaved += n * m_channels;
        frames -= n;
        if (block.frames == m_blockFrames && !handOver())
            return false;
    }
    return true;
}

bool BlockPipeline::finish() {
    const bool handed = handOver();
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    // Always wait for the consumer, so that what it left (failure(), the store's state) is
    // settled when this returns.
    if (m_thread.joinable())
        m_thread.join();
    return handed && !m_failed;
}

void BlockPipeline::consume() {
    for (;;) {
        int index = -1;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_full.empty() || m_closed; });
            if (m_full.empty())
                return; // closed, and everything handed over is done
            index = m_full.front();
            m_full.pop_front();
        }
        Block& block = m_blocks[size_t(index)];
        bool ok = false;
        if (!m_failed) { // written by this thread only
            // Nothing may leave this thread: a failure of the consumer ends the pipeline and
            // is reported by finish().
            try {
                ok = m_consumer(block.samples.data(), block.frames);
            } catch (const std::bad_alloc&) {
                m_failure = "Not enough memory to read the sound.";
            } catch (const std::exception& e) {
                m_failure = std::string("Reading the sound failed: ") + e.what();
            } catch (...) {
                m_failure = "Reading the sound failed.";
            }
        }
        block.frames = 0;
        {
            std::lock_guard lock(m_mutex);
            if (!ok)
                m_failed = true;
            m_free.push_back(index);
        }
        m_changed.notify_all();
    }
}

} // namespace wavelot
