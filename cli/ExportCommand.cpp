#include "ExportCommand.h"

#include "ActiveSoundEditor.h"
#include "EncoderChoice.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportRun.h"
#include "LoadedSound.h"
#include "SharedState.h"
#include "Shell.h"
#include "TagEditor.h"
#include "TrackNames.h"
#include "TrackTable.h"
#include "TrackTagging.h"
#include "export/AcmCodecs.h"
#include "export/Exporter.h"
#include "export/Mp3Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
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
    {"wav", FormatWav},   {"mp3", FormatMp3},   {"wma", FormatWma},   {"ogg", FormatOggVorbis},
    {"aac", FormatAac},   {"acm", FormatAcm},   {"aiff", FormatAiff}, {"au", FormatAu},
    {"flac", FormatFlac}, {"opus", FormatOpus},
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
    int askChoice(const QString&, const QString&, const QStringList&) override { return -1; }
    QString clipboardText() override { return {}; }
    void setClipboardText(const QString&) override {}
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool openWebPage(const QString&) override { return false; }

protected:
    QString openFileDialog(const QString&, const QString&, const QString&) override { return {}; }
    QString folderDialog(const QString&, const QString&) override { return {}; }

private:
    bool m_folders;
};

/// The lines of a titles file (UTF-8), without their line breaks; the file's last line break
/// ends its last line and starts none. A file that is not UTF-8 is refused: `error` names
/// the first line that is not.
bool readTitleLines(const QString& path, QStringList& lines, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("--titles: cannot read ") + path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> rawLines = bytes.split('\n');
    lines.clear();
    for (qsizetype n = 0; n < rawLines.size(); ++n) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString line = utf8.decode(rawLines[n]);
        if (utf8.hasError()) {
            error = QStringLiteral("--titles: %1 is not UTF-8 at line %2").arg(path).arg(n + 1);
            return false;
        }
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines << line;
    }
    if (bytes.endsWith('\n'))
        lines.removeLast();
    return true;
}

/// Row k takes line k, trimmed as pasted names are; a blank line keeps row k's own name, as
/// do rows beyond the last line.
void applyTitles(const QStringList& lines, TrackTable& table) {
    for (int k = 1; k <= table.count() && k <= lines.size(); ++k) {
        const QString title = TrimToPrintable(lines[k - 1]);
        if (!title.isEmpty())
            table.setTitle(k, title);
    }
}

/// The stop asked for by SIGINT or SIGTERM while tracks are written: the exporters poll it.
std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void stopOnSignal(int signal) {
    g_signal.store(signal);
    g_stop.store(true);
}

