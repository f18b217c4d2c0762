// Whole record sides, made here with known truth (where every track ends and the next one
// starts), listed by the command-line tool as a user would list them, in one table of sides and
// modes: by silence at the side's suggested threshold and minimum length with the lines in the
// middle of each silence, by the number of tracks without a threshold, and with no setting at
// all. The same sides encoded as MP3 and AAC are split in the same gaps, and by silence list
// like their WAV; the long side's are decoded in stretches side by side.
#include "Fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

extern char** environ;

using namespace wavelot::testing;

namespace {

/// Runs `program` (looked up on PATH) without a shell through posix_spawn, its output thrown
/// away; answers its exit code, -1 when it could not start or did not end normally.
int runQuietly(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool haveEncoder(const char* name) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    if (!p.waitForFinished(30000))
        return false;
    return QString::fromUtf8(p.readAllStandardOutput())
        .contains(QLatin1Char(' ') + QLatin1String(name) + QLatin1Char(' '));
}

/// One kind of side: its tracks and gaps, its noise, and the settings its kind calls for.
struct SideKind {
    const char* name = "";
    int rate = 44100;
    int channels = 2;
    std::vector<int> trackMs;
    std::vector<int> gapMs; // between tracks
    int leadInMs = 600;
    int leadOutMs = 1500;
    double hissRms = 0;         // tape hiss, everywhere
    bool vinyl = false;         // surface noise, rumble and clicks, everywhere
    double crowd = 0;           // a live room's noise in the gaps
    bool quietPassages = false; // a soft passage and a lone short note inside a track
    int pluckIntroMs = 0;       // every track but the first opens with single plucks
    int fadeMs = 2500;          // each track fades out by fadeDb over its last fadeMs
    double fadeDb = 60;
    // What a user of this kind of side would set.
    const char* threshold = "800";
    const char* minimumLength = "1500";
};

void PrintTo(const SideKind& k, std::ostream* os) {
    *os << k.name;
}

/// Where the tracks of a made side lie: track i sounds in [starts[i], ends[i]).
struct Truth {
    std::vector<int> starts;
    std::vector<int> ends;
};

/// Music: a steady low pad, notes on top (a few partials, quick attack, slow decay) and some
/// noise, never quiet for long; each track ends in a fade-out (to -60 dB unless the kind says).
class SideMaker {
public:
    explicit SideMaker(const SideKind& kind) : m_kind(kind), m_random(42) {}

    std::vector<int16_t> make(Truth& truth) {
        int at = m_kind.leadInMs;
        silence(m_kind.leadInMs);
        for (size_t t = 0; t < m_kind.trackMs.size(); ++t) {
            truth.starts.push_back(at);
            track(m_kind.trackMs[t], t);
            at += m_kind.trackMs[t];
            truth.ends.push_back(at);
            const int gap = t < m_kind.gapMs.size() ? m_kind.gapMs[t] : m_kind.leadOutMs;
            silence(gap, t < m_kind.gapMs.size());
            at += gap;
        }
        std::vector<int16_t> out;
        out.reserve(m_samples.size() * size_t(m_kind.channels));
        for (double v : m_samples) {
            const auto s = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
            for (int c = 0; c < m_kind.channels; ++c)
                out.push_back(s);
        }
        return out;
    }

private:
    double uniform() { return std::uniform_real_distribution<double>(-1.0, 1.0)(m_random); }
    int64_t frames(int ms) const { return int64_t(ms) * m_kind.rate / 1000; }

    /// What lies under everything: hiss, and on vinyl surface noise, rumble and clicks.
    double noiseFloor() {
        double v = 0;
        if (m_kind.hissRms > 0) {
            // Tape hiss has little above 10 kHz: white noise through a one-pole low-pass
            // (which keeps a third of its power), scaled to the wanted RMS.
            m_hiss = 0.5 * m_hiss + 0.5 * uniform();
            v += m_kind.hissRms * 3.0 * m_hiss;
        }
        if (m_kind.vinyl) {
            const double t = double(m_samples.size()) / m_kind.rate;
            v += 0.003 * uniform() + 0.006 * std::sin(2 * std::numbers::pi * 17 * t);
            if (m_clickLeft == 0 && m_untilClick-- <= 0) {
                m_untilClick = frames(200 + int(std::abs(uniform()) * 500));
                m_clickLeft = frames(1) + int64_t(std::abs(uniform()) * double(frames(2)));
                m_clickLevel = 0.4 + 0.5 * std::abs(uniform());
            }
            if (m_clickLeft > 0) {
                --m_clickLeft;
                v += (m_clickLeft % 2 ? 1 : -1) * m_clickLevel;
            }
        }
        return v;
    }

