// wavelot-record: records a side from a sound input into a FLAC or WAV file, stops at the
// run-out, and can list the tracks of what it recorded as wavelot-split --auto does.
#include "ActiveSoundEditor.h"
#include "NativePath.h"
#include "Recorder.h"
#include "SharedState.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "modPath.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace wavelot;

namespace {

constexpr int ExitDone = 0;
constexpr int ExitUsage = 2;
constexpr int ExitFailed = 4;

const char* const Usage =
    "usage: wavelot-record [--device NAME] [--rate HZ] [--bits 16|24] [--mono]\n"
    "                      [--stop-after-silence S] [--max-length S] [--threshold N|auto]\n"
    "                      [--list] [--] FILE.flac|FILE.wav\n"
    "       wavelot-record --devices\n"
    "\n"
    "Records from a sound input into a new FILE (never over an existing one), FLAC or WAV by\n"
    "its extension, until Ctrl-C, the silence after the side or the time limit. The level is\n"
    "shown once a second on standard error.\n"
    "  --device NAME           the input by its name or id (see --devices); the default input\n"
    "                          without it\n"
    "  --rate HZ               44100 (default), 48000 or 96000\n"
    "  --bits 16|24            bits per sample (default 16)\n"
    "  --mono                  one channel instead of two\n"
    "  --stop-after-silence S  stop after S seconds of silence once the side has played,\n"
    "                          keeping 2 seconds of it (default 15; 0: never)\n"
    "  --max-length S          stop after S seconds (default 0: no limit)\n"
    "  --threshold N|auto      silence is below N (0 to 32767, the listing's scale), or a level\n"
    "                          chosen from the take itself (auto, the default)\n"
    "  --list                  when the take is over, print its tracks as wavelot-split --auto\n"
    "  --devices               list the inputs (id, tab, name; the default marked with *)\n"
    "Exit status: 0 recorded (stopped at the run-out or the limit), 2 usage, 4 failure (the\n"
    "file or the input could not be opened, the disk filled up, the input went away; what was\n"
    "recorded stays in FILE), 130 stopped by SIGINT (Ctrl-C), 143 by SIGTERM.\n";

// Only settings reaches the Recorder; list and devices steer main itself.
struct Options {
    RecordingSettings settings;
    bool list = false;
    bool devices = false;
};

// Both bounds are inclusive, and out is written only on success, so a refused value leaves the
// earlier setting in place. Empty text, trailing letters and numbers too big for an int all fail
// in toInt.
bool wholeNumber(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

// Answers an empty string on success, the bare word "help" for the usage request, and otherwise an
// error text; main tells the three apart by comparing. Reading starts at 1 because args[0] is the
// program's name. A repeated option overwrites its earlier value.
QString parseArguments(const QStringList& args, Options& o) {
    RecordingSettings& s = o.settings;
    QString file;
    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // After "--" every argument is taken as FILE, which is how a name starting with a dash can
        // be given. A lone "-" also counts as a name, and the extension check at the end then
        // refuses it.
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            if (!file.isEmpty())
                return QStringLiteral("unexpected argument: ") + a;
            file = a;
            continue;
        }
        // Moves i on past the value, so the loop does not read it again as an argument. The next
        // argument is taken whatever it looks like, even with a leading dash. The reference a
        // still names the option afterwards.
        const auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--device")) {
            if (!value(v) || v.isEmpty())
                return QStringLiteral("--device needs a name");
            s.deviceName = v;
        } else if (a == QLatin1String("--rate")) {
            // The wide range only makes sure of a positive number; the comparisons after it pick
            // the rates. 22050 is therefore stored in s.sampleRate and then refused, which does no
            // harm because main ends on any error.
            if (!value(v) || !wholeNumber(v, 1, 1000000, s.sampleRate) ||
                (s.sampleRate != 44100 && s.sampleRate != 48000 && s.sampleRate != 96000))
                return QStringLiteral("--rate needs 44100, 48000 or 96000");
        } else if (a == QLatin1String("--bits")) {
            // The range alone would let 20 through, hence the second test.
            if (!value(v) || !wholeNumber(v, 16, 24, s.bits) || (s.bits != 16 && s.bits != 24))
                return QStringLiteral("--bits needs 16 or 24");
        } else if (a == QLatin1String("--mono")) {
            s.channels = 1;
        } else if (a == QLatin1String("--stop-after-silence")) {
            // The upper limit is one day, 86400 seconds; 0 is allowed and means never.
            if (!value(v) || !wholeNumber(v, 0, 24 * 3600, s.stopAfterSilenceSeconds))
                return QStringLiteral("--stop-after-silence needs a number of seconds");
        } else if (a == QLatin1String("--max-length")) {
            if (!value(v) || !wholeNumber(v, 0, 7 * 24 * 3600, s.maxLengthSeconds))
                return QStringLiteral("--max-length needs a number of seconds");
        } else if (a == QLatin1String("--threshold")) {
            if (!value(v))
                return QStringLiteral("--threshold needs a number from 0 to 32767 or auto");
            if (v == QLatin1String("auto"))
                s.silenceThreshold = RecordingSettings::AutomaticThreshold;
            else if (!wholeNumber(v, 0, 32767, s.silenceThreshold))
                return QStringLiteral("--threshold needs a number from 0 to 32767 or auto");
        } else if (a == QLatin1String("--list")) {
            o.list = true;
        } else if (a == QLatin1String("--devices")) {
            o.devices = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Returns at once, so arguments after it are not looked at, while a bad one before it
            // is reported instead.
            return QStringLiteral("help");
        } else {
            return QStringLiteral("unexpected argument: ") + a;
        }
    }
    // Listing the inputs needs no FILE, so this has to come before the checks on the name.
    // Recording options given beside --devices are still checked for bad values.
    if (o.devices)
        return file.isEmpty() ? QString() : QStringLiteral("--devices takes no FILE");
    if (file.isEmpty())
        return QStringLiteral("no FILE given");
    // The extension alone decides the kind, in either case of letters, so "Side.WAV" is recorded
    // as WAV.
    if (file.endsWith(QLatin1String(".flac"), Qt::CaseInsensitive))
        s.kind = RecordingKind::Flac;
    else if (file.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
        s.kind = RecordingKind::Wav;
    else
        return QStringLiteral("FILE ends in .flac or .wav");
    s.path = file;
    return {};
}

