#pragma once

#include <QString>
#include <QStringList>

namespace wavelot {

/// The list file handed to the CD writer programs: "burn.dat" in the system's temporary
/// folder.
QString cdListFilePath();

/// The writer programs, in the program's own folder.
QString audioWriterPath(); ///< "Orvalo", the audio CD writer
QString dataWriterPath();  ///< "Quenfel", the data (MP3) CD writer

/// Makes sure the list folder exists and removes an old list file; failures are ignored.
void prepareCdList();

/// Writes the list file anew: for each name, in order, `folder` + "/" + name and CR LF, in the
/// system's file name encoding. False when it could not be written (the hand-off goes on).
bool writeCdList(const QString& listFile, const QString& folder, const QStringList& names);

/// What "CD Audio Writer" does after the last export of this run.
enum class AudioHandOff {
    StartAtOnce,     ///< nothing exported: start the writer without a list
    ListThenStart,   ///< an MP3 export or a CD-format WAV export: list, start 3 s later
    RejectWavFormat, ///< a WAV export in another format: refuse
};
AudioHandOff decideAudioHandOff(const QString& lastExportFormat, bool wavExportCdFormat);

/// The message that refuses a WAV export not at 44100 Hz, stereo, 16 bits.
QString wavFormatRejection();

} // namespace wavelot