    void silence(int ms, bool betweenTracks = false) {
        for (int64_t f = 0; f < frames(ms); ++f)
            m_samples.push_back(noiseFloor() + (betweenTracks ? m_kind.crowd * uniform() : 0.0));
    }

    /// A quiet intro: single plucks over the floor, 0.2 to 1 s apart, each above the tape
    /// side's threshold for 20 to 40 ms and decaying into the hiss.
    void pluckIntro(int ms) {
        const int64_t n = frames(ms);
        int64_t next = 0;
        double hz = 0, peak = 0;
        int64_t start = 0;
        for (int64_t f = 0; f < n; ++f) {
            if (f >= next && n - f > frames(300)) {
                start = f;
                hz = 220.0 * std::pow(2.0, int(std::abs(uniform()) * 19) / 12.0);
                peak = 0.11 + 0.035 * std::abs(uniform());
                next = f + frames(200 + int(std::abs(uniform()) * 800));
            }
            const double age = double(f - start) / m_kind.rate;
            const double env = peak * std::min(1.0, age / 0.002) * std::exp(-age / 0.025);
            const double ph = 2 * std::numbers::pi * hz * age;
            m_samples.push_back(env * (std::sin(ph) + 0.3 * std::sin(2 * ph)) / 1.3 + noiseFloor());
        }
    }

    void track(int ms, size_t number) {
        if (m_kind.pluckIntroMs > 0 && number > 0) {
            pluckIntro(m_kind.pluckIntroMs);
            ms -= m_kind.pluckIntroMs;
        }
        const int64_t n = frames(ms);
        const int64_t fade = std::max<int64_t>(1, frames(m_kind.fadeMs));
        const double base = 55.0 * (1 + int(number % 3));
        struct Note {
            double hz;
            int64_t start;
        };
        std::vector<Note> notes;
        int64_t nextNote = 0;
        // A soft passage (at -28 dBFS, above every suggested threshold) and, after it, a lone
        // short note between two quiet stretches shorter than the minimum lengths.
        const bool quiet = m_kind.quietPassages && number == 1;
        const int64_t softFrom = frames(3000), softTo = frames(6000);
        const int64_t hushFrom = frames(6000), noteAt = frames(6700), hushTo = frames(7550);
        for (int64_t f = 0; f < n; ++f) {
            const double t = double(f) / m_kind.rate;
            if (f >= nextNote) {
                notes.push_back({base * std::pow(2.0, int(std::abs(uniform()) * 24) / 12.0), f});
                if (notes.size() > 4)
                    notes.erase(notes.begin());
                nextNote = f + frames(180 + int(std::abs(uniform()) * 300));
            }
            double v = 0.12 * std::sin(2 * std::numbers::pi * base * t) + 0.04 * uniform();
            for (const Note& note : notes) {
                const double age = double(f - note.start) / m_kind.rate;
                const double env = std::min(1.0, age / 0.01) * std::exp(-age / 0.35);
                const double ph = 2 * std::numbers::pi * note.hz * t;
                v += 0.25 * env * (std::sin(ph) + 0.5 * std::sin(2 * ph) + 0.25 * std::sin(3 * ph));
            }
            if (quiet && f >= softFrom && f < softTo)
                v *= 0.08; // about -28 dBFS at its peaks
            if (quiet && f >= hushFrom && f < hushTo) {
                const double age = double(f - noteAt) / m_kind.rate;
                v = f >= noteAt && age < 0.15
                        ? 0.3 * std::sin(2 * std::numbers::pi * 440 * t) * std::exp(-age / 0.05)
                        : 0.0;
            }
            if (f > n - fade)
                v *= std::pow(10.0, -m_kind.fadeDb / 20.0 * double(f - (n - fade)) / double(fade));
            m_samples.push_back(v + noiseFloor());
        }
    }

