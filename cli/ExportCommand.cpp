/*
 * Turns export options of the command line into one run that writes the checked tracks as files.
 * parseExportOption fills ExportOptions argument by argument, checkExportOptions refuses what
 * cannot work, and runExport plans the tracks, measures loudness when asked, writes on several
 * threads, sees to the album folders and writes the lists. The check has to come before the run,
 * which relies on it. Results of single tracks are gathered as rows and reported once the threads
 * are done. SIGINT and SIGTERM reach the writing threads through global atomics.
 */
#include "ExportCommand.h"

#include "ActiveSoundEditor.h"
#include "EncoderChoice.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportRun.h"
#include "LoadedSound.h"
#include "Loudness.h"
#include "SharedState.h"
#include "Shell.h"
#include "TagEditor.h"
#include "TrackNames.h"
#include "TrackTable.h"
#include "TrackTagging.h"
#include "TrackTags.h"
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

// Not for rows alone: runExport also returns it when the folder cannot be made, there is no sound
// or the loudness cannot be measured. exportUsage names the same number in its text.
constexpr int ExitRowFailed = 4;

struct FormatName {
    const char* name;
    int code;
};
// Names are compared exactly, so "WAV" is not found. formatCodeFor answers 0 for an unknown name,
// hence no entry may have the code 0. A new format also has to be named in the --as message and in
// exportUsage.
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
    // Text and line break go out together and are flushed at once, so a program reading from a
    // pipe gets each line when it is printed, not when a buffer fills.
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
    // The answer was settled on the command line, so organizeArtistAlbumFolders can ask through
    // this shell without anybody waiting at a dialog.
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
    // Splitting the bytes before decoding keeps the line number for the error text. It cannot cut
    // a character in two, as the byte of a line break does not occur inside a longer UTF-8
    // sequence.
    const QList<QByteArray> rawLines = bytes.split('\n');
    lines.clear();
    for (qsizetype n = 0; n < rawLines.size(); ++n) {
        // A new stateless decoder for each line makes a sequence cut short at the line's end an
        // error of that very line, instead of a state that waits for more bytes.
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
    // split leaves an empty piece after a final line break: two ended lines give three pieces, and
    // the third is dropped. An empty file has no line break and stays one blank line, which
    // applyTitles passes over.
    if (bytes.endsWith('\n'))
        lines.removeLast();
    return true;
}

/// Row k takes line k, trimmed as pasted names are; a blank line keeps row k's own name, as
/// do rows beyond the last line.
void applyTitles(const QStringList& lines, TrackTable& table) {
    // Rows count from 1 and lines from 0, hence line k - 1 for row k. The loop does not ask
    // whether a row is checked, so an unchecked row uses up its line too. With three rows and the
    // lines "Intro" and "", row 1 becomes Intro and rows 2 and 3 keep their names.
    for (int k = 1; k <= table.count() && k <= lines.size(); ++k) {
        const QString title = TrimToPrintable(lines[k - 1]);
        if (!title.isEmpty())
            table.setTitle(k, title);
    }
}

/// The stop asked for by SIGINT or SIGTERM while tracks are written: the exporters poll it.
std::atomic<bool> g_stop{false};
// The number of the signal that asked for the stop, 0 for none. runExport uses it to tell a stop
// from a failure and to form the exit status.
std::atomic<int> g_signal{0};
// A signal handler may use atomics only if they are lock-free; with a lock inside, it could wait
// for the very thread it has interrupted.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Does no more than two stores, because very little else is allowed in a signal handler. The
// number goes in before the flag, so a thread that sees g_stop set also finds the number in
// g_signal.
extern "C" void stopOnSignal(int signal) {
    g_signal.store(signal);
    g_stop.store(true);
}

