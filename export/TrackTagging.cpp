/*
 * Turns the tag fields and a row's title into the tags of a track file, and offers to sort a run's
 * files into artist and album folders. For MP3, renderTrackTag starts a new tag, has
 * writeTrackTags set the frames and renders the bytes; for other formats trackTagsFor fills a
 * TrackTags value instead. Both paths strip control characters with tagText and refuse a picture
 * in the same words. The folder step works on files already written, and asks through the Shell
 * before it makes or moves anything.
 */
#include "TrackTagging.h"

#include "ErrorCodes.h"
#include "FileTagWriter.h"
#include "PictureCheck.h"
#include "Shell.h"
#include "TagEditor.h"
#include "TrackFileNamer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace wavelot {

namespace {
const QString MessageTitle = QStringLiteral("Wavelot");
}

// Sets frames but removes none: without a track number or ReplayGain values, frames already in the
// editor would stay. So the editor has to hold a new tag when this is called, as renderTrackTag
// sees to.
TagOutcome writeTrackTags(TagEditor& tags, const TagFields& fields, const QString& title) {
    tags.SetTextFrame(QStringLiteral("TYER"), tagText(fields.year));
    tags.SetTextFrame(QStringLiteral("TPE1"), tagText(fields.artist));
    tags.SetTextFrame(QStringLiteral("TIT2"), tagText(title));
    tags.SetTextFrame(QStringLiteral("TALB"), tagText(fields.album));
    tags.SetTextFrame(QStringLiteral("TCON"), tagText(fields.genre));
    if (fields.trackNumber > 0)
        tags.SetTextFrame(
            QStringLiteral("TRCK"),
            fields.trackTotal > 0
                ? QStringLiteral("%1/%2").arg(fields.trackNumber).arg(fields.trackTotal)
                : QString::number(fields.trackNumber));
    // One flag stands for all four values, so the album frames are written whenever the track
    // frames are.
    if (const ReplayGainValues& g = fields.replayGain; g.present) {
        tags.SetUserTextFrame(QStringLiteral("REPLAYGAIN_TRACK_GAIN"),
                              replayGainText(g.trackGainDb));
        tags.SetUserTextFrame(QStringLiteral("REPLAYGAIN_TRACK_PEAK"),
                              replayGainPeakText(g.trackPeak));
        tags.SetUserTextFrame(QStringLiteral("REPLAYGAIN_ALBUM_GAIN"),
                              replayGainText(g.albumGainDb));
        tags.SetUserTextFrame(QStringLiteral("REPLAYGAIN_ALBUM_PEAK"),
                              replayGainPeakText(g.albumPeak));
    }
    // The picture comes last, so on a failure the text frames are already set in the editor. The
    // caller must drop that tag and not render it.
    if (!fields.picturePath.isEmpty()) {
        const int r = tags.AddPicture(fields.picturePath, QStringLiteral("My Picture"), 0);
        if (r != 0)
            return {r, pictureRefusalText(tags.LastPictureProblem())};
    }
    return {};
}

TagOutcome renderTrackTag(TagEditor& tags, const TagFields& fields, const QString& title,
                          QByteArray& bytes) {
    tags.InitTags();
    // A refused picture returns before RenderTags, so `bytes` is left as the caller passed it.
    if (TagOutcome o = writeTrackTags(tags, fields, title); o.error)
        return o;
    if (const int r = tags.RenderTags(2, 0, bytes); r != 0)
        return {r, QStringLiteral("the tag cannot be made")};
    return {};
}

TagOutcome trackTagsFor(const TagFields& fields, const QString& title, TrackTags& tags) {
    // Starts from an empty value, so nothing of an earlier track stays when the caller uses one
    // TrackTags for several.
    tags = TrackTags{};
    tags.title = tagText(title);
    tags.artist = tagText(fields.artist);
    tags.album = tagText(fields.album);
    tags.year = tagText(fields.year);
    tags.genre = tagText(fields.genre);
    tags.trackNumber = std::max(0, fields.trackNumber);
    // A total means nothing without a number: 0 of 8 becomes 0 and 0, while 3 of 8 stays as it is.
    // Negative values count as 0.
    tags.trackTotal = tags.trackNumber > 0 ? std::max(0, fields.trackTotal) : 0;
    tags.replayGain = fields.replayGain;
    if (!fields.picturePath.isEmpty()) {
        const PictureCheck check = checkPictureFile(fields.picturePath, &tags.picture);
        if (!check.usable()) {
            // The check was given this buffer to fill, so it is emptied on a refusal. The text
            // fields keep their values; the caller has to go by the returned error.
            tags.picture.clear();
            const QFileInfo info(fields.picturePath);
            // The code is chosen from the state of the file, the wording from the check. A missing
            // path gives ErrFileNotFound, a folder or an unreadable file ErrFileUnreadable, and a
            // readable file that was refused ErrNotAnImage.
            const int code = !info.exists()                         ? ErrFileNotFound
                             : !info.isFile() || !info.isReadable() ? ErrFileUnreadable
                                                                    : ErrNotAnImage;
            return {code, pictureRefusalText(check.problem)};
        }
        tags.pictureMime = QString::fromLatin1(check.mimeType);
    }
    return {};
}

