#include "ExportCommand.h"

#include "ActiveSoundEditor.h"
#include "EncoderChoice.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportRun.h"
#include "LoadedSound.h"
#include "SharedState.h"
#include "Shell.h"
#include "TrackNames.h"
#include "TrackTable.h"
#include "TrackTagging.h"
#include "export/Exporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace wavelot {

namespace {

constexpr int ExitRowFailed = 4;

struct FormatName {
    const char* name;
    int code;
};
constexpr FormatName FormatNames[] = {
    {"wav", FormatWav}, {"mp3", FormatMp3}, {"wma", FormatWma},   {"ogg", FormatOggVorbis},
    {"aac", FormatAac}, {"acm", FormatAcm}, {"aiff", FormatAiff}, {"au", FormatAu},
};

int formatCodeFor(const QString& name) {
    for (const FormatName& f : FormatNames)
        if (name == QLatin1String(f.name))
            return f.code;
    return 0;
}

void printLine(FILE* to, const QString& text) {
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
    std::fflush(to);
}

/// Messages go to standard error; the folder question is answered by --folders.
class CommandLineShell : public Shell {
public:
    explicit CommandLineShell(bool folders) : m_folders(folders) {}
    void showMessage(const QString& text, const QString&) override {
        printLine(stderr, QStringLiteral("wavelot-split: ") + text);
    }
    bool askYesNo(const QString&, const QString&) override { return m_folders; }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&) override { return {}; }
    QString clipboardText() override { return {}; }
    void setClipboardText(const QString&) override {}
    bool startProgram(const QString&) override { return false; }
    bool openWebPage(const QString&) override { return false; }

private:
    bool m_folders;
};

/// One title per line (UTF-8), taken as pasted names are: row k gets line k trimmed, a blank
/// line gives an empty title, rows beyond the last line keep theirs. The file's last line
/// break ends its last line and starts none.
bool applyTitles(const QString& path, TrackTable& table) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    else if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    applyTrackNames(text, table);
    return true;
}

/// A JPEG, PNG, GIF or BMP file, by its first bytes (what a tag's picture may hold).
bool looksLikePicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    return head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG\r\n\x1A\n") ||
           head.startsWith("GIF87a") || head.startsWith("GIF89a") || head.startsWith("BM");
}

QString failureLine(int row, const QString& path, int error) {
    return QStringLiteral("wavelot-split: track %1%2: error %3 (%4)")
        .arg(row)
        .arg(path.isEmpty() ? QString() : QStringLiteral(" (") + path + QLatin1Char(')'))
        .arg(error)
        .arg(errorMeaning(error));
}

/// Writes the planned files on `jobs` threads at once through the plain exporter.
std::vector<ExportRowResult> writeInParallel(const std::vector<PlannedTrack>& plan,
                                             const ExportRunInputs& in,
                                             const EncoderConfig& encoder, const LoadedSound& sound,
                                             int jobs) {
    std::vector<ExportRowResult> results(plan.size());
    std::atomic<std::size_t> next{0};
    const std::atomic<bool> cancel{false};
    auto work = [&] {
        for (std::size_t i = next++; i < plan.size(); i = next++) {
            const PlannedTrack& t = plan[i];
            results[i] = {t.row, t.path, t.error};
            if (t.error)
                continue;
            ExportRequest request;
            request.sampleRate = in.frequency;
            request.channels = in.channels;
            request.startMs = t.startMs;
            request.endMs = t.endMs;
            request.path = t.path;
            request.encoder = encoder;
            results[i].error = exportRange(sound, request, {}, cancel).error;
        }
    };
    std::vector<std::thread> threads;
    const int n = std::max(1, std::min<int>(jobs, int(plan.size())));
    for (int j = 1; j < n; ++j)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return results;
}

} // namespace

