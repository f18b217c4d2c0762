#pragma once

#include <QString>

namespace wavelot {

/// The export dialogs' choices kept from one run of the program to the next, each dialog its
/// own: the first track's number, ReplayGain and the cue sheet of the saved files; the WAV
/// dialog also keeps its tag fields, its picture and the Opus bitrate. Read when a dialog is
/// loaded and stored by its OK. They are a convenience: a store that cannot be read gives the
/// defaults, one that cannot be written keeps what it had and says nothing.
struct ExportChoices {
    int firstTrack = 1;      ///< 1 to 999
    bool replayGain = false; ///< "Write ReplayGain tags"
    bool cueOfFiles = false; ///< "Write a cue sheet of the saved files"
    // The WAV dialog only.
    bool applyTags = true;
    QString artist;
    QString album;
    QString year;
    QString genre;
    QString picturePath;
    int opusBitrateKbps = 128;
};

/// Which dialog's choices: "Wav" or "Mp3".
ExportChoices readExportChoices(const QString& dialog);
void storeExportChoices(const QString& dialog, const ExportChoices& choices);

} // namespace wavelot
