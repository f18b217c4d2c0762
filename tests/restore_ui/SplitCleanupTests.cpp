// wavelot-split's clean-up: --list-clicks prints the clicks of a side at the strength asked
// for, --declick changes the exported tracks at the clicks and nowhere else (ffmpeg reads the
// files back), and the clean-up options that cannot be carried out end with exit 2 and say why.
#include "ActiveSoundEditor.h"
#include "Cleanup.h"
#include "CleanupFileCheck.h"
#include "CleanupOptions.h"
#include "ClickSide.h"
#include "LoadedSound.h"
#include "SampleStore.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

// Starts out as a failure: exitCode stays -1 with empty texts unless the program ends normally, so
// a check for exit 0 or 2 fails on a run that never finished.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs wavelot-split in a process of its own and waits up to two minutes. A program that cannot
// start, crashes or runs out of time gives the untouched Result. The arguments go over as a list
// with no shell between, so paths need no quoting.
Result split(const QStringList& args) {
    QProcess p;
    p.start(QString::fromUtf8(WAVELOT_SPLIT_PATH), args);
    Result r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The two side files are written once for the suite and only read by the tests, while each test
// gets a fresh engine. Tests that export must pick folder names of their own inside s_dir, since
// it is shared.
class SplitCleanupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        // Its music stops and starts on a note's edge: no step but the clicks.
        s_side = new ClickSide(makeClickSide(10, 9));
        s_path = s_dir->filePath(QStringLiteral("side.wav"));
        ASSERT_TRUE(writeClickSide(s_path, *s_side));
        // The same side with faint clicks besides, in the music and in the gap, every third
        // taking two samples to rise: the strengths part on these.
        ClickSide faint = *s_side;
        // The clicks start at 0.75 s and come every 0.7 s, so the last (k = 11) lies at 8.45 s.
        // Nothing here checks the bounds: the side must be longer than that by at least 50 frames.
        for (int k = 0; k < 12; ++k) {
            const int64_t at = ClickSide::Rate * 3 / 4 + int64_t(k) * ClickSide::Rate * 7 / 10;
            // Six peaks, each 1.5 times the one before, from 0.004 (k = 0) to about 0.030 (k = 5)
            // of full scale, then the same six again. Odd clicks point downwards.
            const double peak = 0.004 * std::pow(1.5, k % 6) * (k % 2 ? -1 : 1);
            for (int j = 0; j < 50; ++j) {
                // A decaying zigzag: 1.0 at the first sample, about -0.55 at the second, and only
                // 0.02 of the peak left by the last.
                double shape = std::exp(-4.0 * j / 50) * (j % 2 ? -0.6 : 1.0);
                // For k = 1, 4, 7 and 10 the second sample carries on upwards from 0.8 to 1.0
                // instead of swinging to the other side.
                if (k % 3 == 1 && j < 2)
                    shape = j == 0 ? 0.8 : 1.0;
                for (int ch = 0; ch < ClickSide::Channels; ++ch) {
                    int16_t& v = faint.samples[std::size_t((at + j) * ClickSide::Channels + ch)];
                    // The click is added to what is already there, and the sum is limited while
                    // still a long: narrowed first, a loud sample would wrap round to the opposite
                    // sign.
                    v = int16_t(
                        std::clamp<long>(v + std::lround(peak * shape * 32767), -32768L, 32767L));
                }
            }
        }
        s_faintPath = s_dir->filePath(QStringLiteral("faint.wav"));
        ASSERT_TRUE(writeClickSide(s_faintPath, faint));
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the directory with everything the tests exported
        // into it.
        delete s_side;
        delete s_dir;
    }
    /// The side as the program loads it.
    std::shared_ptr<const SampleStore> loadedStore(const QString& path = s_path) {
        // -1 means no answer yet, which keeps a load still running apart from one that reported 0
        // for failure.
        int loaded = -1;
        QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&](int ok) { loaded = ok; });
        engine.SetStorageMode(0);
        // A refused file, a wait of over a minute and a failed load all give nullptr, so callers
        // must check the store before using it. The wait runs the event loop, which lets
        // LoadingDone arrive.
        if (engine.LoadFromFile(path) != 0 ||
            !QTest::qWaitFor([&] { return loaded >= 0; }, 60000) || loaded != 1)
            return nullptr;
        return engine.loadedSound()->store;
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline ClickSide* s_side = nullptr;
    static inline QString s_path;
    static inline QString s_faintPath;
    ActiveSoundEditor engine;
};

} // namespace

