#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wavelot {

/// Hands decoded sound from the decoding thread to a second thread that feeds the store, the
/// waveform summary and the level track, so that decoding and that work overlap. Frames are
/// gathered into a few fixed blocks that go round between the two threads; the consumer sees
/// every frame exactly once, in order, in blocks of any size. The blocks together take at
/// most BudgetBytes, whatever the channel count.
class BlockPipeline {
public:
    /// Answers false when it cannot take more (the store failed); the pipeline then stops.
    /// An exception it throws (out of memory) stops the pipeline the same way.
    using Consumer = std::function<bool(const float* interleaved, int64_t frames)>;

    static constexpr int64_t BudgetBytes = 16 << 20;

    BlockPipeline(int channels, Consumer consumer, int64_t blockFrames = 32768, int blocks = 6);
    /// Waits for the consumer to finish what it was given.
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    /// Copies frames in; waits only when every block is still with the consumer. False once
    /// the consumer has failed.
    bool push(const float* interleaved, int64_t frames);
    /// Hands over the last partial block and waits until the consumer is through (also after
    /// a failure); true when the consumer took everything.
    bool finish();
    /// After finish() answered false: what the consumer threw, in plain words; empty when it
    /// only answered false.
    const std::string& failure() const { return m_failure; }

private:
    void consume();
    bool handOver(); // passes the block being filled to the consumer and takes a free one

    struct Block {
        std::vector<float> samples;
        int64_t frames = 0;
    };
    const int m_channels;
    const int64_t m_blockFrames;
    Consumer m_consumer;
    std::vector<Block> m_blocks;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<int> m_free;
    std::deque<int> m_full;
    bool m_closed = false;
    bool m_failed = false;
    std::string m_failure; // consumer thread, read after it ended
    int m_filling = -1;    // decoding thread only

    std::thread m_thread;
};

} // namespace wavelot