QString tagTitleForFile(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts at the last dot only, so "Live 1.2.mp3" gives "Live 1.2". A name whose only dot comes
    // first, such as ".mp3", is kept whole, as is a name without a dot.
    return dot > 0 ? name.left(dot) : name;
}

// Finds what the file namer appended by comparing the file's stem with the title. "Intro" saved as
// "Intro (2).mp3" has the stem "Intro (2)"; what follows the five characters of the title is "
// (2)", so the tag reads "Intro (2)".
QString trackTagTitle(const QString& title, const QString& path) {
    const QString stem = tagTitleForFile(path);
    // The name is the title with its control characters as spaces, perhaps cut, then the
    // numbering of a title used before.
    QString spaced = title;
    // Has to replace characters just as TrackFileNamer does, or the comparison with the stem
    // fails. The tag itself drops them: a title of A, tab, B is compared as "A B" but tagged "AB".
    for (QChar& c : spaced)
        if (isControlCharacter(c))
            c = QLatin1Char(' ');
    QString numbering;
    if (stem.startsWith(spaced)) {
        numbering = stem.mid(spaced.size());
    } else {
        // The title was cut to fit the file name, so its length no longer tells where the
        // numbering starts; it is looked for at the end instead. Without a match captured(0) is
        // empty and nothing is added.
        static const QRegularExpression numbered(QStringLiteral(" \\(\\d+\\)$"));
        numbering = numbered.match(stem).captured(0);
    }
    return tagText(title) + numbering;
}

QString pictureRefusalText(const QString& problem) {
    return QStringLiteral("The picture cannot be used: ") + problem;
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
/// Why a folder could not be made, in plain words.
QString missingFolderCause(const QString& artistFolder, const QString& albumFolder) {
    // The artist folder is looked at first because the album folder lies inside it.
    for (const QString& f : {artistFolder, albumFolder}) {
        const QFileInfo info(f);
        if (info.exists() && !info.isDir())
            return QStringLiteral("%1 is a file").arg(info.filePath());
    }
    // The parent of the artist folder is the target folder, where the first mkdir has to write.
    const QFileInfo parent(QFileInfo(artistFolder).absolutePath());
    if (!parent.isWritable())
        return QStringLiteral("permission denied");
    return QStringLiteral("the folder could not be made");
}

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
        // The source could not be deleted, so the new copy goes again; otherwise the track would
        // be in both folders while the caller lists it as left behind.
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
    // The names are joined as they are, so targetFolder has to end with "/": "/music/" with "Band"
    // and "Live" gives "/music/Band/Live/".
    const QString artistFolder = targetFolder + artist;
    result.albumFolder = artistFolder + QLatin1Char('/') + album + QLatin1Char('/');
    // A name that is no single folder name creates nothing (a "/" would reach elsewhere).
    // Failures to create are ignored: the folder may be there already.
    if (!TrackFileNamer::isSingleName(artist)) {
        result.folderProblem =
            QStringLiteral("the artist \"%1\" cannot be a folder name").arg(artist);
    } else if (!TrackFileNamer::isSingleName(album)) {
        result.folderProblem =
            QStringLiteral("the album \"%1\" cannot be a folder name").arg(album);
    } else {
        // mkdir makes one level at a time, so the artist folder has to come first.
        QDir().mkdir(artistFolder);
        QDir().mkdir(result.albumFolder);
        // This test decides, not the results of mkdir, which also returns false for a folder that
        // is already there.
        result.albumFolderReady = QFileInfo(result.albumFolder).isDir();
        if (!result.albumFolderReady)
            result.folderProblem =
                QStringLiteral("the folder %1 cannot be created: %2")
                    .arg(result.albumFolder, missingFolderCause(artistFolder, result.albumFolder));
    }
    // Runs even when the folder is not ready, so that each written file ends up in either `moved`
    // or `left`.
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