// Every part is cut off, not rounded: 3725678 ms gives 01:02:05.6. The hours do not wrap at 24;
// from 100 on the field just grows wider.
QString clockText(int64_t ms) {
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 100 % 10);
}

// Both forms are six characters wide for usual levels, which keeps the columns of successive lines
// aligned: -12.34 gives " -12.3", and -100 or less gives "  -inf".
QString levelText(double db) {
    return db <= -100 ? QStringLiteral("  -inf") : QStringLiteral("%1").arg(db, 6, 'f', 1);
}

/// One line a second: the take's time and each channel's level, peak hold and clips.
void printLevel(const Recorder& recorder) {
    const RecordingStatus status = recorder.status();
    const MeterSnapshot meters = recorder.meterSnapshot();
    QString line = clockText(status.elapsedMs);
    const char* names[] = {"L", "R"};
    // A single channel is labelled M. The remainder keeps the index inside the two names whatever
    // the number of channels.
    for (size_t c = 0; c < meters.channels.size(); ++c) {
        const ChannelMeter& m = meters.channels[c];
        line += QStringLiteral("  %1 %2 dBFS peak %3")
                    .arg(meters.channels.size() == 1 ? QStringLiteral("M")
                                                     : QString::fromLatin1(names[c % 2]),
                         levelText(m.rmsDb), levelText(m.peakHoldDb));
        if (m.clips > 0)
            line += QStringLiteral(" clipped %1").arg(m.clips);
    }
    if (!status.dropouts.empty())
        line += QStringLiteral("  %1").arg(dropoutText(status.dropouts, status.sampleRate));
    // Silence before the first sound is not reported, nor are pauses under a second; 2700 ms shows
    // as 2 s.
    if (status.soundHeard && status.silentMs >= 1000)
        line += QStringLiteral("  silent %1 s").arg(status.silentMs / 1000);
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

void printTable(const TrackTable& table) {
    QString out = TrackTable::headings().join(QLatin1Char('\t')) + QLatin1Char('\n');
    // Rows are counted from 1, so the last one is count() itself.
    for (int r = 1; r <= table.count(); ++r) {
        QStringList cells;
        for (const QString& cell : table.row(r).text)
            cells << cell;
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    // The whole text is converted as file names are elsewhere here, and written by its length.
    // Only the table goes to standard output; messages go to standard error, so the listing can be
    // piped.
    const QByteArray bytes = nativePath(out);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

/// Lists the recorded file's tracks as wavelot-split --auto does; false when it cannot be read.
bool listTracks(const QString& path) {
    SharedState state;
    TrackTable table;
    ActiveSoundEditor engine;
    bool loaded = false;
    // Connected before the load starts so that the signal cannot be missed. The exit here ends the
    // exec below, and loaded carries the outcome past it.
    QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&](int success) {
        loaded = success != 0;
        QCoreApplication::exit(0);
    });
    engine.SetStorageMode(1);
    state.SoundFilePath = path;
    state.TrackBaseName = trackBaseNameFor(FileNameFromPath(path));
    engine.SetLoadMode(0);
    // A load refused at once returns before the event loop is entered, since there is then no load
    // to wait for.
    if (engine.LoadFromFile(path) != 0)
        return false;
    QCoreApplication::exec();
    if (!loaded)
        return false;
    const AutomaticListing listing = listTracksAutomatically(state, table, engine);
    std::fprintf(stderr, "wavelot-record: %s\n", qPrintable(automaticThresholdMessage(listing)));
    printTable(table);
    return true;
}

// Carries signal numbers from the handler, which writes to [1], to the event loop, which reads
// from [0].
int g_signalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, so it does no more than write one
// byte; stopping the recorder is left to the notifier in main. SIGINT (2) and SIGTERM (15) both
// fit in a byte.
void onSignal(int signal) {
    const unsigned char s = static_cast<unsigned char>(signal);
    const ssize_t ignored = ::write(g_signalPipe[1], &s, 1);
    static_cast<void>(ignored);
}

} // namespace

