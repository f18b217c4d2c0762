#pragma once

#include "TrackTags.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace wavelot {

class Shell;
class TagEditor;

/// The tag fields of the MP3 dialog.
struct TagFields {
    QString year;
    QString artist;
    QString album;
    QString genre;
    QString picturePath;           ///< empty for no picture
    int trackNumber = 0;           ///< from 1; 0 writes no TRCK
    int trackTotal = 0;            ///< the files of the run; 0 writes the number alone
    ReplayGainValues replayGain{}; ///< TXXX REPLAYGAIN_* frames when present
};

/// How building a track's tag went.
struct TagOutcome {
    int error = 0; ///< 0, or the tag editor's code for a picture that cannot be used
    QString cause; ///< for a failure, why, in plain words
};

/// Sets the frames of a track's tag, in this order: TYER, TPE1, TIT2 (the title), TALB, TCON,
/// each without control characters, TRCK ("3/8") with a track number, the four TXXX
/// REPLAYGAIN_TRACK_GAIN, _TRACK_PEAK, _ALBUM_GAIN and _ALBUM_PEAK frames with ReplayGain
/// values, then the picture described "My Picture" when there is one. A picture that cannot
/// be used fails the tag: a track is never saved without the picture it was to carry.
TagOutcome writeTrackTags(TagEditor& tags, const TagFields& fields, const QString& title);

/// A new tag for one track (InitTags, writeTrackTags), as the bytes that open its MP3 file.
TagOutcome renderTrackTag(TagEditor& tags, const TagFields& fields, const QString& title,
                          QByteArray& bytes);

/// The tags of a track file of a format other than MP3 (ExportRequest::tags): the fields,
/// the title, the track number and ReplayGain values, and the picture's bytes, read and
/// checked here. A picture that cannot be used fails as in writeTrackTags.
TagOutcome trackTagsFor(const TagFields& fields, const QString& title, TrackTags& tags);

/// The title a track file is tagged with: its file name without the extension.
QString tagTitleForFile(const QString& path);

/// The title of the tag of a track whose row is titled `title` and whose file is `path`: the
/// whole title (a name too long for the file system is cut, the tag keeps it all) with the
/// numbering its file name got (" (2)"), without control characters.
QString trackTagTitle(const QString& title, const QString& path);

/// The message that refuses a picture.
QString pictureRefusalText(const QString& problem);

/// The folder step's question, exactly as asked.
QString folderQuestionText();
const QString& folderQuestionTitle();
QString missingArtistText();
QString missingAlbumText();

struct FolderStepResult {
    enum Outcome { Declined, MissingArtist, MissingAlbum, Done };
    Outcome outcome = Declined;
    QString albumFolder;           ///< TargetFolder + artist + "/" + album + "/"
    bool albumFolderReady = false; ///< the album folder exists (created now or before)
    QString folderProblem;         ///< why the album folder is not there, in plain words
    QStringList moved;             ///< new paths of the moved files
    QStringList left;              ///< files that stayed where they were
};

/// Offers to move this run's files into TargetFolder/Artist/Album/. Asks the question; on Yes
/// needs an artist and an album (else their message). A file is moved only when no file of
/// its name is in the album folder already; an artist or album that cannot be one folder name
/// ("/", ".", "..") creates no folder and every file stays.
FolderStepResult organizeArtistAlbumFolders(const QStringList& writtenFiles,
                                            const QString& targetFolder, const QString& artist,
                                            const QString& album, Shell& shell);

} // namespace wavelot