bool parseExportOption(const QStringList& args, int& i, ExportOptions& o, QString& error) {
    const QString& a = args[i];
    auto value = [&](QString& out) {
        if (i + 1 >= args.size())
            return false;
        out = args[++i];
        return true;
    };
    auto number = [&](int& out, const QString& what) {
        QString v;
        bool ok = false;
        if (value(v))
            out = v.toInt(&ok);
        if (!ok || out <= 0)
            error = a + QStringLiteral(" needs ") + what;
    };
    auto text = [&](QString& out) {
        if (!value(out))
            error = a + QStringLiteral(" needs a value");
    };
    if (a == QLatin1String("--export")) {
        text(o.folder);
    } else if (a == QLatin1String("--as")) {
        text(o.format);
        if (error.isEmpty() && formatCodeFor(o.format) == 0)
            error = QStringLiteral("--as needs one of wav, mp3, wma, ogg, aac, acm, aiff, au");
    } else if (a == QLatin1String("--rate")) {
        number(o.rate, QStringLiteral("48000, 44100, 22050 or 11025"));
        if (error.isEmpty() && o.rate != 48000 && o.rate != 44100 && o.rate != 22050 &&
            o.rate != 11025)
            error = QStringLiteral("--rate needs 48000, 44100, 22050 or 11025");
    } else if (a == QLatin1String("--mono")) {
        o.channels = 1;
    } else if (a == QLatin1String("--bits")) {
        number(o.bits, QStringLiteral("8, 16 or 32"));
        if (error.isEmpty() && o.bits != 8 && o.bits != 16 && o.bits != 32)
            error = QStringLiteral("--bits needs 8, 16 or 32");
    } else if (a == QLatin1String("--bitrate")) {
        number(o.bitrate, QStringLiteral("a bitrate in bit/s"));
    } else if (a == QLatin1String("--titles")) {
        text(o.titlesFile);
    } else if (a == QLatin1String("--artist")) {
        text(o.artist);
    } else if (a == QLatin1String("--album")) {
        text(o.album);
    } else if (a == QLatin1String("--year")) {
        text(o.year);
        if (error.isEmpty() && o.year.size() > 4)
            error = QStringLiteral("--year takes at most 4 characters");
    } else if (a == QLatin1String("--genre")) {
        text(o.genre);
    } else if (a == QLatin1String("--picture")) {
        text(o.picture);
    } else if (a == QLatin1String("--no-tags")) {
        o.tags = false;
    } else if (a == QLatin1String("--folders")) {
        o.folders = true;
    } else if (a == QLatin1String("--jobs")) {
        number(o.jobs, QStringLiteral("a number of tracks written at once"));
    } else {
        return false;
    }
    return true;
}

QString checkExportOptions(const ExportOptions& o) {
    if (o.folder.isEmpty())
        return {};
    if (o.artist.size() > 250 || o.album.size() > 250 || o.genre.size() > 250)
        return QStringLiteral("--artist, --album and --genre take at most 250 characters");
    if (!o.picture.isEmpty() && !looksLikePicture(o.picture))
        return QStringLiteral("--picture: ") + o.picture +
               QStringLiteral(" is no picture that can be embedded");
    if (o.folders && (o.artist.isEmpty() || o.album.isEmpty()))
        return QStringLiteral("--folders needs --artist and --album");
    if (!o.titlesFile.isEmpty() && !QFileInfo(o.titlesFile).isReadable())
        return QStringLiteral("--titles: cannot read ") + o.titlesFile;
    return {};
}

const char* exportUsage() {
    return "\n"
           "Export (the checked tracks as files, as the WAV and MP3 dialogs write them):\n"
           "  --export DIR     write one file per track into DIR and print each path\n"
           "  --as FORMAT      wav (default), mp3, wma, ogg, aac (.m4a), acm (compressed\n"
           "                   WAV, the first codec and format), aiff or au\n"
           "  --rate HZ        48000, 44100 (default), 22050 or 11025; wma is stereo at\n"
           "                   22050 Hz or more (11025 becomes 44100)\n"
           "  --mono           one channel instead of two\n"
           "  --bits N         8, 16 (default) or 32 bits per sample (wav, aiff, au)\n"
           "  --bitrate BPS    MP3 bitrate in bit/s (default 128000)\n"
           "  --titles FILE    track titles, one per line (UTF-8), top to bottom\n"
           "  --artist A  --album B  --year Y  --genre G  --picture FILE\n"
           "                   ID3 tags of the MP3 files (year at most 4 characters)\n"
           "  --no-tags        write no ID3 tags\n"
           "  --folders        move the MP3 files into DIR/ARTIST/ALBUM/\n"
           "  --jobs N         write N tracks at once (default: one per core)\n"
           "Exit status 4 when a track could not be written (each failure on stderr).\n";
}

