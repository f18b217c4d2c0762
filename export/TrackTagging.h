#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace wavelot {

class ActiveSoundEditor;
class Shell;
class TagEditor;
struct SharedState;

/// The tag fields of the MP3 dialog.
struct TagFields {
    QString year;
    QString artist;
    QString album;
    QString genre;
    QString picturePath; ///< empty for no picture
};

/// The frames written into every tagged file, in this order: TYER, TPE1, TIT2 (the title),
/// TALB, TCON, then the picture described "My Picture" when there is one; then the tag is
/// stored (WriteTags 2, 0). Steps that fail are skipped.
void writeTrackTags(TagEditor& tags, const TagFields& fields, const QString& title);

/// The title a track file is tagged with: its file name without the extension.
QString tagTitleForFile(const QString& path);

struct TaggingResult {
    int tagged = 0;
    /// The pass stopped at a file that could not be loaded (the message has been shown).
    bool stoppedOnLoadFailure = false;
};

/// The tagging pass over the MP3 files this run wrote (only those: other files of the folder
/// keep their tags). For each file, in order: ExportedFilePath and TagTitle are set,
/// `progress` gets the counter (from 1), and a file whose name ends in lower-case "mp3" is
/// reopened in `tagEngine` and `writeTags` runs; any other file is skipped. A file that cannot
/// be loaded shows "Cannot load file <path> due to error <code>" and ends the pass at once.
/// The engine holds no sound afterwards.
TaggingResult tagWrittenFiles(const QStringList& writtenFiles, ActiveSoundEditor& tagEngine,
                              SharedState& state, Shell& shell,
                              const std::function<void(int counter)>& progress,
                              const std::function<void()>& writeTags);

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
