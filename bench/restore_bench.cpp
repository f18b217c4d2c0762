// The clean-up's driver for the bench: builds the test sides, cleans WAV files, scores a
// cleaned side against its clean versions.
//
//   restore_bench eval [seconds clicks seed [clicks]]  figures of the clean-up on a vinyl and a
//                                                  tape side, in this process ("clicks": the
//                                                  vinyl side alone)
//   restore_bench diag SEED STRENGTH [seconds clicks]  the marks that change the music, the
//                                                  clicks missed and those made worse
//   restore_bench side DIR [seconds clicks seed]  writes DIR/vinyl.wav, DIR/vinyl-ref.wav,
//                                                  DIR/music.wav, DIR/clicks.txt (32-bit float)
//   restore_bench clean IN OUT [--declick S] [--rumble HZ] [--dehiss DB] [--threads N]
//   restore_bench score DIR CLEANED.wav [LISTED.txt]  the click figures of a cleaned vinyl side
//   restore_bench tape DIR [seconds seed]         writes DIR/tape.wav, DIR/tape-music.wav and
//                                                  DIR/tape-ranges.txt (gaps, loud passages)
//   restore_bench score-hiss DIR CLEANED.wav      the hiss figures of a cleaned tape side

#include "ArModel.h"
#include "Cleanup.h"
#include "RestoreScore.h"
#include "RestoreSides.h"
#include "SampleStore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

using namespace wavelot;
using namespace wavelot::testsides;

namespace {

// The frame count must be known before the first sample is written, because both size fields
// depend on it and nobody seeks back to patch them. Integers go out in the machine's own byte
// order, which is the little-endian order WAV asks for on the usual PCs. One second of stereo at
// 44100 Hz gives 352800 data bytes.
void writeWavHeader(std::ofstream& f, int64_t frames, int rate, int channels) {
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(frames * channels * 4);
    f.write("RIFF", 4);
    // The 36 bytes are what follows this field ahead of the samples: 4 for "WAVE", 8 + 16 for the
    // format chunk and 8 for the head of the data chunk.
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    // Format tag 3 is IEEE float; together with the 32 bits below it is what WavReader::open looks
    // for to take its float path.
    u16(3);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 4));
    u16(static_cast<uint16_t>(channels * 4));
    u16(32);
    f.write("data", 4);
    u32(bytes);
}

// The samples are interleaved, so the frame count is the vector's size over the channels. An
// ofstream creates the file but no folder, so a missing directory gives false here.
bool writeWav(const std::string& path, const std::vector<float>& data, int rate, int channels) {
    std::ofstream f(path, std::ios::binary);
    if (!f)
        return false;
    writeWavHeader(f, static_cast<int64_t>(data.size()) / channels, rate, channels);
    f.write(reinterpret_cast<const char*>(data.data()),
            static_cast<std::streamsize>(data.size() * 4));
    return static_cast<bool>(f);
}

/// A WAV of 32-bit float or 16-bit samples (what this driver and ffmpeg write), read as it
/// comes: `open` leaves the file at its samples, `next` gives up to `frames` of them.
class WavReader {
public:
    // Walks the chunks until it meets "data" and returns there, with the file standing on the
    // first sample, which `next` relies on. The format chunk has to come before the data; without
    // it the format is still 0 and the file is refused. Running out of chunks gives false.
    bool open(const std::string& path) {
        f_.open(path, std::ios::binary);
        if (!f_)
            return false;
        char id[4];
        uint32_t size = 0;
        f_.read(id, 4);
        f_.read(reinterpret_cast<char*>(&size), 4);
        f_.read(id, 4);
        int format = 0, bits = 0;
        while (f_.read(id, 4) && f_.read(reinterpret_cast<char*>(&size), 4)) {
            if (std::memcmp(id, "fmt ", 4) == 0) {
                std::vector<char> fmt(size);
                f_.read(fmt.data(), size);
                uint16_t tag, ch, bps;
                uint32_t sr;
                // Fixed places in the format chunk: the tag at byte 0, channels at 2, sample rate
                // at 4 and bits per sample at 14.
                std::memcpy(&tag, fmt.data(), 2);
                std::memcpy(&ch, fmt.data() + 2, 2);
                std::memcpy(&sr, fmt.data() + 4, 4);
                std::memcpy(&bps, fmt.data() + 14, 2);
                // 0xFFFE marks the extensible layout, where the real format tag is the first two
                // bytes of the sub-format at byte 24. The chunk must therefore hold at least 26
                // bytes before it is looked up.
                if (tag == 0xFFFE && size >= 26)
                    std::memcpy(&tag, fmt.data() + 24, 2);
                format = tag;
                bits = bps;
                channels = ch;
                rate = static_cast<int>(sr);
            } else if (std::memcmp(id, "data", 4) == 0) {
                // Only two pairs get through: tag 3 with 32 bits and tag 1 with 16 bits. A 24-bit
                // PCM file, for example, makes `open` return false.
                float_ = format == 3 && bits == 32;
                if (!float_ && !(format == 1 && bits == 16))
                    return false;
                // Counted in single samples over all channels, not in frames: 400 bytes of 16-bit
                // stereo are 200 samples, or 100 frames.
                samplesLeft_ = size / (float_ ? 4 : 2);
                return channels > 0;
            } else {
                // RIFF chunks are padded to an even length and the padding is not part of the
                // size, so a chunk of 27 bytes is skipped as 28. Without the extra byte, the next
                // chunk id would be read one byte off.
                f_.seekg(size + (size & 1), std::ios::cur);
            }
        }
        return false;
    }