/// SIGINT and SIGTERM stop the export as Escape does, for as long as this lives.
class StopOnSignals {
public:
    StopOnSignals() {
        // The flags are global and may still be set from an earlier run. They are cleared before
        // the handlers are in place; clearing them afterwards could lose a signal that has just
        // arrived.
        g_stop = false;
        g_signal = 0;
        struct sigaction action {};
        action.sa_handler = stopOnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    // From here on a signal acts as it did before the constructor. runExport therefore keeps this
    // object in a block that ends before the folder step and the lists.
    ~StopOnSignals() {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

/// The exporter's request for a planned track.
ExportRequest requestFor(const PlannedTrack& t, const ExportRunInputs& in,
                         const EncoderConfig& encoder, bool overwrite) {
    ExportRequest request = exportRequestFor(t, in, encoder);
    // Measuring and writing both get their requests through this function, so the loudness is
    // taken from the same request settings the file is written with.
    request.replaceExisting = overwrite;
    return request;
}

/// Writes the planned files on `jobs` threads at once through the plain exporter, each file
/// of a format that holds tags with its tags (`tags` the run's fields, null for none; the
/// track's number and ReplayGain figures from its plan). A stop abandons the files being
/// written and starts no other.
std::vector<ExportRowResult> writeTracks(const std::vector<PlannedTrack>& plan,
                                         const ExportRunInputs& in, const EncoderConfig& encoder,
                                         const LoadedSound& sound, const TagFields* tags,
                                         bool overwrite, int jobs) {
    // One slot for each planned track, made before the threads start. A thread writes only to the
    // slots whose index it has drawn, so no lock is needed, and the results keep the plan's order
    // whichever track ends first.
    std::vector<ExportRowResult> results(plan.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each index to one thread. With 5 tracks and 2 threads, one
        // may draw 0, 2 and 3 and the other 1 and 4; both end on drawing an index of 5 or more.
        for (std::size_t i = next++; i < plan.size(); i = next++) {
            const PlannedTrack& t = plan[i];
            ExportRowResult& r = results[i];
            // Starts from the plan's own error and cause, so a track that could not be planned is
            // reported as failed without an attempt to write it.
            r = {t.row, t.title, t.path, t.error, t.cause, false};
            if (t.error)
                continue;
            // After a stop the remaining indexes are still drawn, just to mark their rows as
            // cancelled. Left alone, those rows would keep the plan's error of 0 and count as
            // written.
            if (g_stop.load()) {
                r.error = ErrCancelled;
                continue;
            }
            ExportRequest request = requestFor(t, in, encoder, overwrite);
            if (tags) {
                // The threads share `tags`, so each track fills in its number, total and gains on
                // a copy of its own.
                TagFields fields = *tags;
                fields.trackNumber = t.trackNumber;
                fields.trackTotal = t.trackTotal;
                fields.replayGain = t.replayGain;
                const QString title = trackTagTitle(t.title, t.path);
                TagOutcome o;
                // An MP3 tag is rendered in front of the sound, as the request's leading bytes;
                // the other formats get theirs through request.tags. The editor is local to the
                // track, so no two threads use the same one.
                if (encoder.format == FormatMp3) {
                    TagEditor editor;
                    o = renderTrackTag(editor, fields, title, request.leadingBytes);
                } else {
                    o = trackTagsFor(fields, title, request.tags);
                }
                // A tag that cannot be made fails the track before exportRange is called for it.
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
    // At least one worker and no more than there are tracks. The calling thread is one of them, so
    // 8 jobs for 3 tracks start 2 threads. With an empty plan the single worker finds no index and
    // returns.
    const int n = std::max(1, std::min<int>(jobs, int(plan.size())));
    for (int j = 1; j < n; ++j)
        threads.emplace_back(work);
    work();
    // The workers hold references to `results`, `next` and the parameters, so they must have ended
    // before this function returns. Destroying a thread that was not joined would also end the
    // program.
    for (std::thread& t : threads)
        t.join();
    return results;
}

/// The compressed-WAV format of the first codec that has the rate and channels asked for
/// (`--rate`, `--mono`); format 0 when neither was asked for.
AcmFormatChoice acmFormatFor(const ExportOptions& o) {
    // A zero passed on below means "not asked for": --mono alone asks for rate 0 and 1 channel.
    // checkExportOptions and runExport both come here, so the format that was checked is chosen by
    // the same rule as the one used.
    if (!o.rateGiven && o.channels != 1)
        return {0, {}};
    return chooseAcmFormat(0, o.rateGiven ? o.rate : 0, o.channels == 1 ? 1 : 0);
}

/// What a format that holds no tags is called in the note that says so.
QString formatCalled(const QString& name) {
    return name == QLatin1String("acm") ? QStringLiteral("Compressed WAV") : name.toUpper();
}

} // namespace

// True means that the argument is an export option, even if its value is bad, so the caller has to
// look at `error` as well. An option with a value moves `i` on to that value: for "--rate 22050
// --mono" `i` goes from 0 to 1, and a loop that steps by one then reaches --mono. `error` should
// be empty at the call, since several range checks are skipped when it is not. False leaves the
// argument to the caller.
bool parseExportOption(const QStringList& args, int& i, ExportOptions& o, QString& error) {
    const QString& a = args[i];
    // Takes the next argument whatever it looks like, even one with two dashes. At the end of the
    // list `i` stays where it is.
    auto value = [&](QString& out) {
        if (i + 1 >= args.size())
            return false;
        out = args[++i];
        return true;
    };
    // A missing value leaves `ok` false, as does text that is no whole number; both get the same
    // message as 0 or a negative number.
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
        // `text` accepts an empty argument because it is there, so the empty folder needs a test
        // and a message of its own.
        if (error.isEmpty() && o.folder.isEmpty())
            error = QStringLiteral("--export needs a folder (an empty one was given)");
        return true;
    }
    // Noted before it is known whether the option belongs here; the last branch takes the note
    // back if it does not. --export has returned above, so it is not noted. checkExportOptions
    // names this option when --export is missing.
    if (o.firstOtherOption.isEmpty() && a.startsWith(QLatin1String("--")))
        o.firstOtherOption = a;
    if (a == QLatin1String("--first-track")) {
        QString v;
        bool ok = false;
        if (value(v))
            o.firstTrack = v.toInt(&ok);
        if (!ok || o.firstTrack < 1 || o.firstTrack > 999)
            error = QStringLiteral("--first-track needs a track number from 1 to 999");
    } else if (a == QLatin1String("--replaygain")) {
        o.replayGain = true;
    } else if (a == QLatin1String("--cue-for-files")) {
        o.cueForFiles = true;
    } else if (a == QLatin1String("--flac-level")) {
        QString v;
        bool ok = false;
        if (value(v))
            o.flacLevel = v.toInt(&ok);
        // Level 0 is valid, so the `number` helper, which refuses 0, cannot be used here.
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
        // Tells a 44100 that was asked for from the default one; FLAC, compressed WAV and the Opus
        // note depend on the difference.
        o.rateGiven = true;
        number(o.rate, QStringLiteral("48000, 44100, 22050 or 11025"));
        // Runs only when `number` found no fault of its own.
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
        // Takes back only the note made for this argument; one left by an earlier export option
        // stays.
        if (o.firstOtherOption == a)
            o.firstOtherOption.clear();
        return false;
    }
    return true;
}

// Gives the first problem found, or an empty text when the run can begin. It has to wait until the
// last argument is parsed, because --export may stand after the options that need it.
QString checkExportOptions(const ExportOptions& o) {
    if (!o.folderGiven) {
        // A lone "--artist X" is answered with "--artist is an export option: it needs --export
        // DIR". With no export option at all there is nothing further to check.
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
        // A negative format is the mark of a failed choice, and its message tells the reason.
        if (const AcmFormatChoice acm = acmFormatFor(o); acm.format < 0)
            return QStringLiteral("--as acm: ") + QString::fromStdString(acm.message);
    }
    // Reads the file just to report trouble before the run begins. The lines are dropped, and
    // runExport reads them again.
    if (!o.titlesFile.isEmpty()) {
        QStringList lines;
        QString error;
        if (!readTitleLines(o.titlesFile, lines, error))
            return error;
    }
    return {};
}

// Limits and defaults stand here as plain text, so a change to them in the code has to be repeated
// by hand.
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
           "                   tags of the files, with the title and the track number, in\n"
           "                   every format that holds tags: mp3, ogg, opus, flac, aac, wma,\n"
           "                   aiff (year at most 4 characters; the picture a JPEG, PNG, GIF\n"
           "                   or BMP image, the front cover); wav, acm and au hold none\n"
           "  --first-track N  number the written tracks from N (1 to 999, default 1): N,\n"
           "                   N+1, ... of N-1 + the tracks written (a side B goes on)\n"
           "  --replaygain     measure each track's and the whole run's loudness first and\n"
           "                   tag ReplayGain 2.0 gains and peaks (-18 LUFS)\n"
           "  --no-tags        write no tags\n"
           "  --folders        move the MP3 files into DIR/ARTIST/ALBUM/\n"
           "  --overwrite      replace files of the tracks' names (kept by default: the\n"
           "                   track fails)\n"
           "  --jobs N         write N tracks at once (default: one per core)\n"
           "  --cue-for-files  also write a cue sheet naming each written file, beside the\n"
           "                   play list and named as it is, with .cue\n"
           "Every export writes a play list of the written files (relative paths, row\n"
           "order, UTF-8) beside them, named after the album (ALBUM.m3u8) or else after\n"
           "the recording; only the tracks' paths are printed, not the play list's.\n"
           "Exit status 4 when a track (or the play list, or the cue sheet) could not be\n"
           "written (each failure on stderr), 130 or 143 when stopped by SIGINT or SIGTERM\n"
           "(nothing half-written is left).\n";
}

namespace {

void note(const QString& text) {
    printLine(stderr, QStringLiteral("wavelot-split: ") + text);
}

/// What the options change or leave out, said before the run: a bitrate the rate cannot carry
/// and tags for a format that holds none.
void noteAdjustments(const ExportOptions& o, const EncoderChoice& choice) {
    // Compares the options with the final choice, so it must be called after the FLAC and WMA
    // rules have been applied to that choice.
    if (choice.formatCode == FormatMp3) {
        const int written = mp3RateFor(choice.frequency, o.bitrate);
        // A result of 0, or the rate that was asked for, needs no note.
        if (written != 0 && written != choice.frequency)
            note(QStringLiteral("%1 kbit/s cannot be carried at %2 Hz: the files are written at "
                                "%3 Hz")
                     .arg(o.bitrate / 1000)
                     .arg(choice.frequency)
                     .arg(written));
    }
    QStringList given;
    const std::pair<const char*, bool> options[] = {
        {"--artist", !o.artist.isEmpty()},   {"--album", !o.album.isEmpty()},
        {"--year", !o.year.isEmpty()},       {"--genre", !o.genre.isEmpty()},
        {"--picture", !o.picture.isEmpty()}, {"--replaygain", o.replayGain},
    };
    for (const auto& [name, isGiven] : options)
        if (isGiven)
            given << QString::fromLatin1(name);
    if (!given.isEmpty() && o.tags && !formatHoldsTags(choice.formatCode)) {
        // Taking the last name off first leaves the part to be joined with commas, and whether
        // that part is empty decides between "is" and "are". --artist, --album and --year give
        // "--artist, --album and --year are not written"; --artist alone gives "--artist is not
        // written".
        const QString last = given.takeLast();
        note(QStringLiteral("%1 files hold no tags: %2 %3 not written")
                 .arg(formatCalled(o.format),
                      given.isEmpty()
                          ? last
                          : given.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last,
                      given.isEmpty() ? QStringLiteral("is") : QStringLiteral("are")));
    } else if (o.replayGain && !o.tags) {
        // With --no-tags this note is given for each format, also one that holds no tags, because
        // the branch above needs o.tags.
        note(QStringLiteral("--no-tags: --replaygain is not measured or written"));
    }
    // The options hold what was asked for and the choice what WMA gets: --rate 11025 has become
    // 44100 and is noted, while 44100 in stereo passes silently.
    if (choice.formatCode == FormatWma && (o.rate != choice.frequency || o.channels != 2))
        note(QStringLiteral("wma is written in stereo at %1 Hz").arg(choice.frequency));
    // Without the rateGiven test the default of 44100 would bring this note on each Opus run.
    if (choice.formatCode == FormatOpus && o.rateGiven && o.rate != 48000)
        note(QStringLiteral("opus is written at 48000 Hz"));
}

} // namespace

// Returns 0 when nothing failed, 2 for a bad titles file, ExitRowFailed for other failures and 128
// plus the signal's number after a stop. It changes `state`, the titles in `table` and the
// engine's encoder settings and does not put them back. Paths go to standard output and remarks to
// standard error, so a script can read the paths alone.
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
        // Has to come before planCheckedTracks, which reads the table as it is then.
        applyTitles(lines, table);
    }
    // A folder that is not there yet is made, with its parents.
    if (!QDir().mkpath(o.folder) || !QFileInfo(o.folder).isDir()) {
        note(QStringLiteral("cannot make the folder %1").arg(o.folder));
        return ExitRowFailed;
    }
    // "out" and "out/" both become "out/".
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
    // checkExportOptions turns away options for which this format is negative, so it has to have
    // run before.
    if (choice.formatCode == FormatAcm)
        choice.acmCodecFormat = int16_t(acmFormatFor(o).format);
    noteAdjustments(o, choice);
    engine.SetEngineOption(1);
    const ExportShape shape = applyEncoderSettings(engine.encoderSettings(), choice);

    ExportRunInputs in;
    in.extension = extensionForFormat(choice.formatCode);
    // Rate and channels come from the shape applyEncoderSettings returned, not from the options,
    // so the plan follows what was actually set.
    in.frequency = shape.frequency;
    in.channels = shape.channels;
    in.mp3Run = mp3Run;
    in.durationMs = engine.DurationMs();
    in.protectedFiles << state.SoundFilePath;

    // The sound the engine's exports read (the cleaned one when a clean-up is asked for): the
    // loudness is measured on what the files will hold.
    const auto sound = engine.soundForExport();
    if (!sound) {
        note(errorReason(ErrNoSound));
        return ExitRowFailed;
    }
    TagFields fields;
    fields.year = o.year;
    fields.artist = o.artist;
    fields.album = o.album;
    fields.genre = o.genre;
    fields.picturePath = o.picture;
    state.TagPicturePath = o.picture;
    // Governs three later steps: measuring the loudness, giving writeTracks the fields, and the
    // album folders of an MP3 run.
    const bool tagged = o.tags && formatHoldsTags(choice.formatCode);
    // A copy, taken after applyEncoderSettings has set the values. The threads read this copy
    // instead of going to the engine.
    const EncoderConfig encoder = engine.encoderSettings().config();
    std::vector<PlannedTrack> plan = planCheckedTracks(state, table, in);
    // Must be done before writing, as writeTracks copies each track's number and total into its
    // tags.
    numberPlannedTracks(plan, o.firstTrack);
    // By default one job per processor the process may use (taskset, a container's share).
    const int jobs = o.jobs > 0 ? o.jobs : std::max(1, QThread::idealThreadCount());
    // Lives outside the block below because the report needs it afterwards. It stays empty when a
    // stop comes before the writing.
    std::vector<ExportRowResult> rows;
    int stoppedBy = 0;
    {
        // Needs a name: a temporary would put the old signal actions back at the end of this
        // statement.
        const StopOnSignals stopOnSignals;
        bool measured = true;
        if (tagged && o.replayGain) {
            // Every track of the run is measured before any is written: the album's figures
            // go into the first file's tags too.
            std::vector<ExportRequest> requests;
            // measuredRows[k] is the place in the plan of requests[k], since rows with an error or
            // without a path are left out. If the second of three rows has an error, it holds 0
            // and 2, and gains[1] goes to plan[2].
            std::vector<std::size_t> measuredRows;
            for (std::size_t i = 0; i < plan.size(); ++i) {
                if (plan[i].error == 0 && !plan[i].path.isEmpty()) {
                    requests.push_back(requestFor(plan[i], in, encoder, o.overwrite));
                    measuredRows.push_back(i);
                }
            }
            std::vector<ReplayGainValues> gains;
            measured = measureReplayGain(*sound, requests, gains, {}, g_stop);
            if (measured) {
                for (std::size_t k = 0; k < measuredRows.size(); ++k)
                    plan[measuredRows[k]].replayGain = gains[k];
            }
        }
        // Read before the failure is judged, because a stop can end the measuring without a result
        // too. Only a failure without a signal gets the message below.
        stoppedBy = g_signal.load();
        if (!measured && !stoppedBy) {
            note(QStringLiteral("--replaygain: the loudness of the tracks cannot be measured; no "
                                "track was written"));
            return ExitRowFailed;
        }
        if (!stoppedBy)
            rows = writeTracks(plan, in, encoder, *sound, tagged ? &fields : nullptr, o.overwrite,
                               jobs);
        // Read again, since the signal may have come during the writing. One that arrives just
        // after the last track counts as well, and the run then ends without its lists.
        stoppedBy = g_signal.load();
    }
    QStringList written;
    for (const ExportRowResult& r : rows) {
        if (r.error == 0) {
            // Rows keep the plan's order, so `written` does too, whatever order the threads
            // finished in.
            written << r.path;
        } else if (r.error != ErrCancelled || !stoppedBy) {
            // Rows cancelled by a signal get no line of their own, as the stop message gives the
            // count. Real failures are still named, and a cancelled row without a signal is
            // treated as one. A failure does not keep the later steps from running.
            ExportRowResult shown = r;
            if (r.error == ErrFileExists)
                shown.cause += QStringLiteral(" (--overwrite replaces it)");
            note(failedTrackLine(shown));
            exitCode = ExitRowFailed;
        }
    }
    // A stopped run ends here: the saved files stay where they were written, with no folder step,
    // play list or cue sheet. The signal's status replaces one already set for failed rows: 128 +
    // 2 = 130 for SIGINT, 128 + 15 = 143 for SIGTERM.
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
    // Keeps the order and length of `written`: a path is replaced in place when its file has
    // moved, so an index found in one list fits the other.
    QStringList finalPaths = written;
    QString listsFolder = state.TargetFolder;
    if (tagged && mp3Run) {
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
                // Each file is judged by itself, by looking for its new path among those reported
                // as moved. A file that is not there keeps its old path, and so is still printed
                // and listed correctly.
                if (moved.moved.contains(to))
                    p = to;
                else if (moved.albumFolderReady)
                    note(QStringLiteral("not moved, a file of that name is in the album "
                                        "folder: ") +
                         p);
            }
            // The lists sit with the files: in the album folder once every file is there.
            if (moved.albumFolderReady && moved.moved.size() == written.size())
                listsFolder = moved.albumFolder;
        }
    }
    // Printed after the folder step, so each line names the place where the file is now.
    for (const QString& p : finalPaths)
        printLine(stdout, p);

    // Absolute paths on both sides, so that the lists' relative paths are the files' own
    // whatever folder --export named.
    RunListsInputs lists;
    lists.folder = QFileInfo(listsFolder).absoluteFilePath() + QLatin1Char('/');
    lists.album = o.album;
    lists.performer = o.artist;
    lists.recordingPath = state.SoundFilePath;
    lists.cueOfFiles = o.cueForFiles;
    for (const ExportRowResult& r : rows) {
        if (r.error != 0)
            continue;
        // The row knows only the path it was written to; its index in `written` leads to the
        // present place in finalPaths. The loop goes over the rows because the lists need the
        // titles as well.
        const int at = int(written.indexOf(r.path));
        lists.tracks.push_back({QFileInfo(finalPaths.value(at, r.path)).absoluteFilePath(),
                                trackTagTitle(r.title, r.path)});
    }
    if (const RunListsResult done = writeRunLists(lists); !done.warning.isEmpty()) {
        // Puts the warning on one line. Double line breaks go first, since replacing single ones
        // first would leave two semicolons between paragraphs.
        note(QString(done.warning)
                 .replace(QStringLiteral("\n\n"), QStringLiteral(" "))
                 .replace(QLatin1Char('\n'), QStringLiteral("; ")));
        exitCode = ExitRowFailed;
    }
    return exitCode;
}

} // namespace wavelot