int runExport(const ExportOptions& o, SharedState& state, TrackTable& table,
              ActiveSoundEditor& engine) {
    int exitCode = 0;
    if (!o.titlesFile.isEmpty() && !applyTitles(o.titlesFile, table)) {
        printLine(stderr, QStringLiteral("wavelot-split: cannot read ") + o.titlesFile);
        return 2;
    }
    state.TargetFolder = o.folder.endsWith(QLatin1Char('/')) ? o.folder : o.folder + '/';

    // The dialogs' choices, with the format rule of WMA.
    EncoderChoice choice;
    choice.formatCode = formatCodeFor(o.format);
    choice.frequency = o.rate;
    choice.channels = o.channels;
    choice.bits = o.bits;
    const bool mp3Run = choice.formatCode == FormatMp3;
    choice.mp3Run = mp3Run;
    choice.mp3BitrateBps = o.bitrate;
    if (choice.formatCode == FormatWma) {
        if (choice.frequency == 11025)
            choice.frequency = 44100;
        choice.channels = 2;
        choice.bits = 16;
    }
    engine.SetEngineOption(1);
    const ExportShape shape = applyEncoderSettings(engine.encoderSettings(), choice);

    ExportRunInputs in;
    in.extension = extensionForFormat(choice.formatCode);
    in.frequency = shape.frequency;
    in.channels = shape.channels;
    in.mp3Run = mp3Run;
    in.durationMs = engine.DurationMs();
    in.protectedFiles << state.SoundFilePath;

    const auto sound = engine.loadedSound();
    // By default one job per processor the process may use (taskset, a container's share).
    const int jobs = o.jobs > 0 ? o.jobs : std::max(1, QThread::idealThreadCount());
    std::vector<ExportRowResult> rows;
    QStringList written;
    if (jobs == 1 || !sound) {
        ExportRunHooks hooks;
        hooks.exportRange = [&engine](int f, int c, int s, int e, const QString& path) {
            return engine.ExportRange(f, c, 0, s, e, path);
        };
        hooks.yieldToEvents = [] {
            QCoreApplication::processEvents();
            return true;
        };
        const ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
        rows = r.rows;
        written = r.writtenFiles;
    } else {
        rows = writeInParallel(planCheckedTracks(state, table, in), in,
                               engine.encoderSettings().config(), *sound, jobs);
        for (const ExportRowResult& r : rows)
            if (r.error == 0)
                written << r.path;
    }
    for (const ExportRowResult& r : rows) {
        if (r.error) {
            printLine(stderr, failureLine(r.row, r.path, r.error));
            exitCode = ExitRowFailed;
        }
    }

    CommandLineShell shell(o.folders);
    QStringList finalPaths = written;
    if (mp3Run && o.tags) {
        ActiveSoundEditor tagEngine;
        tagEngine.SetTagOnlyMode(true);
        tagEngine.SetEngineOption(1);
        const TagFields fields{o.year, o.artist, o.album, o.genre, o.picture};
        state.TagPicturePath = o.picture;
        const TaggingResult tagged = tagWrittenFiles(written, tagEngine, state, shell, {}, [&] {
            writeTrackTags(tagEngine.tagEditor(), fields, state.TagTitle);
        });
        if (tagged.stoppedOnLoadFailure) {
            exitCode = ExitRowFailed;
        } else {
            const FolderStepResult moved =
                organizeArtistAlbumFolders(written, state.TargetFolder, o.artist, o.album, shell);
            if (moved.outcome == FolderStepResult::Done) {
                if (!moved.albumFolderReady)
                    printLine(stderr, QStringLiteral("wavelot-split: cannot create the folder ") +
                                          moved.albumFolder +
                                          QStringLiteral("; the files stay in ") +
                                          state.TargetFolder);
                for (QString& p : finalPaths) {
                    const QString to = moved.albumFolder + QFileInfo(p).fileName();
                    if (moved.moved.contains(to))
                        p = to;
                    else if (moved.albumFolderReady)
                        printLine(stderr, QStringLiteral("wavelot-split: not moved, a file of "
                                                         "that name is in the album folder: ") +
                                              p);
                }
            }
        }
    }
    for (const QString& p : finalPaths)
        printLine(stdout, p);
    return exitCode;
}

} // namespace wavelot