    /// Up to `frames` frames into `out` (resized to what came).
    void next(int64_t frames, std::vector<float>& out) {
        // The last piece is shorter than asked, and once nothing is left the result is empty.
        // Callers use the empty vector as their end signal.
        const std::size_t want =
            std::min<std::size_t>(samplesLeft_, static_cast<std::size_t>(frames * channels));
        out.resize(want);
        if (float_) {
            f_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(want * 4));
        } else {
            // The 16-bit samples go through a member buffer so that its memory is reused from one
            // call to the next. Division by 32768 maps -32768 to -1.0 and 16384 to 0.5.
            wide_.resize(want);
            f_.read(reinterpret_cast<char*>(wide_.data()), static_cast<std::streamsize>(want * 2));
            for (std::size_t i = 0; i < want; ++i)
                out[i] = wide_[i] / 32768.0f;
        }
        // Cut to the bytes that really came, so a file shorter than its header claims yields no
        // made-up samples at its end.
        out.resize(static_cast<std::size_t>(f_.gcount()) / (float_ ? 4 : 2));
        // A read that hits the end of the file sets the stream's fail state. Zeroing the count
        // then makes the following call return an empty vector, which ends the callers' loops.
        samplesLeft_ = f_ ? samplesLeft_ - want : 0;
    }

    // Rate and channels are filled in by `open` and mean something only after it has returned
    // true.
    int rate = 0;
    int channels = 0;

private:
    std::ifstream f_;
    bool float_ = false;
    std::size_t samplesLeft_ = 0;
    std::vector<int16_t> wide_;
};

// Holds the whole file in memory, which the scoring modes need as they compare complete sides. If
// the file cannot be opened, the three outputs keep their old values; otherwise earlier content of
// `data` is replaced.
bool readWav(const std::string& path, std::vector<float>& data, int& rate, int& channels) {
    WavReader wav;
    if (!wav.open(path))
        return false;
    rate = wav.rate;
    channels = wav.channels;
    data.clear();
    std::vector<float> chunk;
    for (wav.next(65536, chunk); !chunk.empty(); wav.next(65536, chunk))
        data.insert(data.end(), chunk.begin(), chunk.end());
    return true;
}

// The store is filled and finished through a writable pointer and handed out as read-only, so
// nothing can be appended through what the caller gets.
std::shared_ptr<const SampleStore> storeOf(const std::vector<float>& data, int rate, int channels) {
    std::shared_ptr<SampleStore> store = makeMemoryStore(rate, channels);
    store->append(data.data(), static_cast<int64_t>(data.size()) / channels);
    store->finish();
    return store;
}

// Reads through the store's own interface in pieces of 65536 frames, the last one cut to fit:
// 100000 frames come as 65536 and 34464. The caller gets interleaved samples in the same layout as
// the vectors of a Side.
std::vector<float> readAll(const SampleStore& store) {
    std::vector<float> out(static_cast<std::size_t>(store.frameCount() * store.channels()));
    const int64_t chunk = 65536;
    for (int64_t at = 0; at < store.frameCount(); at += chunk)
        store.read(at, std::min(chunk, store.frameCount() - at),
                   out.data() + at * store.channels());
    return out;
}

// Builds its sides in memory and prints figures only, so no file is touched. The vinyl side is
// cleaned once for each strength, then once more with the rumble filter for its speed alone, and
// the tape side follows unless only clicks are wanted.
int eval(double seconds, int clicks, uint32_t seed, bool clicksOnly) {
    using Clock = std::chrono::steady_clock;
    const Side vinyl = makeVinylSide(seconds, clicks, seed);
    auto source = storeOf(vinyl.noisy, vinyl.rate, vinyl.channels);
    for (CleanupStrength strength :
         {CleanupStrength::Light, CleanupStrength::Normal, CleanupStrength::Strong}) {
        CleanupSettings settings;
        settings.declick = true;
        settings.strength = strength;
        // The clock covers both making the cleaned store and reading it through, so the work is
        // counted whichever of the two steps does it.
        const auto t0 = Clock::now();
        auto cleaned = makeCleanedStore(source, settings, nullptr, 1);
        const std::vector<float> out = readAll(*cleaned);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::atomic<bool> cancel{false};
        // The marks come from a separate search over the source, run after the time was taken so
        // that it does not lower the speed figure. Their onsets are what the score counts as
        // listed clicks.
        const auto marks = findClicks(*source, strength, {}, cancel, 0);
        std::vector<int64_t> onsets;
        for (const auto& m : marks)
            onsets.push_back(m.frame);
        const ClickScore s = scoreClicks(vinyl, out, onsets);
        std::printf("clicks %-6s found %d of %zu (listed %zu; %d of the %d under the music's own "
                    "residual)  inside: median %.1f dB worst %.1f dB"
                    "  outside %.1f dB  speed %.0fx real time (one core)\n",
                    cleanupStrengthName(strength), s.found, vinyl.clicks.size(), marks.size(),
                    s.foundBuried, s.buried, s.medianGainDb, s.worstGainDb, s.outsideDb,
                    seconds / secs);
    }
    {
        // Only the speed is measured here. There is no score, so the samples read are dropped.
        CleanupSettings settings;
        settings.declick = true;
        settings.rumble = true;
        const auto t0 = Clock::now();
        auto cleaned = makeCleanedStore(source, settings, nullptr, 1);
        const std::vector<float> out = readAll(*cleaned);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("clicks + rumble: %.0fx real time (one core)\n", seconds / secs);
    }
    if (clicksOnly)
        return 0;
    // With the default seed of 1 the tape side gets seed 2, which is also the default of the
    // "tape" mode, so both work on the same side when the length matches.
    const Side tape = makeTapeSide(seconds, seed + 1);
    auto tapeSource = storeOf(tape.noisy, tape.rate, tape.channels);
    for (double db : {12.0, 13.0, 15.0}) {
        CleanupSettings settings;
        settings.dehiss = true;
        settings.hissDb = db;
        auto cleaned = makeCleanedStore(tapeSource, settings, nullptr, 1);
        const HissScore h = scoreHiss(tape, readAll(*cleaned));
        std::printf("hiss %.0f dB: gaps fall %.1f dB, tracks %.1f dB closer, worst band %+.2f dB\n",
                    db, h.gapFallDb, h.closerDb, h.worstBandDb);
    }
    return 0;
}

