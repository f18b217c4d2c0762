#pragma once

#include <QString>
#include <QStringList>

namespace wavelot {

/// The folder of the list file handed to the CD writer programs, the user's own:
/// "$XDG_RUNTIME_DIR/Wavelot" when the runtime folder is set, else the cache folder
/// ($XDG_CACHE_HOME, by default ~/.cache) + "/Brindle/Wavelot". Empty when neither can be
/// named (no runtime folder and no home folder).
QString cdListFolder();

/// The list file, "burn.dat" in cdListFolder(); empty when there is no such folder.
QString cdListFilePath();

/// The writer programs, in the program's own folder.
QString audioWriterPath(); ///< "Orvalo", the audio CD writer
QString dataWriterPath();  ///< "Quenfel", the data (MP3) CD writer

/// Removes the list file of an earlier hand-off, if there is one, from the user's own folder
/// (reached without a link). A link at its place is removed itself, never what it points to;
/// failures are ignored.
void removeCdList(const QString& listFile = cdListFilePath());

/// How writing the list went: `error` says why in plain words when it was not written whole.
struct CdListResult {
    bool written = false;
    QString error;
};

/// Writes the list file anew: for each name, in order, `folder` + "/" + name and CR LF, in the
/// system's file name encoding. The list's folder is created for the user alone (mode 0700)
/// and must be a folder of this user, not a link; an old list is removed and the new one
/// created exclusively with mode 0600, so nothing another user placed there, and no link, is
/// ever written through. A list that cannot be written whole is removed again.
CdListResult writeCdList(const QString& listFile, const QString& folder, const QStringList& names);

/// What "CD Audio Writer" does after the last export of this run.
enum class AudioHandOff {
    StartAtOnce,     ///< nothing exported: start the writer without a list
    ListThenStart,   ///< an MP3 export or a CD-format WAV export: list, start 3 s later
    RejectWavFormat, ///< a WAV export in another format: refuse
};
AudioHandOff decideAudioHandOff(const QString& lastExportFormat, bool wavExportCdFormat);

/// The message that refuses a WAV export not at 44100 Hz, stereo, 16 bits.
QString wavFormatRejection();

/// The message shown instead of starting a writer when its list could not be written.
QString listNotWrittenMessage(const QString& why);

} // namespace wavelot