/// SIGINT and SIGTERM stop the export as Escape does, for as long as this lives.
class StopOnSignals {
public:
    StopOnSignals() {
        g_stop = false;
        g_signal = 0;
        struct sigaction action {};
        action.sa_handler = stopOnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~StopOnSignals() {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

/// Writes the planned files on `jobs` threads at once through the plain exporter, each MP3
/// file with its tag. A stop abandons the files being written and starts no other.
std::vector<ExportRowResult> writeTracks(const std::vector<PlannedTrack>& plan,
                                         const ExportRunInputs& in, const EncoderConfig& encoder,
                                         const LoadedSound& sound, const TagFields* tags,
                                         bool overwrite, int jobs) {
    std::vector<ExportRowResult> results(plan.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < plan.size(); i = next++) {
            const PlannedTrack& t = plan[i];
            ExportRowResult& r = results[i];
            r = {t.row, t.title, t.path, t.error, t.cause, false};
            if (t.error)
                continue;
            if (g_stop.load()) {
                r.error = ErrCancelled;
                continue;
            }
            ExportRequest request;
            request.sampleRate = in.frequency;
            request.channels = in.channels;
            request.startMs = t.startMs;
            request.endMs = t.endMs;
            request.path = t.path;
            request.encoder = encoder;
            request.replaceExisting = overwrite;
            if (tags) {
                TagEditor editor;
                const TagOutcome o = renderTrackTag(editor, *tags, trackTagTitle(t.title, t.path),
                                                    request.leadingBytes);
                if (o.error) {
                    r.error = o.error;
                    r.cause = o.cause;
                    continue;
                }
            }
            const ExportOutcome o = exportRange(sound, request, {}, g_stop);
            r.error = o.error;
            r.cause = o.message;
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

/// The compressed-WAV format of the first codec that has the rate and channels asked for
/// (`--rate`, `--mono`); format 0 when neither was asked for.
AcmFormatChoice acmFormatFor(const ExportOptions& o) {
    if (!o.rateGiven && o.channels != 1)
        return {0, {}};
    return chooseAcmFormat(0, o.rateGiven ? o.rate : 0, o.channels == 1 ? 1 : 0);
}

/// The formats whose files carry the dialogs' tags.
bool holdsTags(int formatCode) {
    return formatCode == FormatMp3;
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
        o.folderGiven = true;
        if (error.isEmpty() && o.folder.isEmpty())
            error = QStringLiteral("--export needs a folder (an empty one was given)");
        return true;
    }
    if (o.firstOtherOption.isEmpty() && a.startsWith(QLatin1String("--")))
        o.firstOtherOption = a;
    if (a == QLatin1String("--flac-level")) {
        QString v;
        bool ok = false;
        if (value(v))
            o.flacLevel = v.toInt(&ok);
        if (!ok || o.flacLevel < 0 || o.flacLevel > 8)
            error = QStringLiteral("--flac-level needs a compression level from 0 to 8");
    } else if (a == QLatin1String("--overwrite")) {
        o.overwrite = true;
    } else if (a == QLatin1String("--as")) {
        text(o.format);
        if (error.isEmpty() && formatCodeFor(o.format) == 0)
            error = QStringLiteral(
                "--as needs one of wav, mp3, wma, ogg, aac, acm, aiff, au, flac, opus");
    } else if (a == QLatin1String("--rate")) {
        o.rateGiven = true;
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
        if (o.firstOtherOption == a)
            o.firstOtherOption.clear();
        return false;
    }
    return true;
}

QString checkExportOptions(const ExportOptions& o) {
    if (!o.folderGiven) {
        if (!o.firstOtherOption.isEmpty())
            return o.firstOtherOption +
                   QStringLiteral(" is an export option: it needs --export DIR");
        return {};
    }
    if (o.artist.size() > 250 || o.album.size() > 250 || o.genre.size() > 250)
        return QStringLiteral("--artist, --album and --genre take at most 250 characters");
    if (!o.picture.isEmpty()) {
        if (const QString problem = TagEditor::PictureProblem(o.picture); !problem.isEmpty())
            return QStringLiteral("--picture: ") + pictureRefusalText(problem);
    }
    if (o.folders && (o.artist.isEmpty() || o.album.isEmpty()))
        return QStringLiteral("--folders needs --artist and --album");
    if (formatCodeFor(o.format) == FormatAcm) {
        if (const AcmFormatChoice acm = acmFormatFor(o); acm.format < 0)
            return QStringLiteral("--as acm: ") + QString::fromStdString(acm.message);
    }
    if (!o.titlesFile.isEmpty()) {
        QStringList lines;
        QString error;
        if (!readTitleLines(o.titlesFile, lines, error))
            return error;
    }
    return {};
}

const char* exportUsage() {
    return "\n"
           "Export (the checked tracks as files, as the WAV and MP3 dialogs write them):\n"
           "  --export DIR     write one file per track into DIR (made when missing) and\n"
           "                   print each path\n"
           "  --as FORMAT      wav (default), mp3, wma, ogg, aac (.m4a), acm (compressed\n"
           "                   WAV: the first codec, in its first format or the one of\n"
           "                   --rate and --mono), aiff, au, flac (16 bits, 24 with\n"
           "                   --bits 32) or opus (48000 Hz)\n"
           "  --flac-level N   FLAC compression level, 0 (fastest) to 8 (smallest);\n"
           "                   default 5\n"
           "  --rate HZ        48000, 44100 (default), 22050 or 11025; wma is stereo at\n"
           "                   22050 Hz or more (11025 becomes 44100); flac keeps the\n"
           "                   recording's own rate unless --rate is given\n"
           "  --mono           one channel instead of two\n"
           "  --bits N         8, 16 (default) or 32 bits per sample (wav, aiff, au;\n"
           "                   flac: 16, or 24 for 32)\n"
           "  --bitrate BPS    MP3 and Opus bitrate in bit/s (default 128000)\n"
           "  --titles FILE    track titles, one per line (UTF-8), top to bottom; a blank\n"
           "                   line keeps that track's own name\n"
           "  --artist A  --album B  --year Y  --genre G  --picture FILE\n"
           "                   ID3 tags of the MP3 files (year at most 4 characters; the\n"
           "                   picture a JPEG, PNG, GIF or BMP image)\n"
           "  --no-tags        write no ID3 tags\n"
           "  --folders        move the MP3 files into DIR/ARTIST/ALBUM/\n"
           "  --overwrite      replace files of the tracks' names (kept by default: the\n"
           "                   track fails)\n"
           "  --jobs N         write N tracks at once (default: one per core)\n"
           "Exit status 4 when a track could not be written (each failure on stderr), 130\n"
           "or 143 when stopped by SIGINT or SIGTERM (nothing half-written is left).\n";
}

namespace {

void note(const QString& text) {
    printLine(stderr, QStringLiteral("wavelot-split: ") + text);
}

/// What the options change or leave out, said before the run: a bitrate the rate cannot carry
/// and tags for a format that holds none.
void noteAdjustments(const ExportOptions& o, const EncoderChoice& choice) {
    if (choice.formatCode == FormatMp3) {
        const int written = mp3RateFor(choice.frequency, o.bitrate);
        if (written != 0 && written != choice.frequency)
            note(QStringLiteral("%1 kbit/s cannot be carried at %2 Hz: the files are written at "
                                "%3 Hz")
                     .arg(o.bitrate / 1000)
                     .arg(choice.frequency)
                     .arg(written));
    }
    const bool tagsGiven = !o.artist.isEmpty() || !o.album.isEmpty() || !o.year.isEmpty() ||
                           !o.genre.isEmpty() || !o.picture.isEmpty();
    if (tagsGiven && o.tags && !holdsTags(choice.formatCode))
        note(QStringLiteral("%1 files hold no tags here: --artist, --album, --year, --genre and "
                            "--picture are not written")
                 .arg(o.format));
    if (choice.formatCode == FormatWma && (o.rate != choice.frequency || o.channels != 2))
        note(QStringLiteral("wma is written in stereo at %1 Hz").arg(choice.frequency));
    if (choice.formatCode == FormatOpus && o.rateGiven && o.rate != 48000)
        note(QStringLiteral("opus is written at 48000 Hz"));
}

} // namespace

int runExport(const ExportOptions& o, SharedState& state, TrackTable& table,
              ActiveSoundEditor& engine) {
    int exitCode = 0;
    if (!o.titlesFile.isEmpty()) {
        QStringList lines;
        QString error;
        if (!readTitleLines(o.titlesFile, lines, error)) {
            note(error);
            return 2;
        }
        applyTitles(lines, table);
    }
    // A folder that is not there yet is made, with its parents.
    if (!QDir().mkpath(o.folder) || !QFileInfo(o.folder).isDir()) {
        note(QStringLiteral("cannot make the folder %1").arg(o.folder));
        return ExitRowFailed;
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
    choice.bitrateBps = o.bitrate;
    choice.flacLevel = o.flacLevel;
    // FLAC keeps the recording's own rate (0) unless a rate was asked for.
    if (choice.formatCode == FormatFlac && !o.rateGiven)
        choice.frequency = 0;
    if (choice.formatCode == FormatWma) {
        if (choice.frequency == 11025)
            choice.frequency = 44100;
        choice.channels = 2;
        choice.bits = 16;
    }
    if (choice.formatCode == FormatAcm)
        choice.acmCodecFormat = int16_t(acmFormatFor(o).format);
    noteAdjustments(o, choice);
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
    if (!sound) {
        note(errorReason(ErrNoSound));
        return ExitRowFailed;
    }
    const TagFields fields{o.year, o.artist, o.album, o.genre, o.picture};
    state.TagPicturePath = o.picture;
    const bool tagged = mp3Run && o.tags;
    // By default one job per processor the process may use (taskset, a container's share).
    const int jobs = o.jobs > 0 ? o.jobs : std::max(1, QThread::idealThreadCount());
    std::vector<ExportRowResult> rows;
    int stoppedBy = 0;
    {
        const StopOnSignals stopOnSignals;
        rows =
            writeTracks(planCheckedTracks(state, table, in), in, engine.encoderSettings().config(),
                        *sound, tagged ? &fields : nullptr, o.overwrite, jobs);
        stoppedBy = g_signal.load();
    }
    QStringList written;
    for (const ExportRowResult& r : rows) {
        if (r.error == 0) {
            written << r.path;
        } else if (r.error != ErrCancelled || !stoppedBy) {
            ExportRowResult shown = r;
            if (r.error == ErrFileExists)
                shown.cause += QStringLiteral(" (--overwrite replaces it)");
            note(failedTrackLine(shown));
            exitCode = ExitRowFailed;
        }
    }
    if (stoppedBy) {
        for (const QString& p : written)
            printLine(stdout, p);
        note(QStringLiteral("stopped by %1: the tracks being written were abandoned, %2 of %3 "
                            "were saved")
                 .arg(stoppedBy == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"))
                 .arg(written.size())
                 .arg(rows.size()));
        return 128 + stoppedBy;
    }

    CommandLineShell shell(o.folders);
    QStringList finalPaths = written;
    if (tagged) {
        const FolderStepResult moved =
            organizeArtistAlbumFolders(written, state.TargetFolder, o.artist, o.album, shell);
        if (moved.outcome == FolderStepResult::Done) {
            if (!moved.albumFolderReady) {
                note(QStringLiteral("cannot make the album folder: %1; the files stay in %2")
                         .arg(moved.folderProblem, state.TargetFolder));
                exitCode = ExitRowFailed;
            }
            for (QString& p : finalPaths) {
                const QString to = moved.albumFolder + QFileInfo(p).fileName();
                if (moved.moved.contains(to))
                    p = to;
                else if (moved.albumFolderReady)
                    note(QStringLiteral("not moved, a file of that name is in the album "
                                        "folder: ") +
                         p);
            }
        }
    }
    for (const QString& p : finalPaths)
        printLine(stdout, p);
    return exitCode;
}

} // namespace wavelot
