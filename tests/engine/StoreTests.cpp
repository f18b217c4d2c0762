// The sample store in both storage modes: reads across chunk and buffer edges, the nameless
// temporary file on disk in its folder, a disk or a memory that runs out, and the engine's
// answer when no temporary file can be made.

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "Fixtures.h"
#include "LoadedSound.h"
#include "SampleStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

using namespace wavelot;

namespace {

/// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Keeps a deep copy of the old value, because the setenv() call that follows may invalidate
    // the pointer getenv() returned. An empty value still sets the variable, which differs from
    // the one-argument form: that one goes through here to save the old value and then unsets.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        ::setenv(name, value.constData(), 1);
    }
    /// Removes the variable for one scope.
    explicit ScopedEnv(const char* name) : ScopedEnv(name, QByteArray()) { ::unsetenv(name); }
    // Puts back exactly what the constructor found. m_had tells a variable that was set to an
    // empty string from one that was absent, which m_old alone could not.
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name, m_old.constData(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const char* m_name;
    bool m_had = false;
    QByteArray m_old;
};

// Maps the tests' loop number to a storage mode, 0 for memory and anything else for the temporary
// file, at a fixed 48000 Hz.
std::unique_ptr<SampleStore> make(int mode, int channels) {
    return makeSampleStore(mode == 0 ? StorageMode::Memory : StorageMode::TemporaryFile, 48000,
                           channels);
}

TEST(SampleStore, ReadsBackEveryFrameAcrossChunkAndBufferEdges) {
    for (int mode : {0, 1}) {
        for (int channels : {1, 2, 6}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " channels " << channels);
            auto store = make(mode, channels);
            ASSERT_TRUE(store);
            // 3.3 M samples in uneven blocks: several memory chunks, many file buffers.
            const int64_t frames = 3'300'001 / channels;
            // Sample k holds the value k. The largest is about 3.3 million, below 2^24, so each
            // value is exact and distinct as a float, and a lost, repeated or shifted sample shows
            // up as a mismatch.
            std::vector<float> all(size_t(frames * channels));
            std::iota(all.begin(), all.end(), 0.0f);
            int64_t at = 0;
            // Block lengths run 1, 4, 13, 40 and so on up to 29524, then wrap to 18572, staying
            // between 1 and 70001 frames. The min() below cuts the last block so that the total is
            // exactly `frames`.
            for (int64_t block = 1; at < frames; block = block * 3 % 70001 + 1) {
                const int64_t n = std::min(block, frames - at);
                ASSERT_TRUE(store->append(all.data() + at * channels, n));
                at += n;
            }
            // Before finish() the tail still sits in the append buffer: readable all the same.
            std::vector<float> tail(size_t(10 * channels));
            ASSERT_EQ(store->read(frames - 10, 10, tail.data()), 10);
            EXPECT_EQ(tail.back(), all.back());
            ASSERT_TRUE(store->finish());
            EXPECT_EQ(store->frameCount(), frames);
            EXPECT_EQ(store->channels(), channels);
            // Whole milliseconds, rounded down: the mono case has 3300001 frames, which is
            // 68750.02 ms and must be reported as 68750.
            EXPECT_EQ(store->durationMs(), frames * 1000 / 48000);

            // The data has no negative values, so a sample that read() left unwritten stays -1 and
            // fails the comparison.
            std::vector<float> back(all.size(), -1.0f);
            ASSERT_EQ(store->read(0, frames, back.data()), frames);
            EXPECT_TRUE(back == all);
            // Pieces at odd places, one running past the end.
            for (int64_t first :
                 {int64_t(0), int64_t(1), int64_t(262143), frames / 2, frames - 3}) {
                std::vector<float> piece(size_t(5000 * channels), -1.0f);
                const int64_t got = store->read(first, 5000, piece.data());
                // read() returns the number of frames it delivered, not an error, when the request
                // passes the end: starting at frames - 3 it gives 3 of the 5000. Only that many
                // are compared below.
                ASSERT_EQ(got, std::min<int64_t>(5000, frames - first));
                EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + got * channels,
                                       all.begin() + first * channels));
            }
            // Eight floats are room for one frame of the widest case, six channels. Starting
            // exactly at the end or before frame 0 must give 0 frames.
            float dummy[8];
            EXPECT_EQ(store->read(frames, 1, dummy), 0);
            EXPECT_EQ(store->read(-1, 1, dummy), 0);
        }
    }
}

