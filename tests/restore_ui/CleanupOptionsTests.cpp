// The command line's clean-up options: what each good form sets, what each bad one says, and
// the click list's lines.
#include "CleanupOptions.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace wavelot;

namespace {

// What one call of the option reader leaves behind, kept together so that a test can check all its
// outputs.
struct Parsed {
    bool taken = false;
    int next = 0; ///< where the reader stands afterwards
    QString error;
    CleanupOptions options;
};

// Reads the option at index 0 with fresh options. The reader moves `i` to the last argument it
// used: 0 afterwards means the option alone, 1 means that its value was taken too.
Parsed parse(const QStringList& args) {
    Parsed p;
    int i = 0;
    p.taken = parseCleanupOption(args, i, p.options, p.error);
    p.next = i;
    return p;
}

} // namespace

TEST(CleanupOptions, GoodFormsSetTheirChoiceAndTakeTheirValue) {
    using S = CleanupStrength;
    struct Case {
        QStringList args;
        int next;
        bool declick;
        S strength;
        bool rumble;
        int hz;
        bool dehiss;
        double db;
        bool list;
    };
    // Every row lists all the fields, so an option that touched another one's setting would be
    // caught; the untouched ones stay at normal, 20 Hz and 12 dB. Strength words are matched with
    // their case: "Strong" is not taken as a value, so the index stays at 0 and the strength at
    // normal.
    const Case cases[] = {
        {{"--declick"}, 0, true, S::Normal, false, 20, false, 12.0, false},
        {{"--declick", "light"}, 1, true, S::Light, false, 20, false, 12.0, false},
        {{"--declick", "strong"}, 1, true, S::Strong, false, 20, false, 12.0, false},
        {{"--declick", "normal"}, 1, true, S::Normal, false, 20, false, 12.0, false},
        // No strength word follows: normal, and what follows is left to the next option or
        // the file.
        {{"--declick", "side.flac"}, 0, true, S::Normal, false, 20, false, 12.0, false},
        {{"--declick", "--rumble", "10"}, 0, true, S::Normal, false, 20, false, 12.0, false},
        {{"--declick", "Strong"}, 0, true, S::Normal, false, 20, false, 12.0, false},
        {{"--rumble", "10"}, 1, false, S::Normal, true, 10, false, 12.0, false},
        {{"--rumble", "30"}, 1, false, S::Normal, true, 30, false, 12.0, false},
        {{"--dehiss", "3"}, 1, false, S::Normal, false, 20, true, 3.0, false},
        {{"--dehiss", "7.5"}, 1, false, S::Normal, false, 20, true, 7.5, false},
        {{"--dehiss", "30"}, 1, false, S::Normal, false, 20, true, 30.0, false},
        {{"--list-clicks"}, 0, false, S::Normal, false, 20, false, 12.0, true},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        EXPECT_TRUE(p.taken);
        EXPECT_EQ(p.error, QString());
        EXPECT_EQ(p.next, c.next);
        const CleanupSettings& s = p.options.settings;
        EXPECT_EQ(s.declick, c.declick);
        EXPECT_EQ(s.strength, c.strength);
        EXPECT_EQ(s.rumble, c.rumble);
        EXPECT_EQ(s.rumbleHz, c.hz);
        EXPECT_EQ(s.dehiss, c.dehiss);
        EXPECT_DOUBLE_EQ(s.hissDb, c.db);
        EXPECT_EQ(p.options.listClicks, c.list);
    }
}

TEST(CleanupOptions, BadValuesAreRefusedWithWhatTheOptionNeeds) {
    // A missing value and a wrong one give the same message. The amounts 2.9 and 31 lie just
    // outside the range, and a number followed by a unit is refused whole, not read up to the
    // unit.
    const QString rumble = QStringLiteral("--rumble needs 10, 20 or 30 (Hz)");
    const QString dehiss = QStringLiteral("--dehiss needs an amount in dB from 3 to 30");
    const std::pair<QStringList, QString> cases[] = {
        {{"--rumble"}, rumble},         {{"--rumble", "15"}, rumble},
        {{"--rumble", "20Hz"}, rumble}, {{"--rumble", "-20"}, rumble},
        {{"--rumble", ""}, rumble},     {{"--dehiss"}, dehiss},
        {{"--dehiss", "2.9"}, dehiss},  {{"--dehiss", "31"}, dehiss},
        {{"--dehiss", "12dB"}, dehiss}, {{"--dehiss", "nan"}, dehiss},
        {{"--dehiss", "inf"}, dehiss},  {{"--dehiss", "7,5"}, dehiss},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Parsed p = parse(args);
        // A refused value still counts as taken: the option was recognised, and the error says
        // what it needs. Only arguments that belong to other readers give false, and then without
        // an error.
        EXPECT_TRUE(p.taken);
        EXPECT_EQ(p.error, message);
        // A refused value turns nothing on.
        EXPECT_FALSE(p.options.settings.any());
    }
}

