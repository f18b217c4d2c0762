#pragma once

#include <QString>
#include <QStringList>

namespace wavelot {

class ActiveSoundEditor;
class TrackTable;
struct SharedState;

/// The command line's export: the options of the WAV and MP3 dialogs with their defaults.
struct ExportOptions {
    QString folder; ///< empty: no export
    QString format = QStringLiteral("wav");
    int rate = 44100;
    int channels = 2;
    int bits = 16;
    int bitrate = 128000;
    QString titlesFile;
    QString artist, album, year, genre, picture;
    bool tags = true;
    bool folders = false;
    bool overwrite = false;   ///< replace files of the tracks' names
    int flacLevel = 5;        ///< FLAC compression level, 0 to 8
    int firstTrack = 1;       ///< the first written track's number, 1 to 999
    bool replayGain = false;  ///< measure and tag ReplayGain 2.0 figures
    bool cueForFiles = false; ///< a cue sheet naming each written file, beside the play list
    int jobs = 0;             ///< 0: one per core
    bool rateGiven = false;   ///< --rate was given (acm picks its format by it)
    bool folderGiven = false; ///< --export was given (perhaps with an empty folder)
    QString firstOtherOption; ///< the first export option other than --export that was given
};

/// Reads one export option at args[i] (and its value, moving i on). False when args[i] is no
/// export option; `error` is set for a bad value.
bool parseExportOption(const QStringList& args, int& i, ExportOptions& options, QString& error);
/// Checks the options together once all are read; an error text, or empty.
QString checkExportOptions(const ExportOptions& options);
/// The usage lines of the export options.
const char* exportUsage();

/// Exports the listed tracks as the windows do: titles from the titles file, one file per
/// checked row, each file of a format that holds tags tagged (title, the tag options, its
/// track number from --first-track, ReplayGain with --replaygain) before it takes its name,
/// and the Artist/Album folders with --folders. A file of a track's name is kept (the track
/// fails) unless --overwrite. Prints every written file's path on standard output in row order
/// and every failure, with its track, file and cause, on standard error; the play list (and
/// with --cue-for-files the cue sheet of the files) goes beside the files and is not printed.
/// SIGINT and SIGTERM stop the run at once: the files being written are abandoned, nothing is
/// left under their names. Answers the exit code: 0; 2 for a titles file or folder that cannot
/// be used; 4 when any row failed (or the play list or cue sheet could not be written, or the
/// loudness could not be measured); 130 or 143 when interrupted.
int runExport(const ExportOptions& options, SharedState& state, TrackTable& table,
              ActiveSoundEditor& engine);

} // namespace wavelot
