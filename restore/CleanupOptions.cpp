/*
 * Turns the clean-up options of a command line into a CleanupOptions, checks their combination and
 * formats click lists. parseCleanupOption takes one option at a time and adds to the same
 * CleanupOptions, so checkCleanupOptions belongs after the last argument. For a list,
 * findClickList searches the recording and clickListText formats what it finds.
 */
#include "CleanupOptions.h"

#include "SampleStore.h"

#include <QLocale>

#include <cmath>

namespace wavelot {

// Exact, case-sensitive match. An unknown word leaves strength as it was, which lets callers set a
// default first.
bool cleanupStrengthFromName(const QString& word, CleanupStrength& strength) {
    for (CleanupStrength s :
         {CleanupStrength::Light, CleanupStrength::Normal, CleanupStrength::Strong}) {
        if (word == QLatin1String(cleanupStrengthName(s))) {
            strength = s;
            return true;
        }
    }
    return false;
}

// True means the option was recognised, even with a bad value, so error has to be looked at as
// well. i ends on the last argument used, not past it.
bool parseCleanupOption(const QStringList& args, int& i, CleanupOptions& o, QString& error) {
    const QString& a = args[i];
    if (o.firstOption.isEmpty() &&
        (a == QLatin1String("--declick") || a == QLatin1String("--rumble") ||
         a == QLatin1String("--dehiss")))
        o.firstOption = a;
    if (a == QLatin1String("--declick")) {
        o.settings.declick = true;
        // Set first because the word may be missing; it also makes a later bare --declick undo an
        // earlier strong.
        o.settings.strength = CleanupStrength::Normal;
        // The strength is optional: only one of its three words is taken as its value, so
        // "--declick side.flac" still reads the file.
        if (i + 1 < args.size() && cleanupStrengthFromName(args[i + 1], o.settings.strength))
            ++i;
        return true;
    }
    if (a == QLatin1String("--rumble")) {
        bool ok = false;
        // With no argument left ok stays false, so a closing --rumble gets the same error as
        // --rumble 25.
        const int hz = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
        if (!ok || (hz != 10 && hz != 20 && hz != 30)) {
            error = QStringLiteral("--rumble needs 10, 20 or 30 (Hz)");
            return true;
        }
        o.settings.rumble = true;
        o.settings.rumbleHz = hz;
        return true;
    }
    if (a == QLatin1String("--dehiss")) {
        bool ok = false;
        // Decimal point only, whatever the locale: scripts give "7.5".
        const double db = i + 1 < args.size() ? QLocale::c().toDouble(args[++i], &ok) : 0.0;
        // isfinite is needed for NaN, which is neither below 3 nor above 30. Both ends of the
        // range are allowed.
        if (!ok || !std::isfinite(db) || db < 3.0 || db > 30.0) {
            error = QStringLiteral("--dehiss needs an amount in dB from 3 to 30");
            return true;
        }
        o.settings.dehiss = true;
        o.settings.hissDb = db;
        return true;
    }
    if (a == QLatin1String("--list-clicks")) {
        o.listClicks = true;
        return true;
    }
    return false;
}

QString checkCleanupOptions(const CleanupOptions& o, bool exporting) {
    if (o.listClicks) {
        if (exporting)
            return QStringLiteral("--list-clicks prints the clicks instead of the tracks: it "
                                  "takes no --export");
        if (o.settings.rumble || o.settings.dehiss)
            return QStringLiteral("--rumble and --dehiss change the exported tracks: they go "
                                  "with --export, not with --list-clicks");
        return {};
    }
    // Names the first option given: --rumble 20 --dehiss 10 without --export complains of
    // --rumble.
    if (!exporting && !o.firstOption.isEmpty())
        return o.firstOption +
               QStringLiteral(" is a clean-up option: it needs --export DIR (or --list-clicks)");
    return {};
}

// The values named here repeat the checks in parseCleanupOption, so both have to change together.
const char* cleanupUsage() {
    return "\n"
           "Clean-up (applied to the exported tracks, on the whole recording's timeline):\n"
           "  --declick [STRENGTH]  remove clicks and pops: light, normal (the default when\n"
           "                   no strength follows) or strong\n"
           "  --rumble HZ      remove rumble below 10, 20 or 30 Hz\n"
           "  --dehiss DB      reduce hiss by DB (3 to 30), learned from the quietest stretch\n"
           "  --list-clicks    print the clicks found instead of the tracks: the time in ms\n"
           "                   and the peak in dBFS, tab-separated, one click a line (at the\n"
           "                   --declick strength, normal without it)\n";
}

QString clickListText(const std::vector<ClickMark>& clicks, int sampleRate) {
    QString out;
    if (sampleRate <= 0)
        return out;
    for (const ClickMark& c : clicks) {
        // Widened before multiplying, as a frame number times 1000 can pass 32 bits. At 44100 Hz
        // frame 44099 gives 999 ms, not 1000.
        const qint64 ms = qint64(c.frame) * 1000 / sampleRate;
        // A peak that rounds to nothing is "0.0", not "-0.0".
        const double peak = std::round(double(c.peakDb) * 10.0) / 10.0;
        // A peak of -0.04 rounds to -0.0, which equals 0.0 and is replaced; -3.26 prints as -3.3.
        out += QString::number(ms) + QLatin1Char('\t') +
               QString::number(peak == 0.0 ? 0.0 : peak, 'f', 1) + QLatin1Char('\n');
    }
    return out;
}

QString findClickList(const SampleStore& sound, CleanupStrength strength) {
    const std::atomic<bool> never{false};
    return clickListText(findClicks(sound, strength, {}, never), sound.sampleRate());
}

} // namespace wavelot
