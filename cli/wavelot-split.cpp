// wavelot-split: lists the tracks of one recording as the main window does, for batch work.
#include "ActiveSoundEditor.h"
#include "CleanupOptions.h"
#include "CueListing.h"
#include "ErrorCodes.h"
#include "ExportCommand.h"
#include "LoadedSound.h"
#include "NativePath.h"
#include "SharedState.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "modPath.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavelot;

namespace {

// The arguments that are refused, a sheet that is already there and a refused detection request
// exit with 2; a recording or cue sheet that cannot be used exits with 3. writeCue adds 4 for a
// sheet it could not write, and 0 is success.
constexpr int ExitUsage = 2;
constexpr int ExitLoad = 3;

// The ranges and defaults told here are written again in the parsing functions and in Options, so
// a changed limit has to be changed in both places. main prints exportUsage() and cleanupUsage()
// right behind this text.
const char* const Usage =
    "usage: wavelot-split [--threshold N] [--min-length MS] [--equal N] [--tracks N] [--auto]\n"
    "                     [--split-at start|middle] [--memory] [--write-cue SHEET] [--] FILE\n"
    "       wavelot-split --cue SHEET [--memory] [--write-cue SHEET]\n"
    "\n"
    "Lists the tracks of a recording, tab-separated, as the Wavelot main window shows them.\n"
    "  --threshold N    silence threshold, 0 to 32767 (default 800)\n"
    "  --min-length MS  shortest silence between tracks in ms, at least 100 (default 1500)\n"
    "  --equal N        cut into N equal tracks (2 to 20) instead of finding silence\n"
    "  --tracks N       find the N tracks (2 to 1000) the recording holds, without a threshold\n"
    "                   (not with --threshold, --min-length or --equal)\n"
    "  --auto           find the tracks with no setting at all: the recording's own levels\n"
    "                   choose the threshold (printed on standard error), lines go in the\n"
    "                   middle of each gap (no other detection option goes with it)\n"
    "  --split-at WHERE where each split line goes in its silence: start (1.5 seconds into\n"
    "                   it, the default) or middle\n"
    "  --memory         hold the decoded sound in memory instead of a temporary file\n"
    "  --cue SHEET      list the tracks of the cue sheet SHEET instead of finding them: the\n"
    "                   recording its FILE names is opened (no FILE is given then), one row\n"
    "                   per TRACK from its INDEX 01 to the next one's, titled by its TITLE;\n"
    "                   a sheet that cannot be used is refused naming its line (exit 3)\n"
    "  --write-cue SHEET  also write the ticked tracks as the cue sheet SHEET of the recording\n"
    "                   (after --export, with its --titles); --album and --artist give its\n"
    "                   TITLE and PERFORMER; a SHEET that is there is kept (exit 2) unless\n"
    "                   --overwrite; a sheet that cannot be written exits with 4\n"
    "  --               ends the options: what follows is the FILE, even if it starts with -\n";

/// The shortest silence a listing may ask for: shorter ones cut a recording into more
/// pieces than the track table holds.
constexpr int MinimumSilenceMs = 100;

// What the command line asked for. parseArguments fills it and main reads it; main itself changes
// only `file`, which it takes from the cue sheet when --cue is given.
struct Options {
    // The two silence settings stay text because detectionRequestFrom takes them as text;
    // parseArguments has checked their ranges by then.
    QString threshold = QStringLiteral("800");
    QString minimumLength = QStringLiteral("1500");
    // 0 means that --equal was not given, which no accepted value can be mistaken for since they
    // start at 2. trackCount works the same way.
    int equalTracks = 0;
    bool memory = false;
    // Tells a typed value from the default: "--threshold 800" leaves the same text as no option at
    // all, yet it must still be refused beside --auto, --tracks or --cue.
    bool thresholdGiven = false;
    bool minimumLengthGiven = false;
    int trackCount = 0;     // --tracks
    bool automatic = false; // --auto
    SplitPlacement placement = SplitPlacement::IntoSilence;
    // Needed because "--split-at start" sets the placement that is already the default, so the
    // value alone cannot show that the option was used.
    bool placementGiven = false;
    QString file;
    ExportOptions exporting;
    CleanupOptions cleanup;
    // An empty path stands for "not given" in this field and the next, which is why parseCueOption
    // refuses an empty value for them.
    QString cueIn;  // --cue
    QString cueOut; // --write-cue
    /// The first of --artist, --album and --overwrite given: they serve the cue sheet too.
    QString firstSharedOption;
};

/// --cue and --write-cue, and the export options that also serve the cue sheet (--artist,
/// --album, --overwrite), at args[i]: true when it was one of them, with `error` set for a
/// missing value.
bool parseCueOption(const QStringList& args, int& i, Options& o, QString& error) {
    // The reference stays on the option's own element after i moves on to its value, so the error
    // text can still name the option.
    const QString& a = args[i];
    QString* target = nullptr;
    if (a == QLatin1String("--cue"))
        target = &o.cueIn;
    else if (a == QLatin1String("--write-cue"))
        target = &o.cueOut;
    else if (a == QLatin1String("--artist"))
        target = &o.exporting.artist;
    else if (a == QLatin1String("--album"))
        target = &o.exporting.album;
    else if (a != QLatin1String("--overwrite"))
        return false;
    // A null target, which means --overwrite, passes this test too, so all three shared options
    // are remembered. Only the first is kept, for the message at the end of parseArguments.
    if (target != &o.cueIn && target != &o.cueOut && o.firstSharedOption.isEmpty())
        o.firstSharedOption = a;
    // --overwrite is a plain switch: it takes no value, so i stays where it is and the next
    // argument is parsed on its own.
    if (!target) {
        o.exporting.overwrite = true;
        return true;
    }
    // An empty value is accepted for --artist and --album, where it just leaves the tag empty, but
    // not for the two paths. The size test comes first so that args[i + 1] is not read past the
    // end.
    if (i + 1 >= args.size() ||
        (target != &o.exporting.artist && target != &o.exporting.album && args[i + 1].isEmpty())) {
        error = a + (target == &o.cueIn || target == &o.cueOut
                         ? QStringLiteral(" needs the path of a cue sheet")
                         : QStringLiteral(" needs a value"));
        return true;
    }
    *target = args[++i];
    // True means "this option was mine", not "it was right": the caller has to look at `error` as
    // well.
    return true;
}

// Reads a whole number from low to high, both included. Text that is empty, not a number or too
// large for an int fails in toInt, and `out` keeps its old value on every failure. With 2 and 20,
// "20" is taken while "21" and "5x" are refused.
bool parseWholeNumber(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

/// --tracks, --auto and --split-at at args[i] (its value taken, i moved on): true when it was
/// one of them, with `error` set when its value is wrong.
bool parseDetectionOption(const QStringList& args, int& i, Options& o, QString& error) {
    const QString& a = args[i];
    if (a == QLatin1String("--auto")) {
        o.automatic = true;
        return true;
    }
    if (a == QLatin1String("--tracks")) {
        // The index moves only when there is a next argument, because the || stops at the size
        // test. A missing value and a bad one therefore end in the same message.
        if (i + 1 >= args.size() || !parseWholeNumber(args[++i], 2, 1000, o.trackCount))
            error = QStringLiteral("--tracks needs a number from 2 to 1000");
        return true;
    }
    if (a == QLatin1String("--split-at")) {
        // A missing value becomes an empty string, which matches neither word and so falls through
        // to the error below.
        const QString v = i + 1 < args.size() ? args[++i] : QString();
        o.placementGiven = true;
        if (v == QLatin1String("start"))
            o.placement = SplitPlacement::IntoSilence;
        else if (v == QLatin1String("middle"))
            o.placement = SplitPlacement::Middle;
        else
            error = QStringLiteral("--split-at needs start or middle");
        return true;
    }
    return false;
}

/// The detection options that do not go together.
QString checkDetectionOptions(const Options& o) {
    // Tests the "given" flags rather than the values, so even an option that repeats its default
    // is refused beside --cue.
    if (!o.cueIn.isEmpty() && (o.thresholdGiven || o.minimumLengthGiven || o.equalTracks > 0 ||
                               o.trackCount > 0 || o.automatic || o.placementGiven))
        return QStringLiteral("--cue lists the sheet's tracks: it takes no --threshold, "
                              "--min-length, --equal, --tracks, --auto or --split-at");
    if (o.automatic && (o.thresholdGiven || o.minimumLengthGiven || o.equalTracks > 0 ||
                        o.trackCount > 0 || o.placementGiven))
        return QStringLiteral("--auto needs no setting: it takes no --threshold, --min-length, "
                              "--equal, --tracks or --split-at");
    // --split-at is left out of this test on purpose of the rule: listGivenCount hands the
    // placement on to listTracksByCount, so the two options work together.
    if (o.trackCount > 0 && (o.thresholdGiven || o.minimumLengthGiven || o.equalTracks > 0))
        return QStringLiteral("--tracks finds its own quiet: it takes no --threshold, "
                              "--min-length or --equal");
    return {};
}

/// Lists the loaded sound as options.trackCount tracks; a recording that does not hold them
/// lists what it holds and says so on standard error.
void listGivenCount(const Options& o, SharedState& state, TrackTable& table,
                    ActiveSoundEditor& engine) {
    // Finding fewer tracks than asked is not a failure: the rows that were found stay in the
    // table, the shortfall goes to standard error, and the exit code is not touched.
    const TrackCountListing listing =
        listTracksByCount(o.trackCount, state, table, engine, o.placement);
    if (!listing.complete)
        std::fprintf(stderr, "wavelot-split: %s\n",
                     qPrintable(trackCountShortfallMessage(o.trackCount, listing.tracks,
                                                           engine.DurationMs())));
}

/// Lists the loaded sound with no settings and says on standard error which threshold it chose.
void listAutomatically(SharedState& state, TrackTable& table, ActiveSoundEditor& engine) {
    const AutomaticListing listing = listTracksAutomatically(state, table, engine);
    // The message goes to standard error so that standard output holds nothing but the table,
    // which may be read by another program.
    std::fprintf(stderr, "wavelot-split: %s\n", qPrintable(automaticThresholdMessage(listing)));
}

/// Parses the arguments (the program's name first); an empty error means success.
QString parseArguments(const QStringList& args, Options& o) {
    // Set by "--". From then on each argument is taken as the FILE, so "-- --take.wav" opens a
    // file named "--take.wav".
    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes whatever does not start with "-", and everything after "--". A second name is
        // refused, as one run handles one recording.
        if (optionsEnded || (a != QLatin1String("--") && !a.startsWith(QLatin1Char('-')))) {
            if (!o.file.isEmpty())
                return QStringLiteral("unexpected argument: ") + a;
            o.file = a;
            continue;
        }
        // Fetches the value behind the current option and moves i onto it, so the loop does not
        // parse it again. At the end of the list it returns false and leaves i alone.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString v;
        // Only receives the number from the range checks of --threshold and --min-length; what is
        // kept for those two is the text in v.
        int n = 0;
        QString detectionError;
        // These two run ahead of parseExportOption, so --artist, --album and --overwrite are taken
        // by parseCueOption, which notes them in firstSharedOption. They share one error string,
        // since at most one of them claims the argument.
        if (parseDetectionOption(args, i, o, detectionError) ||
            parseCueOption(args, i, o, detectionError)) {
            if (!detectionError.isEmpty())
                return detectionError;
        } else if (a == QLatin1String("--threshold")) {
            if (!value(v) || !parseWholeNumber(v, 0, 32767, n))
                return QStringLiteral("--threshold needs a number from 0 to 32767");
            o.threshold = v;
            o.thresholdGiven = true;
        } else if (a == QLatin1String("--min-length")) {
            if (!value(v) || !parseWholeNumber(v, MinimumSilenceMs, INT32_MAX, n))
                return QStringLiteral("--min-length needs a number of milliseconds, at least ") +
                       QString::number(MinimumSilenceMs);
            o.minimumLength = v;
            o.minimumLengthGiven = true;
        } else if (a == QLatin1String("--equal")) {
            if (!value(v) || !parseWholeNumber(v, 2, 20, o.equalTracks))
                return QStringLiteral("--equal needs a number from 2 to 20");
        } else if (a == QLatin1String("--memory")) {
            o.memory = true;
        } else if (QString cleanupError; parseCleanupOption(args, i, o.cleanup, cleanupError)) {
            if (!cleanupError.isEmpty())
                return cleanupError;
        } else if (QString e; parseExportOption(args, i, o.exporting, e)) {
            if (!e.isEmpty())
                return e;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Not an error but a marker that main compares with: it prints the usage and exits
            // with 0. It returns at once, so the checks below the loop are not made and "--help"
            // needs no FILE.
            return QStringLiteral("help");
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a.startsWith(QLatin1String("--")) || !o.file.isEmpty()) {
            // Reached by an unknown "--" option, or by a single-dash argument when a FILE is
            // already set.
            return QStringLiteral("unexpected argument: ") + a;
        } else {
            o.file = a; // a name starting with a single "-"
        }
    }
    // The checks that need the whole command line start here, after the loop, so the order in
    // which options are typed does not matter to them.
    if (!o.cueIn.isEmpty() && !o.file.isEmpty())
        return QStringLiteral("--cue names the recording: no FILE goes with it (") + o.file +
               QLatin1Char(')');
    if (o.file.isEmpty() && o.cueIn.isEmpty())
        return QStringLiteral("no FILE given");
    if (QString e = checkDetectionOptions(o); !e.isEmpty())
        return e;
    if (QString e = checkExportOptions(o.exporting); !e.isEmpty())
        return e;
    if (QString e = checkCleanupOptions(o.cleanup, o.exporting.folderGiven); !e.isEmpty())
        return e;
    // The sheet would be of tracks that are not listed: it would silently not be written.
    if (o.cleanup.listClicks && !o.cueOut.isEmpty())
        return QStringLiteral("--list-clicks prints the clicks instead of the tracks: it takes "
                              "no --write-cue");
    // For example, "--album Live take.wav" stops here naming --album: without --export or
    // --write-cue there is nothing the album could be written to.
    if (!o.firstSharedOption.isEmpty() && !o.exporting.folderGiven && o.cueOut.isEmpty())
        return o.firstSharedOption +
               QStringLiteral(" is an export option: it needs --export DIR (or --write-cue "
                              "SHEET)");
    return {};
}

/// Writes the ticked rows as the cue sheet `path` of the loaded recording; the exit code: 0, or
/// 4 when it cannot be written (said on standard error).
int writeCue(const Options& o, const SharedState& state, const TrackTable& table,
             const ActiveSoundEditor& engine) {
    // Doubles as the result: each branch that fails leaves its reason here, and an empty cause
    // after the branches means the sheet was written.
    QString cause;
    const CueRows rows = cueRowsFromTable(table, engine.DurationMs());
    // The empty list is tested before rows.problem, so with nothing ticked the message says just
    // that. The file is not touched in either case.
    if (rows.entries.empty())
        cause = QStringLiteral("no track is ticked");
    else if (!rows.problem.isEmpty())
        cause = rows.problem;
    else
        writeTextFileWhole(o.cueOut,
                           cueSheetForTable(state.SoundFilePath, o.cueOut, o.exporting.album,
                                            o.exporting.artist, table, engine.DurationMs()),
                           cause);
    if (cause.isEmpty())
        return 0;
    std::fprintf(stderr, "wavelot-split: cannot write the cue sheet %s: %s\n",
                 nativePath(o.cueOut).constData(), qPrintable(cause));
    return 4;
}

// Writes the headings and then the rows to standard output, cells separated by tabs. The table
// counts its rows from 1, hence the loop from 1 up to and including count().
void printTable(const TrackTable& table) {
    QString out = TrackTable::headings().join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 1; r <= table.count(); ++r) {
        QStringList cells;
        for (const QString& cell : table.row(r).text)
            cells << cell;
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    const QByteArray bytes = nativePath(out); // names come out as they came in
    // Written by length as raw bytes, so the converted names go out without being formatted or
    // converted again.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Redraws one line in place: the carriage return goes back to its start and no newline follows. At
// 33 percent, filled is 33 * 40 / 100 = 13, so 13 marks are cut from the string of 40 and the
// empty string is padded to 27 blanks, which keeps the bar at 40.
void drawProgress(int percent) {
    const int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\rLoading [%.*s%*s] %3d%%", filled,
                 "########################################", width - filled, "", percent);
    std::fflush(stderr);
}

} // namespace

