#include "TrackTagging.h"

#include "ActiveSoundEditor.h"
#include "SharedState.h"
#include "Shell.h"
#include "TagEditor.h"
#include "TrackFileNamer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace wavelot {

namespace {
const QString MessageTitle = QStringLiteral("Wavelot");
}

void writeTrackTags(TagEditor& tags, const TagFields& fields, const QString& title) {
    tags.SetTextFrame(QStringLiteral("TYER"), fields.year);
    tags.SetTextFrame(QStringLiteral("TPE1"), fields.artist);
    tags.SetTextFrame(QStringLiteral("TIT2"), title);
    tags.SetTextFrame(QStringLiteral("TALB"), fields.album);
    tags.SetTextFrame(QStringLiteral("TCON"), fields.genre);
    if (!fields.picturePath.isEmpty())
        tags.AddPicture(fields.picturePath, QStringLiteral("My Picture"), 0);
    tags.WriteTags(2, 0);
}

QString tagTitleForFile(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

TaggingResult tagWrittenFiles(const QStringList& writtenFiles, ActiveSoundEditor& tagEngine,
                              SharedState& state, Shell& shell,
                              const std::function<void(int)>& progress,
                              const std::function<void()>& writeTags) {
    TaggingResult result;
    int counter = 1;
    for (const QString& path : writtenFiles) {
        state.ExportedFilePath = path;
        state.TagTitle = tagTitleForFile(path);
        if (progress)
            progress(counter);
        ++counter;
        tagEngine.ClearSound();
        tagEngine.SetLoadMode(0);
        if (!path.endsWith(QLatin1String("mp3"), Qt::CaseSensitive))
            continue;
        if (tagEngine.LoadFromFile(path) != 0) {
            shell.showMessage(QStringLiteral("Cannot load file ") + path +
                                  QStringLiteral(" due to error ") +
                                  QString::number(tagEngine.LastErrorCode()),
                              MessageTitle);
            result.stoppedOnLoadFailure = true;
            return result;
        }
        tagEngine.tagEditor().InitTags();
        writeTags();
        ++result.tagged;
    }
    tagEngine.ClearSound();
    return result;
}

QString folderQuestionText() {
    return QStringLiteral(
        "Would you like to optimize your saved tracks folders for an MP3 Player or iTunes?\n"
        "\n"
        "This will create a folder named after the 'Artist' then a sub-folder named after the "
        "'Album'.\n"
        "\n"
        "Your tracks will automatically be moved to this sub-folder.  ");
}

const QString& folderQuestionTitle() {
    static const QString t = QStringLiteral("An Option...");
    return t;
}

QString missingArtistText() {
    return QStringLiteral(
        "ERROR: this function requires the the 'Artist' name was added to the ID Tags!");
}

QString missingAlbumText() {
    return QStringLiteral(
        "ERROR: this function requires the the 'Album' name was added to the ID Tags!");
}

namespace {
/// Moves one file without ever replacing one: a rename where possible, else a copy whose
/// source is deleted only when the copy is complete.
bool moveWithoutReplacing(const QString& from, const QString& to) {
    if (QFileInfo::exists(to))
        return false;
    if (QFile::rename(from, to)) // refuses to replace an existing file
        return true;
    if (!QFile::copy(from, to))
        return false;
    if (!QFile::remove(from)) {
        QFile::remove(to);
        return false;
    }
    return true;
}
} // namespace

FolderStepResult organizeArtistAlbumFolders(const QStringList& writtenFiles,
                                            const QString& targetFolder, const QString& artist,
                                            const QString& album, Shell& shell) {
    FolderStepResult result;
    if (!shell.askYesNo(folderQuestionText(), folderQuestionTitle()))
        return result;
    if (artist.isEmpty()) {
        shell.showMessage(missingArtistText(), MessageTitle);
        result.outcome = FolderStepResult::MissingArtist;
        return result;
    }
    if (album.isEmpty()) {
        shell.showMessage(missingAlbumText(), MessageTitle);
        result.outcome = FolderStepResult::MissingAlbum;
        return result;
    }
    result.outcome = FolderStepResult::Done;
    const QString artistFolder = targetFolder + artist;
    result.albumFolder = artistFolder + QLatin1Char('/') + album + QLatin1Char('/');
    // A name that is no single folder name creates nothing (a "/" would reach elsewhere).
    // Failures to create are ignored: the folder may be there already.
    if (TrackFileNamer::isSingleName(artist) && TrackFileNamer::isSingleName(album)) {
        QDir().mkdir(artistFolder);
        QDir().mkdir(result.albumFolder);
        result.albumFolderReady = QFileInfo(result.albumFolder).isDir();
    }
    for (const QString& from : writtenFiles) {
        const QString to = result.albumFolder + QFileInfo(from).fileName();
        if (result.albumFolderReady && moveWithoutReplacing(from, to))
            result.moved << to;
        else
            result.left << from;
    }
    return result;
}

} // namespace wavelot