// Where the clean-up changes the side outside its clicks and which clicks it makes worse:
// the marks by the error they leave outside the clicks, and the clicks that come out worse.
int diag(double seconds, int clicks, uint32_t seed, CleanupStrength strength) {
    const Side side = makeVinylSide(seconds, clicks, seed);
    auto source = storeOf(side.noisy, side.rate, side.channels);
    CleanupSettings settings;
    settings.declick = true;
    settings.strength = strength;
    auto cleaned = makeCleanedStore(source, settings, nullptr, 1);
    const std::vector<float> out = readAll(*cleaned);
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, strength, {}, cancel, 0);
    // One flag per frame, set inside every true click and cut at the end of the side, so that the
    // error sums below can leave the clicks out with a single lookup.
    std::vector<char> inside(static_cast<std::size_t>(side.frames), 0);
    for (const TrueClick& c : side.clicks)
        for (int64_t i = c.onset; i < c.onset + c.length && i < side.frames; ++i)
            inside[static_cast<std::size_t>(i)] = 1;
    // The energy of the whole side's music over all channels. It is the yardstick for the errors
    // outside the clicks, so those decibels are relative to the complete side and not to the music
    // nearby.
    double music = 0.0;
    for (float v : side.music)
        music += double(v) * v;
    // Sums the squared difference between the cleaned side and the reference over the frames from
    // `a` up to but not including `b`, over all channels. The range is clipped to the side, so
    // callers may pass margins that reach past either end.
    auto errOf = [&](int64_t a, int64_t b, bool onlyOutside) {
        double err = 0.0;
        for (int64_t i = std::max<int64_t>(0, a); i < std::min(b, side.frames); ++i) {
            if (onlyOutside && inside[static_cast<std::size_t>(i)])
                continue;
            for (int ch = 0; ch < side.channels; ++ch) {
                const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                err += std::pow(double(out[k]) - side.reference[k], 2);
            }
        }
        return err;
    };
    for (const auto& m : marks) {
        // Eight extra frames on each side catch changes that spill over the edges of the mark.
        // Frames within a true click are left out, so a mark lying wholly on a click adds nothing
        // but its surroundings.
        const double e = errOf(m.frame - 8, m.frame + m.lengthFrames + 8, true);
        // A value of -1 means that no click has been looked at yet; the first one is then taken
        // whatever its distance.
        int64_t nearest = -1;
        for (const TrueClick& c : side.clicks)
            if (nearest < 0 || std::llabs(c.onset - m.frame) < std::llabs(nearest - m.frame))
                nearest = c.onset;
        // A mark is printed when its error is more than a thousand-millionth of the music's
        // energy. The floor of 1e-30 keeps the logarithm finite for a mark that changed nothing.
        if (10.0 * std::log10(std::max(e, 1e-30) / music) > -90.0)
            std::printf("mark %lld len %d peak %.1f dB  outside %.1f dB  nearest click %+lld\n",
                        static_cast<long long>(m.frame), m.lengthFrames, m.peakDb,
                        10.0 * std::log10(std::max(e, 1e-30) / music),
                        static_cast<long long>(nearest - m.frame));
    }
    // The clicks not listed (no onset within 2 ms): their level and what the music around them
    // holds (its level over the 5 ms either side, and how bright it is: the share of its energy
    // the first difference keeps).
    {
        std::vector<int64_t> listed;
        for (const auto& m : marks)
            listed.push_back(m.frame);
        // The binary search below needs ascending onsets, so they are sorted here instead of
        // relying on the order in which the marks came.
        std::sort(listed.begin(), listed.end());
        const int64_t tol = side.rate * 2 / 1000;
        for (const TrueClick& c : side.clicks) {
            // Finds the first listed onset not earlier than 2 ms before the click. If that one is
            // later than 2 ms after it, so are all that follow, and the click counts as missed. At
            // 44100 Hz the tolerance is 88 frames.
            auto it = std::lower_bound(listed.begin(), listed.end(), c.onset - tol);
            if (it != listed.end() && *it <= c.onset + tol)
                continue;
            const int64_t span = side.rate / 200;
            double level = 0.0, diff = 0.0;
            int count = 0;
            // Starts at frame 1 at the earliest because the first difference reads the frame
            // before. The click itself does not enter the sums, since they are taken from the
            // music alone.
            for (int64_t i = std::max<int64_t>(1, c.onset - span);
                 i < std::min(side.frames, c.onset + span); ++i)
                for (int ch = 0; ch < side.channels; ++ch, ++count) {
                    const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                    level += double(side.music[k]) * side.music[k];
                    diff += std::pow(double(side.music[k]) - side.music[k - side.channels], 2);
                }
            // The brightness is the energy of the first difference over the energy of the signal:
            // close to 0 for low tones, 2 for a sine at a quarter of the sample rate, and 4 at
            // most for samples that alternate in sign.
            std::printf("missed click %lld len %d peak %.1f dB  stands %.1f over the music's "
                        "residual  music %.1f dB  bright %.2f%s\n",
                        static_cast<long long>(c.onset), c.length, c.peakDb, clickStandOut(side, c),
                        10.0 * std::log10(std::max(level / std::max(count, 1), 1e-30)),
                        level > 0.0 ? diff / level : 0.0,
                        inRanges(side.gaps, c.onset) ? "  (gap)" : "");
        }
    }
    // The fall of the error inside the clicks by their level, in bands of 6 dB: median and
    // lowest of each band.
    {
        std::array<std::vector<double>, 6> bands;
        for (const TrueClick& c : side.clicks) {
            double before = 0.0, after = 0.0;
            for (int64_t i = c.onset; i < c.onset + c.length && i < side.frames; ++i)
                for (int ch = 0; ch < side.channels; ++ch) {
                    const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                    before += std::pow(double(side.noisy[k]) - side.reference[k], 2);
                    after += std::pow(double(out[k]) - side.reference[k], 2);
                }
            // A peak of -30 dB gives (−30 + 45) / 6 = 2.5, so band 2, printed as -33 to -27 dB.
            // Clicks under -45 dB are put in the first band and those above -9 dB in the last, so
            // the two outer bands hold more than their labels say.
            const int b = std::clamp(static_cast<int>((c.peakDb + 45.0) / 6.0), 0, 5);
            // Positive when the repair helped: an error energy cut to a sixteenth is a fall of
            // about 12 dB.
            bands[static_cast<std::size_t>(b)].push_back(10.0 * std::log10(before / after));
        }
        for (std::size_t b = 0; b < bands.size(); ++b) {
            auto& g = bands[b];
            if (g.empty())
                continue;
            // Once sorted, the front is the worst repair of the band and the element at half the
            // size is the median, the upper of the two middle ones for an even count.
            std::sort(g.begin(), g.end());
            std::printf("clicks %3.0f to %3.0f dB: %3zu, fall median %.1f dB, lowest %.1f dB\n",
                        -45.0 + 6.0 * b, -39.0 + 6.0 * b, g.size(), g[g.size() / 2], g.front());
        }
    }
    // What limits the repair of the clicks found: each found click's error split into its
    // first sample, its head (the first third) and its tail, the error the repair leaves past
    // the true click (outside it), and the fall's median by how the onset and length were met.
    {
        std::vector<ClickMark> sortedMarks(marks.begin(), marks.end());
        std::sort(sortedMarks.begin(), sortedMarks.end(),
                  [](const ClickMark& a, const ClickMark& b) { return a.frame < b.frame; });
        const int64_t tol = side.rate * 2 / 1000;
        // The error of one frame over all channels for whichever signal is passed, so the same sum
        // serves the noisy and the cleaned side. Frames outside the side count as zero, which lets
        // the loops below run past its ends.
        auto errAt = [&](int64_t i, const std::vector<float>& v) {
            double e = 0.0;
            if (i < 0 || i >= side.frames)
                return e;
            for (int ch = 0; ch < side.channels; ++ch) {
                const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                e += std::pow(double(v[k]) - side.reference[k], 2);
            }
            return e;
        };
        std::vector<double> shFirst, shHead, shTail, shPast;
        std::vector<double> exact, early, late, shortLen, longLen, inGap, inMusic;
        double leftFirst = 0.0, leftHead = 0.0, leftTail = 0.0, leftPast = 0.0;
        for (const TrueClick& c : side.clicks) {
            // Takes the earliest mark within 2 ms of the onset, not the nearest, so with two marks
            // in reach the first one stands for the click. Clicks without a mark are left out of
            // every figure of this block.
            auto it = std::lower_bound(sortedMarks.begin(), sortedMarks.end(), c.onset - tol,
                                       [](const ClickMark& m, int64_t f) { return m.frame < f; });
            if (it == sortedMarks.end() || it->frame > c.onset + tol)
                continue;
            // For a click of 30 frames the head limit is 10: frame 0 is the first sample, frames 1
            // to 9 the head and 10 to 29 the tail. A click of fewer than 6 frames has an empty
            // head, as its limit is 1.
            const int64_t head = std::max(1, c.length / 3);
            double b = 0.0, a = 0.0, aFirst = 0.0, aHead = 0.0, aTail = 0.0, aPast = 0.0;
            for (int64_t i = c.onset; i < c.onset + c.length; ++i) {
                b += errAt(i, side.noisy);
                const double e = errAt(i, out);
                a += e;
                (i == c.onset ? aFirst : i < c.onset + head ? aHead : aTail) += e;
            }
            // Together with the next loop, sums the error where the mark covers more than the
            // click. A mark at 95 of 20 frames on a click at 100 of 10 frames counts 110 to 114
            // here and 95 to 99 there.
            for (int64_t i = c.onset + c.length; i < it->frame + it->lengthFrames; ++i)
                aPast += errAt(i, out);
            for (int64_t i = it->frame; i < c.onset; ++i)
                aPast += errAt(i, out);
            const double fall = 10.0 * std::log10(b / std::max(a, 1e-30));
            // Each part is divided by the click's own error before the repair, so loud and faint
            // clicks weigh the same in the mean.
            leftFirst += aFirst / b;
            leftHead += aHead / b;
            leftTail += aTail / b;
            leftPast += aPast / b;
            // The same shares in decibels, one entry per click, for the median line. The floor
            // keeps a part with no error, such as an empty head, from giving minus infinity.
            shFirst.push_back(10.0 * std::log10(std::max(aFirst, 1e-30) / b));
            shHead.push_back(10.0 * std::log10(std::max(aHead, 1e-30) / b));
            shTail.push_back(10.0 * std::log10(std::max(aTail, 1e-30) / b));
            shPast.push_back(10.0 * std::log10(std::max(aPast, 1e-30) / b));
            (it->frame == c.onset ? exact : it->frame < c.onset ? early : late).push_back(fall);
            // The lengths are compared only when the onset was met exactly, as otherwise a
            // different length would mix with the shift. A mark of equal length goes to `longLen`,
            // which is why the printout calls that group "not short".
            if (it->frame == c.onset)
                (it->lengthFrames < c.length ? shortLen : longLen).push_back(fall);
            (inRanges(side.gaps, c.onset) ? inGap : inMusic).push_back(fall);
            // Setting the environment variable REPAIR_LIST to any value, even an empty one on
            // systems that allow it, prints one line per found click beside the summary.
            if (std::getenv("REPAIR_LIST"))
                std::printf("repair %lld len %d found %+lld len %d peak %.1f fall %.1f: first %.1f "
                            "head %.1f tail %.1f past %.1f dB%s\n",
                            static_cast<long long>(c.onset), c.length,
                            static_cast<long long>(it->frame - c.onset), it->lengthFrames, c.peakDb,
                            fall, 10.0 * std::log10(std::max(aFirst, 1e-30) / b),
                            10.0 * std::log10(std::max(aHead, 1e-30) / b),
                            10.0 * std::log10(std::max(aTail, 1e-30) / b),
                            10.0 * std::log10(std::max(aPast, 1e-30) / b),
                            inRanges(side.gaps, c.onset) ? " (gap)" : "");
        }
        // Works on a copy, so the caller's vector keeps its order. An empty group gives 0.0, which
        // has to be read together with the count printed beside it.
        auto med = [](std::vector<double> v) {
            if (v.empty())
                return 0.0;
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        // Each found click is in exactly one of these three groups, so their sizes add up to the
        // number of clicks behind the sums of shares.
        const double found = static_cast<double>(exact.size() + early.size() + late.size());
        std::printf("repair: onset exact %zu (fall median %.1f dB: length short %zu %.1f, "
                    "not short %zu %.1f), early %zu %.1f, late %zu %.1f; gap %zu %.1f, "
                    "music %zu %.1f\n",
                    exact.size(), med(exact), shortLen.size(), med(shortLen), longLen.size(),
                    med(longLen), early.size(), med(early), late.size(), med(late), inGap.size(),
                    med(inGap), inMusic.size(), med(inMusic));
        // The shares are averaged first and turned into decibels after, so a few badly repaired
        // clicks can dominate this line. The median line that follows shows the ordinary click.
        std::printf("repair: error left, mean share of the click's: first sample %.1f dB, head "
                    "%.1f dB, tail %.1f dB, past the click %.1f dB\n",
                    10.0 * std::log10(leftFirst / found), 10.0 * std::log10(leftHead / found),
                    10.0 * std::log10(leftTail / found), 10.0 * std::log10(leftPast / found));
        std::printf("repair: error left, median share of the click's: first sample %.1f dB, "
                    "head %.1f dB, tail %.1f dB, past the click %.1f dB\n",
                    med(shFirst), med(shHead), med(shTail), med(shPast));
    }
    // The oracle of the music under the click: each click's true samples taken as unknown and
    // filled in by the music model alone (least squares under an AR model of the order given,
    // fitted on the 1024 samples either side), against the side without its clicks. What it
    // leaves is what the music and the surface noise under the click hold that the model
    // cannot predict: a repair that subtracts a click shape is limited by it where the shape's
    // prior gives no help.
    for (int order : {24, 64, 256}) {
        std::array<std::vector<double>, 6> bands;
        std::vector<double> all, gap, musicOnly;
        for (const TrueClick& c : side.clicks) {
            const int64_t span = 1024;
            // Clicks without 1024 full frames on both sides are left out, so the window below
            // never reaches past the side.
            if (c.onset - span < 0 || c.onset + c.length + span > side.frames)
                continue;
            double before = 0.0, after = 0.0;
            for (int ch = 0; ch < side.channels; ++ch) {
                // One channel's window: samples 0 to 1023 lie before the click, the next `length`
                // ones are the click, and the last 1024 lie after it. The click's own samples are
                // copied as well but never used as known values.
                std::vector<double> x(static_cast<std::size_t>(c.length + 2 * span));
                for (std::size_t i = 0; i < x.size(); ++i)
                    x[i] = side.noisy[static_cast<std::size_t>(
                        (c.onset - span + static_cast<int64_t>(i)) * side.channels + ch)];
                // Both calls get the same `r`, so a single model describes the music before and
                // after the click, and the click's samples do not colour it.
                std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
                restore::addWindowedAutocorrelation(x.data(), static_cast<std::size_t>(span), order,
                                                    r);
                restore::addWindowedAutocorrelation(x.data() + span + c.length,
                                                    static_cast<std::size_t>(span), order, r);
                const std::vector<double> a = restore::levinson(r, order);
                const int length = c.length;
                // The residual with the unknown samples at zero, and the normal equations.
                std::vector<double> e(static_cast<std::size_t>(length + order), 0.0);
                // An unknown sample touches the prediction error at its own place and at the next
                // `order` places, hence `length + order` rows. The order must stay within the 1024
                // samples of context, or `at` would leave the window.
                for (int i = 0; i < length + order; ++i) {
                    double acc = 0.0;
                    for (int k = 0; k <= order; ++k) {
                        const int64_t at = span + i - k;
                        if (at < span || at >= span + length)
                            acc += a[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(at)];
                    }
                    e[static_cast<std::size_t>(i)] = acc;
                }
                const std::size_t ls = static_cast<std::size_t>(length);
                // The matrix is stored in full, row by row, though only entries up to `order` off
                // the diagonal are filled. Its size grows with the square of the click's length.
                std::vector<double> q(ls * ls, 0.0), b(ls, 0.0);
                for (int j = 0; j < length; ++j) {
                    for (int k = std::max(0, j - order); k <= std::min(length - 1, j + order);
                         ++k) {
                        // The entry depends only on the distance between j and k, because every
                        // row an unknown sample touches is included. It is the autocorrelation of
                        // the filter's coefficients at that distance; on the diagonal it is the
                        // sum of their squares.
                        double sum = 0.0;
                        for (int t = 0; t + std::abs(j - k) <= order; ++t)
                            sum += a[static_cast<std::size_t>(t)] *
                                   a[static_cast<std::size_t>(t + std::abs(j - k))];
                        q[static_cast<std::size_t>(j) * ls + static_cast<std::size_t>(k)] = sum;
                    }
                    // The right-hand side is the known samples' residual projected on each unknown
                    // sample, with its sign turned, so that solving makes the total squared
                    // prediction error smallest.
                    double acc = 0.0;
                    for (int i = j; i <= j + order; ++i)
                        acc += a[static_cast<std::size_t>(i - j)] * e[static_cast<std::size_t>(i)];
                    b[static_cast<std::size_t>(j)] = -acc;
                }
                // On success `b` holds the filled-in samples in place of the right-hand side. A
                // NaN means there is no usable solution, and the channel is then left out of both
                // error sums so that they stay comparable.
                if (std::isnan(restore::solveBanded(q, length, order, b)))
                    continue;
                for (int i = 0; i < length; ++i) {
                    const std::size_t k =
                        static_cast<std::size_t>((c.onset + i) * side.channels + ch);
                    // Both errors are taken against the reference, so the surface noise that
                    // belongs there does not count as an error of the noisy side but does limit
                    // the fill.
                    before += std::pow(double(side.noisy[k]) - side.reference[k], 2);
                    after += std::pow(b[static_cast<std::size_t>(i)] - side.reference[k], 2);
                }
            }
            const double fall = 10.0 * std::log10(before / std::max(after, 1e-30));
            // The same bands as for the real repair above, so the two rows of figures can be
            // compared level by level.
            const int band = std::clamp(static_cast<int>((c.peakDb + 45.0) / 6.0), 0, 5);
            bands[static_cast<std::size_t>(band)].push_back(fall);
            all.push_back(fall);
            (inRanges(side.gaps, c.onset) ? gap : musicOnly).push_back(fall);
        }
        auto med = [](std::vector<double> v) {
            if (v.empty())
                return 0.0;
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("interpolation oracle, order %3d: median fall %.1f dB (gap %.1f, music %.1f); "
                    "by level:",
                    order, med(all), med(gap), med(musicOnly));
        // A band without clicks prints 0.0, which keeps the six columns in place.
        for (const auto& g : bands)
            std::printf(" %.1f", med(g));
        std::printf("\n");
    }
    for (const TrueClick& c : side.clicks) {
        double before = 0.0;
        for (int64_t i = c.onset; i < c.onset + c.length; ++i)
            for (int ch = 0; ch < side.channels; ++ch) {
                const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                before += std::pow(double(side.noisy[k]) - side.reference[k], 2);
            }
        // Clicks are included this time, as the range is the click itself. The printed value is
        // negative by construction: an error that doubled shows as -3.0 dB.
        const double after = errOf(c.onset, c.onset + c.length, false);
        if (after > before)
            std::printf("worse click %lld len %d peak %.1f dB: %.1f dB\n",
                        static_cast<long long>(c.onset), c.length, c.peakDb,
                        10.0 * std::log10(before / after));
    }
    return 0;
}

} // namespace