// Checks the arguments and the sheets first, then connects the engine's signals, starts the load
// and runs the event loop. The listing happens in the signal handlers, and the first one to call
// finish ends the loop and sets the exit code.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // The arguments as they came, byte for byte: a file name need not be UTF-8.
    QStringList arguments;
    // pathFromNative is undone by nativePath wherever a name is printed or handed to the system,
    // so the two have to be used as a pair.
    for (int i = 0; i < argc; ++i)
        arguments << pathFromNative(QByteArray(argv[i]));
    Options options;
    const QString error = parseArguments(arguments, options);
    if (!error.isEmpty()) {
        // Asking for help prints the same usage texts without an error line and counts as success.
        if (error != QLatin1String("help"))
            std::fprintf(stderr, "wavelot-split: %s\n", qPrintable(error));
        std::fputs(Usage, stderr);
        std::fputs(exportUsage(), stderr);
        std::fputs(cleanupUsage(), stderr);
        return error == QLatin1String("help") ? 0 : ExitUsage;
    }

    // A sheet to write is checked before the work: one that is there stays unless --overwrite.
    if (struct stat st{}; !options.cueOut.isEmpty() &&
                          ::lstat(nativePath(options.cueOut).constData(), &st) == 0 &&
                          (S_ISDIR(st.st_mode) || !options.exporting.overwrite)) {
        // A folder is refused even with --overwrite. lstat does not follow links, so a symbolic
        // link counts as being there even when its target is missing.
        std::fprintf(stderr, "wavelot-split: %s is there already%s\n",
                     nativePath(options.cueOut).constData(),
                     S_ISDIR(st.st_mode) ? " (a folder)" : "; --overwrite replaces it");
        return ExitUsage;
    }
    // With --cue the sheet names the recording; a sheet that cannot be used opens nothing.
    OpenedCueSheet cue;
    if (!options.cueIn.isEmpty()) {
        QString cueError;
        if (!readCueSheetFile(options.cueIn, cue, cueError)) {
            std::fprintf(stderr, "wavelot-split: cannot use the cue sheet %s: %s\n",
                         nativePath(options.cueIn).constData(), qPrintable(cueError));
            return ExitLoad;
        }
        // parseArguments has refused a FILE beside --cue, so no name from the command line is lost
        // here. From now on both ways of naming the recording look the same.
        options.file = cue.recordingPath;
    }

    // The handlers below hold references to these locals, so they must live until the event loop
    // has ended. The engine is declared last and is therefore destroyed before the state and the
    // table.
    SharedState state;
    TrackTable table;
    ActiveSoundEditor engine;
    // The progress line and the sequences that erase it are sent only to a terminal; a redirected
    // standard error gets the messages without control characters.
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    int exitCode = 0;
    // The first outcome decides: an event still queued behind it (a detection result arriving
    // in the same batch as a failed load) changes nothing.
    bool finished = false;

    // The one way a handler ends the run. It erases the progress line, and sets `finished` so that
    // later signals are ignored.
    auto finish = [&](int code) {
        if (showProgress)
            std::fputs("\r\033[K", stderr);
        finished = true;
        exitCode = code;
        QCoreApplication::exit(code);
    };
    auto loadFailed = [&](int code) {
        // The line is erased before the message as well as in finish, or the error text would be
        // written over the remains of the progress bar.
        const QByteArray reason = errorReason(code).toUtf8();
        if (showProgress)
            std::fputs("\r\033[K", stderr);
        if (isFileRefusal(code))
            std::fprintf(stderr, "Cannot load file %s due to error %d: %s\n",
                         nativePath(options.file).constData(), code, reason.constData());
        else
            std::fprintf(stderr,
                         "Cannot complete the operation due to the following error: %d: %s\n", code,
                         reason.constData());
        if (const QString detail = engine.LastErrorDetail(); !detail.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(detail));
        finish(ExitLoad);
    };

    // The listed tracks are printed, or with --export written as files; then the cue sheet
    // of what was listed (and titled by --titles) is written.
    auto listed = [&] {
        int code = 0;
        if (!options.exporting.folder.isEmpty())
            code = runExport(options.exporting, state, table, engine);
        else
            printTable(table);
        // The sheet is still written after an export that returned 4, but not after any other
        // failure. The export's code wins: 4 from the export and 0 from the sheet give 4, while 0
        // and 4 give the sheet's 4.
        if (!options.cueOut.isEmpty() && (code == 0 || code == 4)) {
            const int written = writeCue(options, state, table, engine);
            code = code != 0 ? code : written;
        }
        return code;
    };

    if (showProgress)
        QObject::connect(&engine, &ActiveSoundEditor::LoadingPercent, [&](int percent) {
            if (!finished)
                drawProgress(percent);
        });
    // Handles every way of listing except by silence, as those need only the loaded sound. With
    // none of them chosen it returns without finishing, and SilenceDetectionDone ends the run
    // instead.
    QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&](int success) {
        if (finished)
            return;
        if (!success) {
            loadFailed(engine.LastErrorCode());
            return;
        }
        // Comes before the listing modes, so --list-clicks prints its text and ends the run even
        // when --cue or --auto was given too.
        if (options.cleanup.listClicks) {
            const QByteArray text =
                findClickList(*engine.loadedSound()->store, options.cleanup.settings.strength)
                    .toUtf8();
            std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
            std::fflush(stdout);
            finish(0);
            return;
        }
        // A sheet can be readable and still not match the sound; this shows only now that the
        // recording is loaded. Nothing is printed or exported in that case.
        if (!options.cueIn.isEmpty()) {
            QString cueError;
            if (!listTracksFromCue(cue.sheet, state, table, engine, cueError)) {
                if (showProgress)
                    std::fputs("\r\033[K", stderr);
                std::fprintf(stderr, "wavelot-split: the cue sheet %s does not fit %s: %s\n",
                             nativePath(options.cueIn).constData(),
                             nativePath(options.file).constData(), qPrintable(cueError));
                finish(ExitLoad);
                return;
            }
            finish(listed());
            return;
        }
        // checkDetectionOptions lets neither --auto nor --tracks through with another of these
        // three, so the order of the branches does not decide between options.
        if (options.equalTracks > 0 || options.trackCount > 0 || options.automatic) {
            if (options.automatic)
                listAutomatically(state, table, engine);
            else if (options.trackCount > 0)
                listGivenCount(options, state, table, engine);
            else
                splitIntoEqualTracks(options.equalTracks, state, table, engine);
            finish(listed());
        }
    });
    QObject::connect(&engine, &ActiveSoundEditor::SilenceDetectionDone, [&] {
        // An empty recording (a single sample, say) lists no row.
        if (finished)
            return;
        // Reads the same unchanged texts as the request made before the event loop, this time just
        // for the threshold that listTracksBySilence wants.
        const auto request = detectionRequestFrom(options.threshold, options.minimumLength);
        // A false return means more silences than can be listed. The run then ends with 3 and
        // prints no partial table.
        if (!listTracksBySilence(state, table, engine, options.placement,
                                 request ? request->threshold : 0)) {
            if (showProgress)
                std::fputs("\r\033[K", stderr);
            std::fprintf(stderr, "wavelot-split: %s\n",
                         qPrintable(tooManyPortionsMessage(state.SilencePortionCount)));
            finish(ExitLoad);
            return;
        }
        finish(listed());
    });

    // Storage, cleanup and load mode are set before LoadFromFile, and the handlers are connected
    // before it, so that no signal of the load is missed.
    engine.SetStorageMode(options.memory ? 0 : 1);
    engine.SetCleanup(options.cleanup.settings);
    // writeCue later takes the recording's path from the state, not from the options, so it has to
    // be set here for the sheet to name the recording.
    state.SoundFilePath = options.file;
    state.TrackBaseName = trackBaseNameFor(FileNameFromPath(options.file));
    engine.SetLoadMode(0);
    // A load refused at once is reported through the same function as a later failure, but main
    // returns directly: QCoreApplication::exit has no effect while no event loop is running.
    if (engine.LoadFromFile(options.file) != 0) {
        loadFailed(engine.LastErrorCode());
        return ExitLoad;
    }
    // Listing the clicks needs no silence pass: the tracks are not listed.
    if (options.equalTracks == 0 && options.trackCount == 0 && !options.automatic &&
        options.cueIn.isEmpty() && !options.cleanup.listClicks) {
        const auto request = detectionRequestFrom(options.threshold, options.minimumLength);
        // The test for an empty request comes first because the call reads its fields. A refusal
        // ends the program before the event loop, which would otherwise wait for a result that
        // does not come.
        if (!request ||
            engine.DetectSilence(request->threshold, request->minimumLengthMs, 1) != 0) {
            std::fprintf(stderr, "wavelot-split: detection refused (error %d)\n",
                         engine.LastErrorCode());
            return ExitUsage;
        }
    }
    QCoreApplication::exec();
    // The code left by finish, which is also what it passed to exit.
    return exitCode;
}
