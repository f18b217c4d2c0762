/*
 * Turns clean-up settings into a store that reads cleaned samples, and lists clicks without
 * changing any sound. The first path only wraps: makeCleanedStore puts a CleanedStore around the
 * source, and cleanedSound swaps that store into a copy of the sound. findClicks runs the detector
 * itself over blocks of the recording, on the calling thread and its helpers. They share two
 * atomic counters and one result slot per block, joined in block order once all threads have
 * ended.
 */
#include "Cleanup.h"

#include "CleanedStore.h"
#include "Declick.h"
#include "LoadedSound.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace wavelot {

const char* cleanupStrengthName(CleanupStrength strength) {
    switch (strength) {
    case CleanupStrength::Light:
        return "light";
    case CleanupStrength::Strong:
        return "strong";
    case CleanupStrength::Normal:
    default:
        return "normal";
    }
}

std::shared_ptr<const SampleStore> makeCleanedStore(std::shared_ptr<const SampleStore> source,
                                                    const CleanupSettings& settings,
                                                    std::shared_ptr<const LevelTrack> levels,
                                                    int threads) {
    // A null source comes back as null, so callers must still check the result.
    if (!source || !settings.any() || source->channels() <= 0 || source->sampleRate() <= 0)
        return source;
    return std::make_shared<restore::CleanedStore>(std::move(source), settings, std::move(levels),
                                                   threads);
}

std::shared_ptr<const LoadedSound> cleanedSound(const LoadedSound& sound,
                                                const CleanupSettings& settings) {
    auto cleaned = std::make_shared<LoadedSound>(sound);
    cleaned->store = makeCleanedStore(sound.store, settings, sound.levels);
    return cleaned;
}

std::vector<ClickMark> findClicks(const SampleStore& source, CleanupStrength strength,
                                  const std::function<void(int)>& percent,
                                  const std::atomic<bool>& cancel, int threads) {
    using restore::kBlockFrames;
    const int64_t total = source.frameCount();
    const int rate = source.sampleRate();
    const int channels = source.channels();
    if (total <= 0 || rate <= 0 || channels <= 0)
        return {};
    const int64_t blocks = (total + kBlockFrames - 1) / kBlockFrames;
    const int64_t context = restore::declickContext(rate);
    std::vector<std::vector<ClickMark>> perBlock(static_cast<std::size_t>(blocks));
    // Hands out block numbers: each block goes to one thread, which alone writes its slot in
    // perBlock, so no lock is needed.
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> finished{0};

    auto work = [&](bool reporting) {
        std::vector<float> buffer;
        for (;;) {
            // Tested before a block is claimed, never inside one: a claimed block is finished, so
            // a cancelled search covers a run of blocks from the start.
            if (cancel.load())
                return;
            const int64_t k = next.fetch_add(1);
            if (k >= blocks)
                return;
            const int64_t s = k * kBlockFrames;
            const int64_t e = std::min(total, s + kBlockFrames);
            // The detector needs sound on both sides of the block: at 44100 Hz the context is 8192
            // frames, cut short at the recording's ends.
            const int64_t a = std::max<int64_t>(0, s - context);
            const int64_t b = std::min(total, e + context);
            restore::Planar sound;
            sound.origin = a;
            sound.frames = b - a;
            sound.channel.assign(static_cast<std::size_t>(channels),
                                 std::vector<double>(static_cast<std::size_t>(b - a)));
            buffer.resize(static_cast<std::size_t>((b - a) * channels));
            if (source.read(a, b - a, buffer.data()) != b - a)
                continue; // a read failure: nothing can be said about this stretch
            for (int64_t i = 0; i < b - a; ++i)
                for (int c = 0; c < channels; ++c)
                    sound.channel[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                        buffer[static_cast<std::size_t>(i * channels + c)];
            // Only bursts detected inside [s, e) count, so a click in the overlap of two blocks is
            // listed once. The false leaves the samples unrepaired.
            const auto found = restore::removeClicks(sound, s, e, rate, strength, false);
            auto& marks = perBlock[static_cast<std::size_t>(k)];
            // The floor keeps the logarithm finite: a peak of 0 gives -200 dB, one of 0.5 about -6
            // dB.
            for (const auto& f : found)
                marks.push_back({f.frame, f.length,
                                 static_cast<float>(20.0 * std::log10(std::max(f.peak, 1e-10)))});
            const int64_t doneNow = finished.fetch_add(1) + 1;
            if (reporting && percent)
                percent(static_cast<int>(doneNow * 100 / blocks));
        }
    };

    // hardware_concurrency may answer 0, hence the floor of one.
    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<int>(std::min<int64_t>(threads, blocks));
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work, false);
    work(true);
    for (auto& t : helpers)
        t.join();
    // The calling thread can run out of blocks while helpers still work, so 100 is reported after
    // the joins.
    if (percent && !cancel.load())
        percent(100);

    std::vector<ClickMark> all;
    for (auto& marks : perBlock)
        all.insert(all.end(), marks.begin(), marks.end());
    return all;
}

} // namespace wavelot
