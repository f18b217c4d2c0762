#pragma once

#include <atomic>
#include <string>

namespace wavelot {

/// One end of a named pipe held open from its check until the decoder has opened it, so that
/// its writer never finds the pipe without a reader (and dies of SIGPIPE).
class PipeHold {
public:
    PipeHold() = default;
    ~PipeHold() { release(); }
    PipeHold(const PipeHold&) = delete;
    PipeHold& operator=(const PipeHold&) = delete;
    bool held() const { return m_fd >= 0; }
    void release();
    /// Takes over `fd`.
    void hold(int fd);

private:
    int m_fd = -1;
};

/// The checks made before a decoder sees a file, so that the user learns why a file cannot be
/// loaded: 0, or ErrFileNotFound, ErrFileUnreadable (no permission, a folder, not a plain
/// file), ErrFileEmpty, ErrCdaShortcut (a Windows CD track shortcut, by its extension or its
/// RIFF "CDDA" content).
///
/// With `pipe` given, a named pipe is taken as well (a slow source, as a network share can
/// be): the check waits until a writer has put the first bytes into it, so that opening it
/// afterwards cannot hang on a pipe nobody feeds, and leaves it held in `pipe` for the
/// decoder's open. Setting `cancel` ends that wait with ErrCancelled. Without `pipe` a named
/// pipe counts as not a plain file.
int checkSoundFile(const std::string& path, PipeHold* pipe = nullptr,
                   const std::atomic<bool>* cancel = nullptr);

} // namespace wavelot
