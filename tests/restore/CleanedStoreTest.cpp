// The cleaned store: sample-aligned, the same samples whatever reads it and however, tracks read
// from it joined are the cleaned recording.

#include "CleanedStore.h"
#include "Cleanup.h"
#include "LoadedSound.h"
#include "Planar.h"
#include "RestoreSides.h"
#include "StoreHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace wavelot;
using namespace wavelot::testsides;

namespace {

/// 13 s of record side: two blocks of the store's grid and a part.
const Side& side() {
    // The static is built on the first call and shared by the tests below, so the side is made
    // once per run. The arguments are seconds, clicks and seed.
    static const Side s = makeVinylSide(13.0, 20, 11);
    return s;
}

// Turns on declick, rumble and dehiss together, so the comparisons below cover the stages working
// on each other's output. The strength stays at its default.
CleanupSettings everything() {
    CleanupSettings settings;
    settings.declick = true;
    settings.rumble = true;
    settings.rumbleHz = 20;
    settings.dehiss = true;
    settings.hissDb = 10;
    return settings;
}

TEST(CleanedStore, NothingAskedForIsTheSourceItself) {
    auto source = storeOf(side().noisy, side().rate, side().channels);
    // This compares the pointers, not the samples: with default settings the very same store must
    // come back, with no wrapper around it.
    EXPECT_EQ(makeCleanedStore(source, CleanupSettings{}), source);
    LoadedSound sound;
    sound.path = "side.wav";
    sound.store = source;
    EXPECT_EQ(cleanedSound(sound, CleanupSettings{})->store, source);
}

TEST(CleanedStore, SameLengthRateAndChannelsAndReadsStopAtTheEnd) {
    auto source = storeOf(side().noisy, side().rate, side().channels);
    auto cleaned = makeCleanedStore(source, everything());
    ASSERT_NE(cleaned, source);
    EXPECT_EQ(cleaned->frameCount(), source->frameCount());
    EXPECT_EQ(cleaned->sampleRate(), source->sampleRate());
    EXPECT_EQ(cleaned->channels(), source->channels());
    std::vector<float> buf(2000);
    // Counts are in frames, not floats: a read of 1000 frames starting 300 before the end returns
    // 300. The buffer's 2000 floats hold 1000 stereo frames.
    EXPECT_EQ(cleaned->read(source->frameCount() - 300, 1000, buf.data()), 300);
    EXPECT_EQ(cleaned->read(source->frameCount(), 10, buf.data()), 0);
    // A negative start returns 0 frames, although frames 0 to 4 of the range asked for do exist:
    // the read is refused, not clipped.
    EXPECT_EQ(cleaned->read(-5, 10, buf.data()), 0);

    LoadedSound sound;
    sound.path = "side.wav";
    sound.sampleRate = side().rate;
    sound.channels = side().channels;
    sound.frames = side().frames;
    sound.store = source;
    auto clean = cleanedSound(sound, everything());
    EXPECT_EQ(clean->path, sound.path);
    EXPECT_EQ(clean->frames, sound.frames);
    EXPECT_NE(clean->store, source);
    EXPECT_EQ(clean->store->frameCount(), source->frameCount());
}

TEST(CleanedStore, SameSamplesWithAnyThreadsAndAnyReadPattern) {
    auto source = storeOf(side().noisy, side().rate, side().channels);
    const std::vector<float> reference =
        readAll(*makeCleanedStore(source, everything(), nullptr, 1), 65536);

    // Many threads of its own, read backwards in uneven pieces.
    {
        auto store = makeCleanedStore(source, everything(), nullptr, 8);
        std::vector<float> out(reference.size());
        std::mt19937 rng(3);
        int64_t end = store->frameCount();
        while (end > 0) {
            // The 1 added to the remainder keeps a piece from being empty, which would stall the
            // loop. Pieces run from 1 to 90000 frames, and the minimum cuts the last one so that
            // it starts at frame 0. The fixed seed repeats the same pieces on every run.
            const int64_t n = std::min<int64_t>(end, 1 + static_cast<int64_t>(rng() % 90000));
            ASSERT_EQ(store->read(end - n, n, out.data() + (end - n) * 2), n);
            end -= n;
        }
        // Float equality without a tolerance: the order of reads may not change even the last bit.
        EXPECT_TRUE(out == reference) << "backwards in pieces";
    }
    // One read of the whole sound, and four threads reading interleaved stripes at once.
    {
        auto store = makeCleanedStore(source, everything(), nullptr, 3);
        std::vector<float> out(reference.size());
        ASSERT_EQ(store->read(0, store->frameCount(), out.data()), store->frameCount());
        EXPECT_TRUE(out == reference) << "one read";
    }
    {
        auto store = makeCleanedStore(source, everything(), nullptr, 2);
        std::vector<float> out(reference.size());
        std::vector<std::thread> readers;
        const int64_t stripe = 37000;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&, t] {
                // Thread t takes stripes t, t + 4, t + 8 and so on: thread 1 reads from frame
                // 37000, then from 185000. The stripes do not overlap, so the threads can write
                // into the one output vector without a lock.
                for (int64_t at = t * stripe; at < store->frameCount(); at += 4 * stripe) {
                    const int64_t n = std::min(stripe, store->frameCount() - at);
                    store->read(at, n, out.data() + at * 2);
                }
            });
        // The joins must come before the comparison, which reads what the threads write.
        for (auto& r : readers)
            r.join();
        EXPECT_TRUE(out == reference) << "threads at once";
    }
}

