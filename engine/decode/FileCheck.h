#pragma once

#include <string>

namespace wavelot {

/// The checks made before a decoder sees a file, so that the user learns why a file cannot be
/// loaded: 0, or ErrFileNotFound, ErrFileUnreadable (no permission, a folder, not a plain
/// file), ErrFileEmpty, ErrCdaShortcut (a Windows CD track shortcut, by its extension or its
/// RIFF "CDDA" content).
int checkSoundFile(const std::string& path);

} // namespace wavelot
