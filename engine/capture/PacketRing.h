#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace wavelot {

/// A lock-free ring of sound blocks between one producer (the capture thread) and one consumer
/// (the writer thread). Each block carries its place on the take's timeline, so that a block
/// the ring had no room for leaves a hole the consumer sees and fills, instead of shifting
/// everything after it. Neither side ever waits for the other.
class PacketRing {
public:
    explicit PacketRing(size_t capacityBytes) : m_buffer(capacityBytes) {}

    /// Adds a block that starts at frame `position`; false (nothing added) when there is no
    /// room for all of it.
    bool push(int64_t position, const char* data, uint32_t bytes) {
        const uint64_t head = m_head.load(std::memory_order_relaxed);
        const uint64_t tail = m_tail.load(std::memory_order_acquire);
        const uint64_t need = HeaderBytes + bytes;
        if (need > m_buffer.size() - (head - tail))
            return false;
        Header h{position, bytes, 0};
        copyIn(head, &h, HeaderBytes);
        copyIn(head + HeaderBytes, data, bytes);
        m_head.store(head + need, std::memory_order_release);
        return true;
    }

    /// Takes the oldest block into `out`; false when the ring is empty.
    bool pop(int64_t& position, std::vector<char>& out) {
        const uint64_t tail = m_tail.load(std::memory_order_relaxed);
        const uint64_t head = m_head.load(std::memory_order_acquire);
        if (head == tail)
            return false;
        Header h;
        copyOut(tail, &h, HeaderBytes);
        out.resize(h.bytes);
        copyOut(tail + HeaderBytes, out.data(), h.bytes);
        position = h.position;
        m_tail.store(tail + HeaderBytes + h.bytes, std::memory_order_release);
        return true;
    }

    bool empty() const {
        return m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_acquire);
    }

private:
    struct Header {
        int64_t position;
        uint32_t bytes;
        uint32_t unused;
    };
    static constexpr uint64_t HeaderBytes = sizeof(Header);

    void copyIn(uint64_t at, const void* from, size_t n) {
        const size_t start = size_t(at % m_buffer.size());
        const size_t first = std::min(n, m_buffer.size() - start);
        std::memcpy(m_buffer.data() + start, from, first);
        std::memcpy(m_buffer.data(), static_cast<const char*>(from) + first, n - first);
    }
    void copyOut(uint64_t at, void* to, size_t n) const {
        const size_t start = size_t(at % m_buffer.size());
        const size_t first = std::min(n, m_buffer.size() - start);
        std::memcpy(to, m_buffer.data() + start, first);
        std::memcpy(static_cast<char*>(to) + first, m_buffer.data(), n - first);
    }

    std::vector<char> m_buffer;
    std::atomic<uint64_t> m_head{0}; // bytes ever added (producer)
    std::atomic<uint64_t> m_tail{0}; // bytes ever taken (consumer)
};

} // namespace wavelot