TEST(SampleStore, RefusesASoundLongerThanTheTableCanTime) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        auto store =
            makeSampleStore(mode == 0 ? StorageMode::Memory : StorageMode::TemporaryFile, 1000, 1);
        ASSERT_TRUE(store);
        // At 1000 Hz a frame is a millisecond: the table's 32-bit times end at INT32_MAX.
        EXPECT_EQ(store->maximumFrames(), int64_t(INT32_MAX));
        // The buffer holds just 1000 frames while the second append claims INT32_MAX. Together
        // with the 1000 already stored that goes past the limit, and the store has to find this
        // out without touching the buffer, which is far too short for the claim.
        std::vector<float> block(1000, 0.5f);
        ASSERT_TRUE(store->append(block.data(), 1000));
        // Refused from the count alone, before a sample is read.
        EXPECT_FALSE(store->append(block.data(), store->maximumFrames()));
        EXPECT_NE(store->failure().find("longer"), std::string::npos) << store->failure();
        // A refused append must leave what was stored before it as it was.
        EXPECT_EQ(store->frameCount(), 1000);
    }
}

/// What this process has open in `folder` (a file there, named or not), as fstat sees it.
std::vector<struct stat> openFilesIn(const QString& folder) {
    // Goes through this process's descriptors under /proc/self/fd and keeps those whose link
    // target starts with the folder. A file without a name still has a target there that begins
    // with its folder's path, so it is found although a directory listing does not show it.
    std::vector<struct stat> found;
    // The links in /proc hold resolved paths, so the folder has to be resolved too. The slash at
    // the end keeps "/tmp/ab" from matching "/tmp/abc". The folder must exist: for a missing one
    // canonicalFilePath() is empty, and the remaining "/" would match every absolute path.
    const QString canonical = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files)) {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd);
        if (!target.startsWith(canonical))
            continue;
        struct stat st {};
        // Asks through the descriptor, since a nameless file has no path to stat. Directories that
        // happen to be open are left out.
        if (::fstat(fd.toInt(), &st) == 0 && S_ISREG(st.st_mode))
            found.push_back(st);
    }
    return found;
}