TEST(CleanupOptions, OtherArgumentsAreLeftToTheOtherReaders) {
    // Near misses of the real names, so matching by prefix or without the dashes would fail here.
    // The word after them is a valid strength, which the reader must leave alone as well.
    for (const char* a : {"--declicks", "--export", "-d", "declick", "--list-click"}) {
        const Parsed p = parse({QString::fromLatin1(a), QStringLiteral("strong")});
        EXPECT_FALSE(p.taken) << a;
        EXPECT_EQ(p.next, 0) << a;
        EXPECT_TRUE(p.error.isEmpty()) << a;
    }
}

TEST(CleanupOptions, TheUsageNamesEveryOption) {
    const QString usage = QString::fromLatin1(cleanupUsage());
    for (const char* o : {"--declick", "--rumble HZ", "--dehiss DB", "--list-clicks"})
        EXPECT_TRUE(usage.contains(QLatin1String(o))) << o;
}

TEST(CleanupOptions, ClickLinesGiveTheOnsetInWholeMsAndThePeak) {
    // Onsets are cut to whole milliseconds, not rounded: frame 44099 at 44100 Hz is 999.98 ms and
    // prints 999. The last onset times 1000 is far beyond 32 bits, so the conversion needs 64-bit
    // arithmetic. Peaks are rounded to one decimal, and -0.04 must print as 0.0 without a minus
    // sign. The middle number of a mark is not printed.
    const std::vector<ClickMark> clicks = {
        {0, 40, -12.04f}, {44099, 60, -3.0f}, {44100, 44, -45.26f}, {441000441, 50, -0.04f}};
    EXPECT_EQ(clickListText(clicks, 44100),
              QStringLiteral("0\t-12.0\n999\t-3.0\n1000\t-45.3\n10000010\t0.0\n"));
    EXPECT_EQ(clickListText({}, 44100), QString());
    // A rate of 0 gives an empty text; the conversion to milliseconds would otherwise divide by
    // it.
    EXPECT_EQ(clickListText(clicks, 0), QString());
}

TEST(CleanupOptions, TheCleanUpNeedsAnExportAndTheClickListNone) {
    const QString needsExport =
        QStringLiteral(" is a clean-up option: it needs --export DIR (or --list-clicks)");
    struct Case {
        QStringList args;
        bool exporting;
        QString error;
    };
    // The same options can be right or wrong depending on what they come with: --declick needs an
    // export by itself but may go with --list-clicks. With two options and no export, the expected
    // message names --dehiss, the one given first.
    const Case cases[] = {
        {{}, false, {}},
        {{"--declick"}, true, {}},
        {{"--rumble", "20", "--dehiss", "6"}, true, {}},
        {{"--declick"}, false, QStringLiteral("--declick") + needsExport},
        {{"--dehiss", "6", "--declick"}, false, QStringLiteral("--dehiss") + needsExport},
        {{"--list-clicks"}, false, {}},
        {{"--declick", "strong", "--list-clicks"}, false, {}},
        {{"--list-clicks"},
         true,
         QStringLiteral("--list-clicks prints the clicks instead of the tracks: it takes no "
                        "--export")},
        {{"--list-clicks", "--rumble", "10"},
         false,
         QStringLiteral("--rumble and --dehiss change the exported tracks: they go with "
                        "--export, not with --list-clicks")},
    };
    for (const Case& c : cases) {
        CleanupOptions o;
        // The reader moves `i` past a value and the loop then steps to the next option: for
        // "--dehiss 6 --declick" it goes from 0 to 1 inside the call, then to 2.
        for (int i = 0; i < c.args.size(); ++i) {
            QString error;
            ASSERT_TRUE(parseCleanupOption(c.args, i, o, error));
            ASSERT_TRUE(error.isEmpty());
        }
        // Checked only after all arguments are read, since the verdict rests on the combination
        // and not on their order.
        EXPECT_EQ(checkCleanupOptions(o, c.exporting), c.error) << c.args.join(' ').toStdString();
    }
}
