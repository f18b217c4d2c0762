#pragma once

#include <QString>

namespace wavelot {

/// What the recording window was last set to, kept with the settings so the next side is
/// recorded as the last one was.
struct RecordChoices {
    QString device; ///< the input's description; empty: the desktop's default input
    int rate = 44100;
    int bits = 16;
    int channels = 2;
    QString folder;   ///< the folder last recorded into; empty: none yet
    bool wav = false; ///< WAV instead of FLAC
    bool stopOnSilence = true;
    int silenceSeconds = 15;
    bool stopAtLimit = false;
    int limitMinutes = 60;
};

/// The stored choices; a value missing, unreadable or out of range keeps its default.
RecordChoices loadRecordChoices();
/// Stores the choices; a store that cannot be written leaves the old ones (the choices are a
/// convenience, the recording does not depend on them).
void saveRecordChoices(const RecordChoices& choices);

/// The folder the window proposes: the one last recorded into while it exists, else the
/// user's music folder, else the home folder.
QString proposedFolder(const RecordChoices& choices);

} // namespace wavelot