    const SideKind& m_kind;
    std::mt19937 m_random;
    std::vector<double> m_samples;
    double m_hiss = 0;
    int64_t m_untilClick = 0;
    int64_t m_clickLeft = 0;
    double m_clickLevel = 0;
};

/// The boundaries a listing of the tool puts between its rows (row j's end, which is row
/// j + 1's start); empty with an error when the tool failed.
std::vector<int> listBoundaries(const QStringList& args, QString& problem) {
    QProcess cli;
    cli.start(QStringLiteral(WAVELOT_SPLIT_PATH), args);
    if (!cli.waitForFinished(120000) || cli.exitCode() != 0) {
        problem = QStringLiteral("exit %1: %2")
                      .arg(cli.exitCode())
                      .arg(QString::fromUtf8(cli.readAllStandardError()));
        return {};
    }
    const QStringList lines =
        QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::vector<int> bounds;
    for (int i = 1; i + 1 < lines.size(); ++i)
        bounds.push_back(lines[i].split(QLatin1Char('\t')).value(5).toInt());
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    if (!err.isEmpty())
        problem = err;
    return bounds;
}

/// Every gap holds one boundary and no boundary lies in a track. A silence listing may also
/// put a boundary into the lead-in or the lead-out (a row of silence alone), when
/// `leadBoundaries`.
void expectEveryGapSplit(std::vector<int> bounds, const Truth& truth, const char* how,
                         bool leadBoundaries = false) {
    if (leadBoundaries)
        std::erase_if(bounds,
                      [&](int b) { return b <= truth.starts.front() || b >= truth.ends.back(); });
    ASSERT_EQ(bounds.size() + 1, truth.starts.size())
        << how << ": boundaries " << ::testing::PrintToString(bounds) << ", tracks starting at "
        << ::testing::PrintToString(truth.starts);
    for (size_t i = 0; i < bounds.size(); ++i) {
        EXPECT_GE(bounds[i], truth.ends[i]) << how << ": boundary " << i << " in track " << i;
        EXPECT_LE(bounds[i], truth.starts[i + 1])
            << how << ": boundary " << i << " in track " << i + 1;
    }
}

class RecordSide : public ::testing::TestWithParam<SideKind> {};

/// One way of listing a side: its options and what its listing may hold.
struct ListingMode {
    const char* name;
    QStringList options;
    bool leadRows;   ///< rows of lead-in or lead-out alone are listed (the silence listings)
    bool likeItsWav; ///< an encoded form lists within 50 ms of the WAV
};

std::vector<ListingMode> listingModes(const SideKind& kind, int tracks) {
    const QStringList usualSetting{QStringLiteral("--threshold"), QLatin1String(kind.threshold),
                                   QStringLiteral("--min-length"),
                                   QLatin1String(kind.minimumLength)};
    const QStringList middle{QStringLiteral("--split-at"), QStringLiteral("middle")};
    // A pluck barely above the threshold may be heard a few ms longer or shorter once encoded,
    // which moves the end of a portion by a pluck, and a long fade sinks into the floor so
    // gently that its quietest stretch begins a block or two earlier or later: such a side's
    // forms are held to the gaps alone.
    const bool soft = kind.pluckIntroMs > 0 || kind.fadeMs > 2500;
    return {
        {"silence", usualSetting + middle, true, !soft},
        {"track count", QStringList{QStringLiteral("--tracks"), QString::number(tracks)} + middle,
         false, false},
        {"automatic", {QStringLiteral("--auto")}, true, false},
    };
}

TEST_P(RecordSide, ListsEveryGapAndNoneInsideMusicInEveryModeAndForm) {
    const SideKind& kind = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Truth truth;
    const QString wav = dir.filePath(QStringLiteral("side.wav"));
    ASSERT_TRUE(writeWav(wav, SideMaker(kind).make(truth), kind.rate, kind.channels));

    struct Form {
        const char* encoder;
        const char* file;
        std::vector<std::string> args;
    };
    const Form forms[] = {
        {"libmp3lame", "side.mp3", {"-c:a", "libmp3lame", "-b:a", "160k"}},
        {"aac", "side.m4a", {"-c:a", "aac", "-b:a", "128k"}},
    };
    QStringList files{wav};
    for (const Form& form : forms) {
        if (!haveEncoder(form.encoder)) {
            ADD_FAILURE() << "ffmpeg has no " << form.encoder << " encoder";
            continue;
        }
        const QString encoded = dir.filePath(QLatin1String(form.file));
        std::vector<std::string> args{"-v", "error", "-y", "-i", wav.toStdString()};
        args.insert(args.end(), form.args.begin(), form.args.end());
        args.push_back(encoded.toStdString());
        ASSERT_EQ(runQuietly("ffmpeg", args), 0) << form.file;
        files << encoded;
    }

    for (const ListingMode& mode : listingModes(kind, int(truth.starts.size()))) {
        std::vector<int> wavBounds;
        for (const QString& file : files) {
            const std::string how =
                std::string(mode.name) + ", " + QFileInfo(file).suffix().toStdString();
            QString problem;
            const std::vector<int> got = listBoundaries(mode.options + QStringList{file}, problem);
            // The automatic listing says on standard error which threshold it chose.
            if (mode.options.contains(QStringLiteral("--auto"))) {
                EXPECT_TRUE(problem.contains(QStringLiteral("threshold"))) << how;
                problem.clear();
            }
            EXPECT_TRUE(problem.isEmpty()) << how << " " << qPrintable(problem);
            expectEveryGapSplit(got, truth, how.c_str(), mode.leadRows);
            if (file == wav) {
                wavBounds = got;
            } else if (mode.likeItsWav) {
                ASSERT_EQ(got.size(), wavBounds.size()) << how;
                for (size_t i = 0; i < got.size(); ++i)
                    EXPECT_NEAR(got[i], wavBounds[i], 50) << how << " boundary " << i;
            }
        }
    }
}

SideKind clean() {
    SideKind k;
    k.name = "CleanCd";
    k.trackMs = {9000, 7000, 11000, 8000};
    k.gapMs = {2000, 2500, 1800};
    return k;
}
SideKind vinyl() {
    SideKind k;
    k.name = "VinylWithClicksAndRumble";
    k.trackMs = {10000, 8000, 9000};
    k.gapMs = {2500, 3000};
    k.vinyl = true;
    k.leadInMs = 2000;
    k.leadOutMs = 3000;
    return k;
}
SideKind tape() {
    SideKind k;
    k.name = "TapeHiss";
    k.trackMs = {8000, 9000, 8000};
    k.gapMs = {4000, 4500};
    k.hissRms = std::pow(10.0, -38.0 / 20.0);
    k.threshold = "3000";
    k.minimumLength = "3500";
    return k;
}
SideKind tapeQuietIntro() {
    // Hiss peaking at -21 dBFS, just below the usual threshold of a tape, and tracks that
    // open with single plucks barely above it: notes, not clicks, however short.
    SideKind k = tape();
    k.name = "TapeQuietIntroOfPlucks";
    k.trackMs = {12000, 26000, 24000};
    k.hissRms = std::pow(10.0, -30.8 / 20.0);
    k.pluckIntroMs = 9000;
    return k;
}
SideKind live() {
    SideKind k;
    k.name = "TightLiveGaps";
    k.trackMs = {8000, 7000, 9000, 7000};
    k.gapMs = {700, 900, 800};
    k.crowd = 0.004;
    k.fadeMs = 300; // a live band stops, it does not fade
    k.minimumLength = "500";
    k.leadOutMs = 1000;
    return k;
}
SideKind quietPassages() {
    SideKind k;
    k.name = "QuietPassagesInsideTracks";
    k.trackMs = {8000, 11000, 8000};
    k.gapMs = {2500, 2500};
    k.quietPassages = true;
    return k;
}
SideKind mono22k() {
    SideKind k;
    k.name = "Mono22kHz";
    k.rate = 22050;
    k.channels = 1;
    k.trackMs = {8000, 9000, 7000};
    k.gapMs = {2000, 2200};
    k.vinyl = true;
    return k;
}

SideKind mono22kLongFades() {
    // Tracks that fade over 9 s into the surface noise: a portion begins where a fade sinks
    // below the threshold, seconds before the gap itself.
    SideKind k = mono22k();
    k.name = "Mono22kHzLongFades";
    k.trackMs = {16000, 18000, 15000};
    k.fadeMs = 9000;
    k.fadeDb = 32;
    return k;
}

SideKind longVinyl() {
    SideKind k;
    k.name = "LongVinylSideInStretches"; // over a minute: lossy forms decode in stretches
    k.trackMs = {9000, 11000, 8000, 10000, 9500, 8500, 10500};
    k.gapMs = {2500, 1800, 3000, 2200, 2600, 2000};
    k.vinyl = true;
    k.leadInMs = 1500;
    return k;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordSide,
                         ::testing::Values(clean(), vinyl(), tape(), tapeQuietIntro(), live(),
                                           quietPassages(), mono22k(), mono22kLongFades(),
                                           longVinyl()),
                         [](const ::testing::TestParamInfo<SideKind>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