TEST_F(SplitCleanupTest, ListClicksPrintsEveryClickOfTheSideAtTheStrengthAskedFor) {
    const Result r = split({QStringLiteral("--list-clicks"), s_path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The newline at the end of the output would otherwise leave an empty last line, which has no
    // two cells.
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::vector<double> onsets;
    for (const QString& line : lines) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 2) << line.toStdString();
        bool msOk = false, dbOk = false;
        onsets.push_back(cells[0].toDouble(&msOk));
        const double db = cells[1].toDouble(&dbOk);
        ASSERT_TRUE(msOk && dbOk) << line.toStdString();
        // The side's clicks are 0.25 to 0.55 of full scale at their first sample.
        EXPECT_GE(db, -13.5) << line.toStdString();
        // 0.25 of full scale is -12.0 dB and 0.55 is -5.2 dB, so the limits leave about 1.5 dB on
        // either side.
        EXPECT_LE(db, -3.7) << line.toStdString();
    }
    // Each click put into the side is printed, within 2 ms of its onset, and no other.
    ASSERT_EQ(onsets.size(), s_side->clickFrames.size()) << r.out.toStdString();
    // Pairing by index needs both lists in order of time and, as checked above, of equal length.
    for (std::size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i], double(s_side->clickFrames[i]) * 1000.0 / ClickSide::Rate, 2.0)
            << "click " << i;

    // The strength of --declick decides the clicks listed, with or without its word.
    const std::shared_ptr<const SampleStore> store = loadedStore(s_faintPath);
    ASSERT_TRUE(store);
    // Were the lists alike, the comparisons below would pass even if the program ignored the
    // strength word.
    ASSERT_NE(findClickList(*store, CleanupStrength::Light),
              findClickList(*store, CleanupStrength::Strong));
    ASSERT_NE(findClickList(*store, CleanupStrength::Normal),
              findClickList(*store, CleanupStrength::Strong));
    struct Case {
        QStringList args;
        CleanupStrength strength;
    };
    const Case cases[] = {
        {{QStringLiteral("--declick"), QStringLiteral("light")}, CleanupStrength::Light},
        {{QStringLiteral("--declick"), QStringLiteral("strong")}, CleanupStrength::Strong},
        {{QStringLiteral("--declick")}, CleanupStrength::Normal}, // the file follows
    };
    for (const Case& c : cases) {
        // The case's arguments come first, so a bare --declick is followed by another option,
        // which must not be taken for its strength.
        const Result listed =
            split(c.args + QStringList{QStringLiteral("--list-clicks"), s_faintPath});
        ASSERT_EQ(listed.exitCode, 0) << c.args.join(' ').toStdString() << listed.err.toStdString();
        EXPECT_EQ(listed.out, findClickList(*store, c.strength)) << c.args.join(' ').toStdString();
    }
}

TEST_F(SplitCleanupTest, DeclickedTracksDifferFromThePlainOnesAtTheClicksOnly) {
    if (!haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed: the written files cannot be read back";
    const QString plainDir = s_dir->filePath(QStringLiteral("plain"));
    const QString cleanDir = s_dir->filePath(QStringLiteral("clean"));
    // Both exports share the split and the sample size, so their samples pair up one to one. 32
    // bits keep rounding far under the 1e-6 compared with below; a single 16-bit step is already
    // about 3e-5.
    const QStringList common{QStringLiteral("--equal"), QStringLiteral("2"),
                             QStringLiteral("--bits"), QStringLiteral("32")};
    const Result plain = split(common + QStringList{QStringLiteral("--export"), plainDir, s_path});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    const Result clean = split(common + QStringList{QStringLiteral("--declick"),
                                                    QStringLiteral("--export"), cleanDir, s_path});
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    // Where each track starts: the listing of the same split.
    const Result listing = split(common.mid(0, 2) + QStringList{s_path});
    ASSERT_EQ(listing.exitCode, 0);
    const QStringList rows = listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    ASSERT_EQ(rows.size(), 2);

    const std::shared_ptr<const SampleStore> store = loadedStore();
    ASSERT_TRUE(store);
    // Searched at Normal because the export above used --declick without a strength word; another
    // strength could give other stretches than those the program repaired.
    const std::vector<ClickMark> clicks =
        findClicks(*store, CleanupStrength::Normal, {}, std::atomic<bool>(false));
    ASSERT_EQ(clicks.size(), s_side->clickFrames.size());
    std::vector<int> clicksChanged(clicks.size(), 0);
    for (int t = 0; t < 2; ++t) {
        const QString name = QStringLiteral("/side_%1.wav").arg(t + 1);
        const std::vector<float> a = decodeWithFfmpeg(plainDir + name);
        const std::vector<float> b = decodeWithFfmpeg(cleanDir + name);
        ASSERT_FALSE(a.empty()) << name.toStdString();
        ASSERT_EQ(a.size(), b.size()) << name.toStdString();
        // The fifth cell is the track's start in milliseconds: 5000 becomes frame 220500 at 44.1
        // kHz. Multiplying before dividing keeps the 44.1 frames of each millisecond from being
        // cut to 44.
        const int64_t startFrame =
            rows[t].split(QLatin1Char('\t')).at(4).toLongLong() * ClickSide::Rate / 1000;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::fabs(a[i] - b[i]) < 1e-6f)
                continue;
            // Samples are interleaved, so the division gives every channel of a frame the same
            // number, counted from the start of the side as the clicks are.
            const int64_t frame = startFrame + int64_t(i / ClickSide::Channels);
            // The end is exclusive: a click at frame 1000 with a length of 50 covers 1000 to 1049.
            const auto at = std::find_if(clicks.begin(), clicks.end(), [&](const ClickMark& c) {
                return frame >= c.frame && frame < c.frame + c.lengthFrames;
            });
            // Must stay ahead of the line that uses the position as an index, since end() would
            // point past clicksChanged.
            ASSERT_NE(at, clicks.end()) << name.toStdString() << ": changed at frame " << frame;
            // Small changes inside a click's stretch are allowed but do not count as its removal;
            // with clicks of at least 0.25, taking one down moves some sample by more than 0.05.
            if (std::fabs(a[i] - b[i]) > 0.05f)
                clicksChanged[std::size_t(at - clicks.begin())] = 1;
        }
    }
    // And every click was taken down.
    for (std::size_t c = 0; c < clicks.size(); ++c)
        EXPECT_TRUE(clicksChanged[c]) << "click at frame " << clicks[c].frame;
}

