#pragma once

#include <atomic>
#include <string>

namespace wavelot {

/// The checks made before a decoder sees a file, so that the user learns why a file cannot be
/// loaded: 0, or ErrFileNotFound, ErrFileUnreadable (no permission, a folder, not a plain
/// file), ErrFileEmpty, ErrCdaShortcut (a Windows CD track shortcut, by its extension or its
/// RIFF "CDDA" content).
///
/// With `isPipe` given, a named pipe is taken as well (a slow source, as a network share can
/// be): the check waits until a writer has put the first bytes into it, so that opening it
/// afterwards cannot hang on a pipe nobody feeds, and sets *isPipe. Setting `cancel` ends that
/// wait with ErrCancelled. Without `isPipe` a named pipe counts as not a plain file.
int checkSoundFile(const std::string& path, bool* isPipe = nullptr,
                   const std::atomic<bool>* cancel = nullptr);

} // namespace wavelot