// Hidden entries count, so a leftover dot file is noticed. A folder that does not exist also
// counts as empty.
bool folderIsEmpty(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

TEST(SampleStore, TemporaryFileIsOnDiskWithoutANameInItsFolder) {
    QTemporaryDir home;
    const QString cache = home.filePath("cache");
    // For both variables nullopt means unset, while an empty QString means set to an empty string.
    // The two must lead to the same folder for TMPDIR.
    struct Case {
        const char* name;
        std::optional<QString> tmpdir;
        std::optional<QString> xdgCache;
        QString folder; ///< where the file must be
    };
    // The cases fix the order of choice: a non-empty TMPDIR is used as it is, then XDG_CACHE_HOME
    // if it is absolute, then .cache under HOME. The last two get the Brindle/Wavelot subfolder,
    // which the test does not create, so the store has to.
    const std::vector<Case> cases = {
        {"TMPDIR set", home.path(), cache, home.path()},
        {"cache folder", std::nullopt, cache, cache + "/Brindle/Wavelot"},
        {"empty TMPDIR", QString(), cache, cache + "/Brindle/Wavelot"},
        {"default cache folder", std::nullopt, std::nullopt,
         home.filePath(".cache/Brindle/Wavelot")},
        {"relative cache folder", std::nullopt, QStringLiteral("rel"),
         home.filePath(".cache/Brindle/Wavelot")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // HOME points into the temporary folder, so the default cases do not write to the real
        // user's cache.
        ScopedEnv homeVar("HOME", QFile::encodeName(home.path()));
        // Optionals let each case pick between the constructor that sets and the one that unsets.
        // They are built in place because a temporary copy would restore the variable as soon as
        // it was destroyed. At the end of each pass the environment is back as it was for the next
        // case.
        std::optional<ScopedEnv> tmp, xdg;
        c.tmpdir ? tmp.emplace("TMPDIR", QFile::encodeName(*c.tmpdir)) : tmp.emplace("TMPDIR");
        c.xdgCache ? xdg.emplace("XDG_CACHE_HOME", QFile::encodeName(*c.xdgCache))
                   : xdg.emplace("XDG_CACHE_HOME");
        EXPECT_EQ(QString::fromStdString(temporaryStoreFolder()), c.folder);

        auto store = make(1, 2);
        ASSERT_TRUE(store);
        const int64_t frames = 300000; // 2.4 MB, many times the store's write buffer
        std::vector<float> block(size_t(2 * frames));
        std::iota(block.begin(), block.end(), 0.0f);
        ASSERT_TRUE(store->append(block.data(), frames));
        ASSERT_TRUE(store->finish());
        // The home folder is exempt because the other cases put their cache folders inside it. The
        // link count below still proves that the file has no name there.
        EXPECT_TRUE(folderIsEmpty(c.folder) || c.folder == home.path());
        // The samples are in a file in that folder, and on its disk.
        const std::vector<struct stat> files = openFilesIn(c.folder);
        ASSERT_EQ(files.size(), size_t(1));
        EXPECT_EQ(files[0].st_nlink, 0u); // no name
        EXPECT_EQ(int64_t(files[0].st_size), frames * 2 * int64_t(sizeof(float)));
        // st_blocks counts units of 512 bytes, so the 2,400,000 bytes need at least 4688 of them.
        // st_size alone would also be satisfied by a sparse file that has no space behind it.
        EXPECT_GE(int64_t(files[0].st_blocks) * 512, frames * 2 * int64_t(sizeof(float)));
        float back[2] = {};
        ASSERT_EQ(store->read(frames - 1, 1, back), 1);
        EXPECT_EQ(back[1], block.back());
        // Closing the last descriptor of a file with no links is what frees its space, so the
        // store must be gone before the folder is searched again.
        store.reset();
        EXPECT_TRUE(openFilesIn(c.folder).empty()); // and gone with the store
    }
}

TEST(SampleStore, SixteenBitSourcesTakeHalfTheDiskAndReadBackExactly) {
    QTemporaryDir folder;
    ScopedEnv tmp("TMPDIR", QFile::encodeName(folder.path()));
    const int channels = 2;
    const int64_t frames = 700'001; // several write buffers, an uneven end
    // 7919 is odd, so k * 7919 % 65536 passes through all 65536 values before repeating. Sample 0
    // is -32768 / 32768 = -1.0 and sample 1 is -24849 / 32768. Division by a power of two is exact
    // in a float, so each sample stands for one 16-bit integer without rounding.
    std::vector<float> exact(size_t(frames * channels));
    for (size_t k = 0; k < exact.size(); ++k)
        exact[k] = float(int(k * 7919 % 65536) - 32768) / 32768.0f;
    // The change comes at sample 933334 of 1400002, with much already stored. The size expected
    // for this case is 4 bytes for every sample, so those written before the change must end up as
    // floats too.
    std::vector<float> turning = exact; // a stream that changes format two thirds in
    for (size_t k = exact.size() * 2 / 3; k < exact.size(); ++k)
        turning[k] = exact[k] * 0.7f;
    // Values equal to 16-bit ones that are not the same floats, one in a stretch of its own.
    std::vector<float> negativeZero = exact, notANumber = exact, beyond = exact;
    // -0.0 equals 0.0 under ==, but a 16-bit integer has no negative zero, so storing it as one
    // would lose the sign bit.
    negativeZero[123'457] = -0.0f;
    notANumber[400'003] = std::numeric_limits<float>::quiet_NaN();
    beyond[1'000'001] = 1.0f; // 32768 / 32768: no 16-bit integer
    struct Case {
        const char* name;
        const std::vector<float>* samples;
        bool sixteenBitSource;
        int bytesPerSample; ///< in the file once everything is stored
    };
    // The last case has the same samples as the first and differs only in the flag: without it the
    // store keeps 4 bytes per sample, even though every value would fit in 16 bits.
    const std::vector<Case> cases = {
        {"16-bit source", &exact, true, 2},
        {"16-bit source that turns to float", &turning, true, 4},
        {"16-bit source with a -0.0", &negativeZero, true, 4},
        {"16-bit source with a NaN", &notANumber, true, 4},
        {"16-bit source with a 1.0", &beyond, true, 4},
        {"float source", &exact, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float>& all = *c.samples;
        std::string why;
        auto store = makeSampleStore(StorageMode::TemporaryFile, 44100, channels, frames, &why,
                                     c.sixteenBitSource);
        ASSERT_TRUE(store) << why;
        int64_t at = 0;
        for (int64_t block = 1; at < frames; block = block * 5 % 50021 + 1) {
            const int64_t n = std::min(block, frames - at);
            ASSERT_TRUE(store->append(all.data() + at * channels, n));
            at += n;
        }
        ASSERT_TRUE(store->finish());
        const std::vector<struct stat> files = openFilesIn(folder.path());
        ASSERT_EQ(files.size(), size_t(1));
        // For 700001 stereo frames this is 2,800,004 bytes at 2 bytes per sample and 5,600,008 at
        // 4.
        EXPECT_EQ(int64_t(files[0].st_size), frames * channels * c.bytesPerSample);

        std::vector<float> back(all.size(), -2.0f);
        ASSERT_EQ(store->read(0, frames, back.data()), frames);
        // Compares bits rather than values: == would accept 0.0 for -0.0 and would reject a NaN
        // that came back intact.
        EXPECT_EQ(std::memcmp(back.data(), all.data(), all.size() * sizeof(float)), 0);
        // These pieces are compared with ==, which fails on any NaN. The NaN sits in frame 200001,
        // outside all four ranges (the nearest start at 65535 and 350000), so moving it or the
        // starts can break this check.
        for (int64_t first : {int64_t(1), int64_t(65535), frames / 2, frames - 7}) {
            std::vector<float> piece(size_t(3000 * channels), -2.0f);
            const int64_t got = store->read(first, 3000, piece.data());
            ASSERT_EQ(got, std::min<int64_t>(3000, frames - first));
            EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + got * channels,
                                   all.begin() + first * channels));
        }
    }
}

TEST(SampleStore, EngineKeepsSixteenBitFilesInHalfTheSpaceSampleForSample) {
    if (!fixtures::haveFfmpegTools() || !fixtures::haveEncoder("flac"))
        GTEST_SKIP() << "the ffmpeg tool with the flac encoder is needed for the test files";
    QTemporaryDir dir;
    const int64_t frames = 3 * 44100 + 5;
    const std::vector<int16_t> pcm = fixtures::makeInt16Pattern(frames * 2, 21);
    ASSERT_TRUE(fixtures::writeBytes(dir.filePath("p.raw"), pcm.data(), pcm.size() * 2));
    struct Case {
        const char* file;
        QStringList args;
        int bytesPerSample;
    };
    // The third file holds the same 16-bit values in a 24-bit FLAC, which is what ffmpeg's encoder
    // makes from s32. The store size follows the source's format and not its values, hence 4
    // bytes.
    const std::vector<Case> cases = {
        {"s16.wav", {"-c:a", "pcm_s16le"}, 2},
        {"s16.flac", {"-c:a", "flac"}, 2},
        {"s24.flac", {"-c:a", "flac", "-sample_fmt", "s32"}, 4},
    };
    // The store gets a folder of its own, so a source file the engine may have open in `dir` is
    // not counted with it.
    const QString folder = dir.filePath("store");
    ASSERT_TRUE(QDir().mkpath(folder));
    ScopedEnv tmp("TMPDIR", QFile::encodeName(folder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(fixtures::runFfmpeg(
            QStringList{"-f", "s16le", "-ar", "44100", "-ac", "2", "-i", dir.filePath("p.raw")} +
            c.args + QStringList{path}));
        ActiveSoundEditor engine;
        engine.SetStorageMode(1);
        // -1 means no answer yet, because LoadingDone reports 0 for failure and 1 for success.
        // LoadFromFile() returning 0 says only that loading began: the failure tests below also
        // get 0 from it.
        int done = -1;
        QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&done](int s) { done = s; });
        ASSERT_EQ(engine.LoadFromFile(path), 0);
        ASSERT_TRUE(fixtures::waitFor([&] { return done >= 0; }));
        ASSERT_EQ(done, 1);
        const std::vector<struct stat> files = openFilesIn(folder);
        ASSERT_EQ(files.size(), size_t(1));
        EXPECT_EQ(int64_t(files[0].st_size), frames * 2 * c.bytesPerSample);
        const std::shared_ptr<const LoadedSound> sound = engine.loadedSound();
        ASSERT_TRUE(sound);
        std::vector<float> back(size_t(frames * 2));
        ASSERT_EQ(sound->store->read(0, frames, back.data()), frames);
        // Counted and checked once, so a broken conversion gives one message and not up to 264610.
        int64_t mismatches = 0;
        for (size_t k = 0; k < back.size(); ++k)
            mismatches += back[k] != float(pcm[k]) / 32768.0f;
        EXPECT_EQ(mismatches, 0);
    }
}

/// A small RAM disk at `folder` for one scope (root only): a disk that fills up.
class SmallDisk {
public:
    // Without the right to mount, m_mounted stays false and nothing is thrown. The caller must
    // check mounted() and skip, or it would be writing to the ordinary disk.
    SmallDisk(const QString& folder, int kilobytes) : m_folder(QFile::encodeName(folder)) {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    // MNT_DETACH takes the disk out of the folder tree even while a file on it is still open.
    // Declare the object after the QTemporaryDir, so the unmount comes before that folder is
    // deleted.
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

TEST(SampleStore, FullDiskIsRefusedBeforehandOrToldWithTheFolderAndTheSpaceNeeded) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    SmallDisk disk(folder, 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "a small disk cannot be mounted here (needs root)";
    ScopedEnv tmp("TMPDIR", QFile::encodeName(folder));

    // 10 s of stereo at 48 kHz decode to 3.84 MB: more than the 1 MB disk holds.
    std::string why;
    // 480000 frames of two 4-byte samples are 3,840,000 bytes, shown as 3.8 MB in units of a
    // million bytes. The announced length alone is enough for the refusal, before anything is
    // appended.
    EXPECT_FALSE(makeSampleStore(StorageMode::TemporaryFile, 48000, 2, int64_t(48000) * 10, &why));
    EXPECT_NE(why.find(folder.toStdString()), std::string::npos) << why;
    EXPECT_NE(why.find("3.8 MB"), std::string::npos) << why;
    EXPECT_TRUE(folderIsEmpty(folder));

    // A stream that said it was short, and was not: the disk fills while it is stored.
    auto store = makeSampleStore(StorageMode::TemporaryFile, 48000, 2, 48000, &why);
    ASSERT_TRUE(store) << why;
    std::vector<float> second(2 * 48000, 0.5f);
    bool ok = true;
    int appended = 0;
    while (ok && appended < 10) {
        ok = store->append(second.data(), 48000);
        ++appended;
    }
    ok = ok && store->finish();
    EXPECT_FALSE(ok);
    // Fewer than ten means that an append reported the full disk, and not just the finish() at the
    // end.
    EXPECT_LT(appended, 10);
    const std::string& failure = store->failure();
    EXPECT_NE(failure.find(folder.toStdString()), std::string::npos) << failure;
    EXPECT_NE(failure.find("filled up"), std::string::npos) << failure;
    EXPECT_NE(failure.find("MB"), std::string::npos) << failure;
    EXPECT_FALSE(store->append(second.data(), 1)); // and it stays failed
}

TEST(SampleStore, MemoryThatRunsOutIsAFailedAppend) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer needs far more address space than any limit lets through";
#endif
    // Room for about 64 MB more than the process has mapped now, for this test only.
    QFile status(QStringLiteral("/proc/self/statm"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    // The first field of statm is the mapped size in pages, hence the factor of the page size.
    const int64_t mapped = status.readAll().split(' ').value(0).toLongLong() * ::getpagesize();
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without special rights. At 384,000 bytes per append, 64 MB last for about 174 of them.
    tight.rlim_cur = rlim_t(mapped + (64 << 20));
    auto store = makeMemoryStore(48000, 2);
    // The store and the block are allocated before the limit is set, so that the allocation that
    // fails is one inside append().
    std::vector<float> second(2 * 48000, 0.5f);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    bool ok = true;
    int appended = 0;
    while (ok && appended < 1000) { // 1000 s would take 384 MB
        ok = store->append(second.data(), 48000);
        ++appended;
    }
    ::setrlimit(RLIMIT_AS, &old);
    // Checks wait until the old limit is back: a failed one allocates memory for its message, and
    // an ASSERT in between would return with the limit still in force.
    EXPECT_FALSE(ok);
    EXPECT_LT(appended, 1000);
    EXPECT_NE(store->failure().find("Not enough memory"), std::string::npos) << store->failure();
    // After a failed append the store is incomplete, so finish() must not report success.
    EXPECT_FALSE(store->finish());
}

TEST(SampleStore, EngineReportsStorageFailureWhenNoTemporaryFileCanBeMade) {
    if (!fixtures::haveFfmpegTools() || !fixtures::haveEncoder("flac"))
        GTEST_SKIP() << "the ffmpeg tool with the flac encoder is needed for the test file";
    QTemporaryDir dir;
    const QString raw = dir.filePath("t.f32");
    fixtures::ToneLayout layout;
    layout.durationMs = 500;
    ASSERT_TRUE(fixtures::writeFloatRaw(raw, fixtures::makeTones(layout)));
    ASSERT_TRUE(fixtures::encodeFloat(raw, 44100, 2, dir.filePath("t.flac"), {}));

    // Unlike the cache folder, a folder named by TMPDIR is neither created nor replaced by another
    // choice when it is missing. The load fails and the detail names that folder.
    ScopedEnv tmp("TMPDIR", QFile::encodeName(dir.filePath("no such folder")));
    ActiveSoundEditor engine;
    engine.SetStorageMode(1);
    int done = -1;
    QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&done](int s) { done = s; });
    ASSERT_EQ(engine.LoadFromFile(dir.filePath("t.flac")), 0);
    ASSERT_TRUE(fixtures::waitFor([&] { return done >= 0; }));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(engine.LastErrorCode(), ErrStorage);
    EXPECT_TRUE(engine.LastErrorDetail().contains(dir.filePath("no such folder")))
        << engine.LastErrorDetail().toStdString();
    // A failed load leaves no sound behind, not even a partly decoded one.
    EXPECT_EQ(engine.DurationMs(), 0);
}

TEST(SampleStore, EngineReportsAFullDiskWithTheFolderAndTheSpaceNeeded) {
    if (!fixtures::haveFfmpegTools() || !fixtures::haveEncoder("flac"))
        GTEST_SKIP() << "the ffmpeg tool with the flac encoder is needed for the test file";
    QTemporaryDir dir;
    const QString raw = dir.filePath("t.f32");
    fixtures::ToneLayout layout;
    // 441000 frames of two 4-byte samples are 3,528,000 bytes, the 3.5 MB expected in the message
    // below.
    layout.durationMs = 10000; // 3.5 MB decoded
    ASSERT_TRUE(fixtures::writeFloatRaw(raw, fixtures::makeTones(layout)));
    ASSERT_TRUE(fixtures::encodeFloat(raw, 44100, 2, dir.filePath("t.flac"), {}));
    // The same file without its length: FLAC may leave the total sample count at 0.
    QFile stated(dir.filePath("t.flac"));
    ASSERT_TRUE(stated.open(QIODevice::ReadOnly));
    QByteArray bytes = stated.readAll();
    ASSERT_TRUE(bytes.startsWith("fLaC"));
    const int info = 8; // STREAMINFO's data, after "fLaC" and its block header
    // The sample count is 36 bits wide: the low half of byte 13 and all of bytes 14 to 17. The
    // mask keeps the high half, which belongs to the bits per sample, and the loop stops before
    // the checksum that starts at byte 18.
    bytes[info + 13] = char(bytes[info + 13] & 0xF0);
    for (int i = 14; i < 18; ++i)
        bytes[info + i] = 0;
    ASSERT_TRUE(fixtures::writeBytes(dir.filePath("unstated.flac"), bytes.constData(),
                                     size_t(bytes.size())));
    ASSERT_NEAR(fixtures::probeDurationSeconds(dir.filePath("t.flac")), 10.0, 0.01);
    ASSERT_LT(fixtures::probeDurationSeconds(dir.filePath("unstated.flac")), 0); // not known

    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mounted only after both FLAC files are written, and over a separate folder, so its 1 MB is
    // there for the store alone.
    SmallDisk disk(folder, 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "a small disk cannot be mounted here (needs root)";
    ScopedEnv tmp("TMPDIR", QFile::encodeName(folder));

    struct Case {
        const char* file;
        const char* told; ///< refused before decoding, or failed while decoding
    };
    // With a stated length the engine can compare the need with the free space and refuse at once.
    // With the length unknown that check has nothing to go on, so decoding starts and fails when
    // the disk is full. Both ways must end in the same error code.
    for (const Case& c : {Case{"t.flac", "it needs 3.5 MB"}, Case{"unstated.flac", "filled up"}}) {
        SCOPED_TRACE(c.file);
        ActiveSoundEditor engine;
        engine.SetStorageMode(1);
        int done = -1;
        QObject::connect(&engine, &ActiveSoundEditor::LoadingDone, [&done](int s) { done = s; });
        ASSERT_EQ(engine.LoadFromFile(dir.filePath(QString::fromLatin1(c.file))), 0);
        ASSERT_TRUE(fixtures::waitFor([&] { return done >= 0; }));
        EXPECT_EQ(done, 0);
        EXPECT_EQ(engine.LastErrorCode(), ErrStorage);
        const QString detail = engine.LastErrorDetail();
        EXPECT_TRUE(detail.contains(folder)) << detail.toStdString();
        EXPECT_TRUE(detail.contains(QString::fromLatin1(c.told))) << detail.toStdString();
        EXPECT_TRUE(detail.contains(QStringLiteral(" MB"))) << detail.toStdString();
        EXPECT_EQ(engine.DurationMs(), 0);
        // Checked while the engine still exists, so the failed load itself must leave no named
        // file behind.
        EXPECT_TRUE(folderIsEmpty(folder));
    }
}

} // namespace