// The first argument picks the mode. A mode given too few arguments fails its own test and falls
// through to the usage text at the end. Exit code 1 stands for a file that could not be read,
// written or cleaned, 2 for a wrong command line.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: restore_bench eval|side|clean|score ...\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "eval") {
        const double seconds = argc > 2 ? std::atof(argv[2]) : 240.0;
        const int clicks = argc > 3 ? std::atoi(argv[3]) : 272;
        const uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1u;
        // The word is looked for only in fifth place, so seconds, clicks and seed have to be
        // written out before it.
        const bool clicksOnly = argc > 5 && std::string(argv[5]) == "clicks";
        return eval(seconds, clicks, seed, clicksOnly);
    }
    if (mode == "diag" && argc >= 4) {
        const std::string st = argv[3];
        // The command line has seed and strength first while the function takes the length first.
        // A word other than "light" or "strong" means normal strength.
        return diag(argc > 4 ? std::atof(argv[4]) : 240.0, argc > 5 ? std::atoi(argv[5]) : 272,
                    static_cast<uint32_t>(std::atoi(argv[2])),
                    st == "light"    ? CleanupStrength::Light
                    : st == "strong" ? CleanupStrength::Strong
                                     : CleanupStrength::Normal);
    }
    if (mode == "side" && argc >= 3) {
        const std::string dir = argv[2];
        const double seconds = argc > 3 ? std::atof(argv[3]) : 240.0;
        const int clicks = argc > 4 ? std::atoi(argv[4]) : 272;
        const uint32_t seed = argc > 5 ? static_cast<uint32_t>(std::atoi(argv[5])) : 1u;
        // The defaults match those of "eval", so the files hold the same side that mode scores in
        // memory.
        const Side side = makeVinylSide(seconds, clicks, seed);
        if (!writeWav(dir + "/vinyl.wav", side.noisy, side.rate, side.channels) ||
            !writeWav(dir + "/vinyl-ref.wav", side.reference, side.rate, side.channels) ||
            !writeWav(dir + "/music.wav", side.music, side.rate, side.channels))
            return 1;
        // One click per line as onset, length and peak level, in the order the "score" mode reads
        // them back.
        std::ofstream truth(dir + "/clicks.txt");
        for (const TrueClick& c : side.clicks)
            truth << c.onset << ' ' << c.length << ' ' << c.peakDb << '\n';
        return 0;
    }
    if (mode == "clean" && argc >= 4) {
        CleanupSettings settings;
        int threads = 1;
        std::string list;
        for (int i = 4; i < argc; ++i) {
            const std::string a = argv[i];
            // Every option takes a value. One standing last without its value fails each test
            // below and ends in the "unknown option" message.
            const bool more = i + 1 < argc;
            if (a == "--declick" && more) {
                settings.declick = true;
                const std::string s = argv[++i];
                settings.strength = s == "light"    ? CleanupStrength::Light
                                    : s == "strong" ? CleanupStrength::Strong
                                                    : CleanupStrength::Normal;
            } else if (a == "--rumble" && more) {
                settings.rumble = true;
                settings.rumbleHz = std::atoi(argv[++i]);
            } else if (a == "--dehiss" && more) {
                settings.dehiss = true;
                settings.hissDb = std::atof(argv[++i]);
            } else if (a == "--threads" && more) {
                threads = std::atoi(argv[++i]);
            } else if (a == "--list" && more) {
                // The list is written after the cleaned file, one mark per line with the same
                // three fields as clicks.txt, and can be passed to "score" as its last argument.
                list = argv[++i];
            } else {
                std::fprintf(stderr, "unknown option %s\n", a.c_str());
                return 2;
            }
        }
        // Read and written in chunks, as the program's own export does: the side is held once,
        // in the store.
        WavReader wav;
        if (!wav.open(argv[2])) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        const int channels = wav.channels;
        std::shared_ptr<SampleStore> store = makeMemoryStore(wav.rate, channels);
        constexpr int64_t kChunk = 65536;
        std::vector<float> chunk;
        for (wav.next(kChunk, chunk); !chunk.empty(); wav.next(kChunk, chunk))
            store->append(chunk.data(), static_cast<int64_t>(chunk.size()) / channels);
        store->finish();
        const std::shared_ptr<const SampleStore> source = store;
        auto cleaned = makeCleanedStore(source, settings, nullptr, threads);
        std::ofstream wavOut(argv[3], std::ios::binary);
        // The cleaned store knows its length up front, so the header is complete before the first
        // sample is read.
        writeWavHeader(wavOut, cleaned->frameCount(), wav.rate, channels);
        // The reading loop ended with an empty chunk, so the buffer has to get its full size back
        // before the store writes into it.
        chunk.resize(static_cast<std::size_t>(kChunk * channels));
        for (int64_t at = 0; at < cleaned->frameCount(); at += kChunk) {
            const int64_t count = std::min(kChunk, cleaned->frameCount() - at);
            // Fewer frames than asked mean that the cleaning failed, since the count never goes
            // past the end of the store.
            if (cleaned->read(at, count, chunk.data()) != count) {
                std::fprintf(stderr, "cannot clean %s\n", argv[2]);
                return 1;
            }
            wavOut.write(reinterpret_cast<const char*>(chunk.data()),
                         static_cast<std::streamsize>(count * channels * 4));
        }
        if (!wavOut)
            return 1;
        if (!list.empty()) {
            // The search runs over the uncleaned source with the chosen strength, and does so even
            // when --declick was not given.
            std::atomic<bool> cancel{false};
            std::ofstream out(list);
            for (const ClickMark& m : findClicks(*source, settings.strength, {}, cancel, threads))
                out << m.frame << ' ' << m.lengthFrames << ' ' << m.peakDb << '\n';
        }
        return 0;
    }
    if (mode == "tape" && argc >= 3) {
        const std::string dir = argv[2];
        const double seconds = argc > 3 ? std::atof(argv[3]) : 240.0;
        const uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 2u;
        const Side side = makeTapeSide(seconds, seed);
        if (!writeWav(dir + "/tape.wav", side.noisy, side.rate, side.channels) ||
            !writeWav(dir + "/tape-music.wav", side.music, side.rate, side.channels))
            return 1;
        // Each line is a kind, a first frame and a frame count. The "score-hiss" mode tells gaps
        // from loud passages by the first word.
        std::ofstream ranges(dir + "/tape-ranges.txt");
        for (const Range& r : side.gaps)
            ranges << "gap " << r.first << ' ' << r.count << '\n';
        for (const Range& r : side.loud)
            ranges << "loud " << r.first << ' ' << r.count << '\n';
        return 0;
    }
    if (mode == "score-hiss" && argc >= 4) {
        // The hiss figures of a cleaned tape side; a tool's delay is found by correlation
        // with the music and taken out first.
        const std::string dir = argv[2];
        Side side;
        int rate = 0, channels = 0;
        std::vector<float> cleaned;
        if (!readWav(dir + "/tape.wav", side.noisy, rate, channels) ||
            !readWav(dir + "/tape-music.wav", side.music, rate, channels) ||
            !readWav(argv[3], cleaned, rate, channels))
            return 1;
        side.rate = rate;
        side.channels = channels;
        side.frames = static_cast<int64_t>(side.noisy.size()) / channels;
        std::ifstream ranges(dir + "/tape-ranges.txt");
        std::string kind;
        Range r;
        while (ranges >> kind >> r.first >> r.count)
            (kind == "gap" ? side.gaps : side.loud).push_back(r);
        int64_t delay = 0;
        if (!side.loud.empty()) {
            double best = -1e300;
            const int64_t from = side.loud[0].first;
            // At most one second of the first loud passage is compared, which keeps the 4097 lags
            // affordable and gives the correlation a strong signal to hold on to.
            const int64_t span = std::min<int64_t>(side.loud[0].count, rate);
            // Only delays are tried, from none up to 4096 frames, and only on the first channel. A
            // cleaned file that runs ahead of the music is not lined up.
            for (int64_t lag = 0; lag <= 4096; ++lag) {
                double c = 0.0;
                for (int64_t i = from; i < from + span; ++i)
                    if ((i + lag) * channels < static_cast<int64_t>(cleaned.size()))
                        c += double(cleaned[static_cast<std::size_t>((i + lag) * channels)]) *
                             side.music[static_cast<std::size_t>(i * channels)];
                // On a tie the smaller delay wins. Without a loud passage the search is skipped
                // and the delay stays 0.
                if (c > best) {
                    best = c;
                    delay = lag;
                }
            }
        }
        // As long as the noisy side, whatever the length of the cleaned file: what the shift
        // leaves uncovered at the end stays silent. With a delay of 100 frames in stereo, sample 0
        // comes from sample 200 of the cleaned file.
        std::vector<float> aligned(side.noisy.size(), 0.0f);
        for (std::size_t i = 0;
             i + static_cast<std::size_t>(delay * channels) < cleaned.size() && i < aligned.size();
             ++i)
            aligned[i] = cleaned[i + static_cast<std::size_t>(delay * channels)];
        const HissScore h = scoreHiss(side, aligned);
        std::printf(
            "delay %lld frames: gaps fall %.1f dB, tracks %.1f dB closer, worst band %+.2f dB\n",
            static_cast<long long>(delay), h.gapFallDb, h.closerDb, h.worstBandDb);
        return 0;
    }
    // Unlike "score-hiss", no delay is taken out: the cleaned file must have exactly as many
    // samples as the noisy one and is compared sample by sample.
    if (mode == "score" && argc >= 4) {
        const std::string dir = argv[2];
        Side side;
        int rate = 0, channels = 0;
        std::vector<float> cleaned;
        if (!readWav(dir + "/vinyl.wav", side.noisy, rate, channels) ||
            !readWav(dir + "/vinyl-ref.wav", side.reference, rate, channels) ||
            !readWav(dir + "/music.wav", side.music, rate, channels) ||
            !readWav(argv[3], cleaned, rate, channels) || cleaned.size() != side.noisy.size())
            return 1;
        side.rate = rate;
        side.channels = channels;
        side.frames = static_cast<int64_t>(side.noisy.size()) / channels;
        std::ifstream truth(dir + "/clicks.txt");
        TrueClick c;
        while (truth >> c.onset >> c.length >> c.peakDb)
            side.clicks.push_back(c);
        std::vector<int64_t> listed;
        if (argc > 4) {
            std::ifstream in(argv[4]);
            int64_t f;
            double x, y;
            // Length and peak are read only to reach the next line; the onset alone goes into the
            // score. Without a list file, `listed` stays empty.
            while (in >> f >> x >> y)
                listed.push_back(f);
        }
        const ClickScore s = scoreClicks(side, cleaned, listed);
        std::printf("found %d of %zu (%d of the %d under the music's own residual)  inside: "
                    "median %.1f dB worst %.1f dB  outside %.1f dB\n",
                    s.found, side.clicks.size(), s.foundBuried, s.buried, s.medianGainDb,
                    s.worstGainDb, s.outsideDb);
        return 0;
    }
    std::fprintf(stderr, "usage: restore_bench eval|side|clean|score ...\n");
    return 2;
}