TEST(CleanedStore, ThePlainAndTheAvx2LoopsGiveTheSameSamples) {
    if (!restore::wideLoopsAvailable())
        GTEST_SKIP() << "this processor has no AVX2: only the plain loops run here";
    auto source = storeOf(side().noisy, side().rate, side().channels);
    const std::vector<float> wide = readAll(*makeCleanedStore(source, everything(), nullptr, 2));
    // The switch is not tied to one store, so it is set back before the next assertion: an ASSERT
    // that fails returns at once and would leave the wide loops off for later tests. The full read
    // has to finish while they are off, since a store computes its blocks when they are asked for.
    restore::allowWideLoops(false);
    const std::vector<float> plain = readAll(*makeCleanedStore(source, everything(), nullptr, 2));
    restore::allowWideLoops(true);
    ASSERT_EQ(wide.size(), plain.size());
    EXPECT_TRUE(wide == plain);
    // And the clicks found, from the same scores.
    const std::vector<ClickMark> wideClicks =
        findClicks(*source, CleanupStrength::Normal, {}, std::atomic<bool>(false));
    restore::allowWideLoops(false);
    const std::vector<ClickMark> plainClicks =
        findClicks(*source, CleanupStrength::Normal, {}, std::atomic<bool>(false));
    restore::allowWideLoops(true);
    ASSERT_EQ(wideClicks.size(), plainClicks.size());
    for (std::size_t i = 0; i < wideClicks.size(); ++i) {
        // Frames and peaks must be equal, not merely close, because both runs should work from
        // identical scores.
        EXPECT_EQ(wideClicks[i].frame, plainClicks[i].frame);
        EXPECT_EQ(wideClicks[i].peakDb, plainClicks[i].peakDb);
    }
}

TEST(CleanedStore, FramesAskedForAreComputedBesideTheCallerWithoutARead) {
    auto source = storeOf(side().noisy, side().rate, side().channels);
    auto store = makeCleanedStore(source, everything(), nullptr, 3);
    const int64_t at = restore::kBlockFrames + 37856; // in the second block of the grid
    EXPECT_FALSE(store->readsAtOnce(at, 1000));
    // No read is made in this test, so if the frames become ready it is the helpers that computed
    // them.
    store->prepare(at, 1000);
    // The wait ends as soon as the frames are ready. The long deadline gives a slow machine time,
    // yet a helper that never delivers fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!store->readsAtOnce(at, 1000) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(store->readsAtOnce(at, 1000));
    EXPECT_FALSE(store->readsAtOnce(0, 1000)) << "a block nobody asked for";
    // With no helpers only the reader computes: nothing is gained by waiting.
    EXPECT_TRUE(makeCleanedStore(source, everything(), nullptr, 1)->readsAtOnce(at, 1000));
}

TEST(CleanedStore, TracksJoinedAreTheCleanedRecording) {
    auto source = storeOf(side().noisy, side().rate, side().channels);
    CleanupSettings settings = everything();
    const std::vector<float> whole = readAll(*makeCleanedStore(source, settings, nullptr, 1));
    // Track boundaries just inside clicks, so a click is cut in two, each track read from a
    // store of its own as an export of one row would.
    std::vector<int64_t> cuts = {0};
    // Takes every seventh click and cuts 5 frames after its onset, so its first 5 samples end one
    // track and the rest begin the next. The onsets must ascend, or a track's length would come
    // out negative.
    for (std::size_t k = 0; k < side().clicks.size(); k += 7)
        cuts.push_back(side().clicks[k].onset + 5);
    cuts.push_back(side().frames);
    std::vector<float> joined;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        // A new store per track means nothing computed for the previous track can help this one:
        // both halves of a cut click must be repaired alike independently.
        auto store = makeCleanedStore(source, settings);
        std::vector<float> track(static_cast<std::size_t>((cuts[k + 1] - cuts[k]) * 2));
        // Positions are frames of the whole recording, not of the track.
        ASSERT_EQ(store->read(cuts[k], cuts[k + 1] - cuts[k], track.data()), cuts[k + 1] - cuts[k]);
        joined.insert(joined.end(), track.begin(), track.end());
    }
    EXPECT_TRUE(joined == whole);
}

TEST(CleanedStore, ShortAndSilentSoundsComeThroughWhole) {
    // Shorter than one block's context, and all digital silence: nothing to find, nothing
    // to learn the hiss from; the sound comes out as it went in.
    for (int64_t frames : {int64_t{1}, int64_t{700}, int64_t{44100}}) {
        std::vector<float> silence(static_cast<std::size_t>(frames * 2), 0.0f);
        auto source = storeOf(silence, 44100, 2);
        auto store = makeCleanedStore(source, everything());
        // Filled with ones beforehand, so a sample the read failed to write would differ from the
        // expected silence.
        std::vector<float> out(silence.size(), 1.0f);
        ASSERT_EQ(store->read(0, frames, out.data()), frames);
        EXPECT_TRUE(out == silence) << frames;
    }
}

} // namespace