TEST_F(SplitCleanupTest, CleanUpOptionsThatCannotBeCarriedOutEndWithTheirReason) {
    // Never created by the test, so its existence at the end would show that a refused run had
    // begun to export.
    const QString dir = s_dir->filePath(QStringLiteral("never"));
    struct Case {
        QStringList args;
        const char* says;
    };
    // The values lie just beyond what is accepted: 15 between the allowed rumble steps, 2 below
    // the lowest amount, and 6,5 with a decimal comma. A --rumble directly before --export must
    // complain of its missing value.
    const Case cases[] = {
        {{QStringLiteral("--declick"), s_path},
         "--declick is a clean-up option: it needs --export"},
        {{QStringLiteral("--dehiss"), QStringLiteral("6"), s_path},
         "--dehiss is a clean-up option: it needs --export"},
        {{QStringLiteral("--rumble"), QStringLiteral("15"), QStringLiteral("--export"), dir,
          s_path},
         "--rumble needs 10, 20 or 30 (Hz)"},
        {{QStringLiteral("--rumble"), QStringLiteral("--export"), dir, s_path},
         "--rumble needs 10, 20 or 30 (Hz)"},
        {{QStringLiteral("--dehiss"), QStringLiteral("2"), QStringLiteral("--export"), dir, s_path},
         "--dehiss needs an amount in dB from 3 to 30"},
        {{QStringLiteral("--dehiss"), QStringLiteral("6,5"), QStringLiteral("--export"), dir,
          s_path},
         "--dehiss needs an amount in dB from 3 to 30"},
        {{QStringLiteral("--declick"), QStringLiteral("loud"), QStringLiteral("--export"), dir,
          s_path},
         "unexpected argument: "},
        {{QStringLiteral("--list-clicks"), QStringLiteral("--export"), dir, s_path},
         "--list-clicks prints the clicks instead of the tracks: it takes no --export"},
        {{QStringLiteral("--list-clicks"), QStringLiteral("--rumble"), QStringLiteral("20"),
          s_path},
         "--rumble and --dehiss change the exported tracks"},
        {{QStringLiteral("--list-clicks"), QStringLiteral("--write-cue"),
          s_dir->filePath(QStringLiteral("side.cue")), s_path},
         "--list-clicks prints the clicks instead of the tracks: it takes no --write-cue"},
    };
    for (const Case& c : cases) {
        const std::string shown = c.args.join(' ').toStdString();
        const Result r = split(c.args);
        EXPECT_EQ(r.exitCode, 2) << shown;
        // Only the beginning is compared, so the message may go on, as "unexpected argument: "
        // does.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("wavelot-split: ") + QLatin1String(c.says)))
            << shown << "\n"
            << r.err.left(200).toStdString();
        // Standard output has to stay empty, so a script reading it never takes an error for a
        // listing.
        EXPECT_TRUE(r.out.isEmpty()) << shown;
    }
    // Nothing was written.
    EXPECT_FALSE(QDir(dir).exists());
    EXPECT_FALSE(QFile::exists(s_dir->filePath(QStringLiteral("side.cue"))));
}
