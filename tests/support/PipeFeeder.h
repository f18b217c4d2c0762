#pragma once

// A named pipe fed from a thread of its own: a slow source, as a file on a network share is.
// Header only, with no Qt, so that every test area and the benchmarks can use it.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wavelot::testing {

class PipeFeeder {
public:
    /// Makes the pipe at `path` (false from made() when that failed). Nothing is written until
    /// start().
    PipeFeeder(std::string path, std::vector<char> bytes)
        : m_path(std::move(path)), m_bytes(std::move(bytes)) {
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
    }
    ~PipeFeeder() {
        m_stop = true;
        release();
        if (m_thread.joinable())
            m_thread.join();
        ::unlink(m_path.c_str());
    }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    bool made() const { return m_made; }
    const std::string& path() const { return m_path; }

    /// Waits for a reader, writes the first `heldBytes` bytes, then holds the pipe open without
    /// writing until release(); after that the rest follows in `chunk`-byte pieces, `pause`
    /// apart, and the pipe is closed.
    void start(size_t heldBytes, size_t chunk = 65536,
               std::chrono::microseconds pause = std::chrono::microseconds(0)) {
        m_thread = std::thread([this, heldBytes, chunk, pause] { feed(heldBytes, chunk, pause); });
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }
    /// Bytes written so far.
    size_t written() const { return m_written.load(); }
    /// True once the held part is in the pipe.
    bool holding() const { return m_holding.load(); }
    /// True when the reader went away before everything was written.
    bool brokenOff() const { return m_broken.load(); }

private:
    void feed(size_t heldBytes, size_t chunk, std::chrono::microseconds pause) {
        // A reader that gives up must not kill the test with SIGPIPE: the write says EPIPE.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        int fd = -1;
        while (!m_stop) {
            fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 || errno != ENXIO)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        size_t at = 0;
        auto writeUpTo = [&](size_t end, size_t piece, std::chrono::microseconds gap) {
            while (at < end && !m_broken) {
                const size_t n = std::min(piece, end - at);
                const ssize_t w = ::write(fd, m_bytes.data() + at, n);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    m_broken = true;
                    break;
                }
                at += size_t(w);
                m_written = at;
                if (gap.count() > 0)
                    std::this_thread::sleep_for(gap);
            }
        };
        writeUpTo(std::min(heldBytes, m_bytes.size()), 65536, std::chrono::microseconds(0));
        m_holding = true;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_released; });
        }
        if (!m_stop)
            writeUpTo(m_bytes.size(), chunk, pause);
        ::close(fd);
    }

    std::string m_path;
    std::vector<char> m_bytes;
    bool m_made = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_broken{false};
    std::atomic<size_t> m_written{0};
};

} // namespace wavelot::testing