int main(int argc, char* argv[]) {
    // Has to exist before the notifier, the timer and the event loop that drives them.
    QCoreApplication application(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << pathFromNative(QByteArray(argv[i]));
    Options options;
    const QString error = parseArguments(arguments, options);
    if (!error.isEmpty()) {
        if (error != QLatin1String("help"))
            std::fprintf(stderr, "wavelot-record: %s\n", qPrintable(error));
        std::fputs(Usage, stderr);
        return error == QLatin1String("help") ? ExitDone : ExitUsage;
    }
    if (options.devices) {
        const auto inputs = Recorder::listDevices();
        // An empty list on standard output would read as "no inputs and all is well".
        if (inputs.empty()) {
            std::fputs("wavelot-record: no sound input (is a sound server running?)\n", stderr);
            return ExitFailed;
        }
        for (const CaptureDeviceInfo& d : inputs)
            std::printf("%s\t%s%s\n", d.id.constData(), qPrintable(d.name),
                        d.isDefault ? " *" : "");
        return ExitDone;
    }

    // A file-size limit is a full disk like any other: the write fails and the take ends
    // whole, instead of the signal ending the program with the file half-written.
    std::signal(SIGXFSZ, SIG_IGN);
    // Non-blocking matters at both ends: the reading loop below ends when the pipe is empty
    // instead of hanging the event loop, and the handler cannot get stuck on a full pipe.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("wavelot-record");
        return ExitFailed;
    }
    // Keeps the first signal's number for the exit code: SIGINT followed by SIGTERM still gives
    // 130. 0 means no signal came.
    int stoppedBy = 0;
    Recorder recorder;
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        unsigned char s = 0;
        while (::read(g_signalPipe[0], &s, 1) == 1)
            if (stoppedBy == 0)
                stoppedBy = s;
        recorder.stop(); // the file is completed before the program ends
    });
    // The handlers go in after the pipe and its notifier are ready and before the recording
    // starts, so an early Ctrl-C also ends in recorder.stop().
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    RecordingResult result;
    bool over = false;
    QObject::connect(&recorder, &Recorder::finished, [&](const RecordingResult& r) {
        // Copied, because the reference need not outlive this call and the result is used after
        // the event loop has ended.
        result = r;
        over = true;
        QCoreApplication::exit(0);
    });
    const RecordingSettings& s = options.settings;
    if (!recorder.start(s)) {
        std::fprintf(stderr, "wavelot-record: %s\n", qPrintable(recorder.lastError()));
        return ExitFailed;
    }
    std::fprintf(stderr, "Recording into %s (%d Hz, %d bits, %s); Ctrl-C stops.\n",
                 nativePath(s.path).constData(), s.sampleRate, s.bits,
                 s.channels == 1 ? "mono" : "stereo");
    QTimer levels;
    QObject::connect(&levels, &QTimer::timeout, [&] { printLevel(recorder); });
    levels.start(1000);
    // An exit called before exec has no effect in Qt, so a take that finished already must skip
    // the loop or the program would wait forever.
    if (!over)
        QCoreApplication::exec();
    // listTracks runs an event loop of its own, in which a running timer would go on printing
    // levels of the finished take.
    levels.stop();

    // Multiplying before dividing keeps the milliseconds: 1323000 frames at 44100 Hz give 30000
    // ms. The test avoids dividing by zero when the result has no rate.
    const int64_t ms = result.sampleRate > 0 ? result.frames * 1000 / result.sampleRate : 0;
    std::fprintf(stderr, "%s: %s, %s, %s\n", qPrintable(result.message),
                 nativePath(result.path).constData(), qPrintable(clockText(ms)),
                 qPrintable(dropoutText(result.dropouts, result.sampleRate)));
    int code = ExitDone;
    // The recorder's reason decides, not the signal alone: a signal arriving after the time limit
    // was reached leaves the code at 0. Any reason not named here counts as a failure.
    switch (result.reason) {
    case StopReason::Stopped:
        code = stoppedBy == SIGINT ? 130 : stoppedBy == SIGTERM ? 143 : ExitDone;
        break;
    case StopReason::SilenceAfterSide:
    case StopReason::TimeLimit:
        break;
    default:
        code = ExitFailed;
    }
    // An interrupted or failed take is listed too, as long as it holds frames. A failed listing
    // turns only a 0 into 4, so 130 and 143 still tell how the recording ended.
    if (options.list && result.frames > 0 && !listTracks(result.path)) {
        std::fprintf(stderr, "wavelot-record: %s could not be read back\n",
                     nativePath(result.path).constData());
        if (code == ExitDone)
            code = ExitFailed;
    }
    return code;
}
