/*
 * Turns blocks of raw input into a gapless take in a file, and keeps a copy of its state for other
 * threads. handle() converts and meters a block, places it by its position, writes it through
 * put(), then checks the time limit and the run-out and publishes. The first reason to end is held
 * in m_reason; from then on handle() and tick() do nothing. complete() comes last: it closes the
 * file, trimmed if a run-out was found, and publishes the final state. Apart from the pause flag
 * and the copies under m_shared, the state belongs to the feeding thread and has no lock.
 */
#include "TakeWriter.h"

#include "AutoThreshold.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wavelot {

namespace {

/// The threshold of the silence listing's options when the take's own levels choose none
/// (a side of one long track has no gap to choose it from): "800" for CD or vinyl.
constexpr int ListingDefaultThreshold = 800;
/// The automatic threshold is chosen again when the take has grown by a tenth, at least every
/// this many ms of it: each choice reads all the levels, so the cost stays small on long sides.
constexpr int64_t FirstThresholdMs = 10000;
// Milliseconds of take between two looks for the run-out, since each look searches a window of
// several seconds again.
constexpr int64_t RunoutLookMs = 100;

int inputSampleBytes(InputSampleFormat f) {
    return f == InputSampleFormat::Int16 ? 2 : 4;
}

} // namespace

TakeWriter::TakeWriter(const RecordingSettings& settings, InputSampleFormat input,
                       std::unique_ptr<RecordingFile> file)
    : m_settings(settings), m_input(input), m_inputBytes(inputSampleBytes(input)),
      m_file(std::move(file)), m_meters(settings.sampleRate, settings.channels, settings.bits),
      m_levels(settings.sampleRate, settings.channels),
      m_runout(int64_t(settings.stopAfterSilenceSeconds) * 1000),
      m_limitFrames(int64_t(settings.maxLengthSeconds) * settings.sampleRate),
      m_lastSync(std::chrono::steady_clock::now()) {
    // A fixed threshold holds from the first block. An automatic one stays at -1 until
    // watchRunout() chooses it.
    if (settings.silenceThreshold != RecordingSettings::AutomaticThreshold)
        m_threshold = settings.silenceThreshold;
    m_sharedMeters = m_meters.snapshot();
    m_sharedStatus.state =
        m_file ? RecordingStatus::State::Recording : RecordingStatus::State::Monitoring;
    m_sharedStatus.sampleRate = settings.sampleRate;
    m_sharedStatus.threshold = m_threshold;
}

// Fills m_samples with integers of the file's bit depth, interleaved as they came. The buffer is
// reused from block to block and holds only the latest one. Samples are copied out with memcpy
// because a char buffer need not be aligned for them.
void TakeWriter::convert(const char* data, size_t bytes) {
    const size_t samples = bytes / size_t(m_inputBytes);
    m_samples.resize(samples);
    const int bits = m_settings.bits;
    switch (m_input) {
    case InputSampleFormat::Int16:
        for (size_t i = 0; i < samples; ++i) {
            int16_t v;
            std::memcpy(&v, data + 2 * i, 2);
            // Widening 16 bits to 24 moves the value up by 8 bits: 1000 becomes 256000, the same
            // level.
            m_samples[i] = bits == 24 ? int32_t(v) * 256 : v;
        }
        break;
    case InputSampleFormat::Int32:
        for (size_t i = 0; i < samples; ++i) {
            int32_t v;
            std::memcpy(&v, data + 4 * i, 4);
            // Keeps the top bits and the sign; for a 24-bit file the lowest 8 bits are dropped
            // without rounding.
            m_samples[i] = v >> (32 - bits);
        }
        break;
    case InputSampleFormat::Float: {
        const double scale = double(int64_t(1) << (bits - 1));
        for (size_t i = 0; i < samples; ++i) {
            float v;
            std::memcpy(&v, data + 4 * i, 4);
            // Positive full scale has no integer of its own: at 16 bits, 1.0 would be 32768 and is
            // held to 32767, while -1.0 fits as -32768. NaN and infinity become silence, as
            // lround() has no defined result for them.
            const double x =
                std::isfinite(v) ? std::clamp(double(v) * scale, -scale, scale - 1) : 0;
            m_samples[i] = int32_t(std::lround(x));
        }
        break;
    }
    }
}

void TakeWriter::handle(int64_t position, const char* data, size_t bytes) {
    if (ended())
        return;
    const int channels = m_settings.channels;
    convert(data, bytes);
    const int64_t frames = int64_t(m_samples.size()) / channels;
    // Metered before the pause is looked at, so the meters keep moving while monitoring or paused.
    m_meters.add(m_samples.data(), frames);
    if (!m_file || m_paused.load()) {
        m_rebase = true;
        publish();
        return;
    }
    if (m_rebase) {
        // The take goes on where its file ends: what the input delivered while nothing was
        // written (before the start, during a pause) is no hole in it.
        m_offset = position - m_written;
        m_rebase = false;
    }
    // The block's place in the take. With an offset of 1000 and 500 frames written, a block at
    // position 1700 belongs at 700: 200 frames of silence go in first. One at 1450 belongs at 450:
    // its first 50 frames are skipped.
    const int64_t at = position - m_offset;
    int64_t skip = 0;
    if (at > m_written) {
        const int64_t hole = at - m_written;
        m_dropouts.push_back({m_written, hole});
        // The dropout is listed with its full length even if the time limit cuts its silence
        // short. A limit of 0 means none.
        putSilence(m_limitFrames > 0 ? std::min(hole, m_limitFrames - m_written) : hole);
    } else if (at < m_written) {
        skip = std::min(frames, m_written - at); // never write a stretch twice
    }
    int64_t count = frames - skip;
    // Worked out after the silence went in, because that has moved m_written closer to the limit.
    if (m_limitFrames > 0)
        count = std::max<int64_t>(0, std::min(count, m_limitFrames - m_written));
    // Asked again, since a failed write in putSilence() may have ended the take.
    if (!ended() && count > 0)
        put(m_samples.data() + skip * channels, count);
    if (!ended() && m_limitFrames > 0 && m_written >= m_limitFrames)
        end(StopReason::TimeLimit, stopReasonText(StopReason::TimeLimit));
    if (!ended())
        watchRunout();
    publish();
}

void TakeWriter::put(const int32_t* frames, int64_t count) {
    const FileOutcome written = m_file->write(frames, count);
    // The levels follow what is in the file (as the silence listing will read it back).
    {
        static thread_local std::vector<float> scaled;
        scaled.resize(size_t(count * m_settings.channels));
        // Scales to the range -1 to 1 whatever the bit depth: 4194304 in a 24-bit take becomes
        // 0.5.
        const float scale = 1.0f / float(int64_t(1) << (m_settings.bits - 1));
        for (size_t i = 0; i < scaled.size(); ++i)
            scaled[i] = float(frames[i]) * scale;
        m_levels.append(scaled.data(), count);
    }
    // Counts the frames handed over, also when the write failed; complete() reports what the file
    // really holds as a separate number.
    m_written += count;
    m_syncPending = true;
    if (!written.ok())
        endOn(written);
}

// Writes in pieces of at most 4096 frames, so a long hole needs no large buffer: 10000 frames go
// out as 4096, 4096 and 1808. A failed write ends the take and so the loop.
void TakeWriter::putSilence(int64_t count) {
    std::vector<int32_t> zeros(size_t(std::min<int64_t>(count, 4096)) * size_t(m_settings.channels),
                               0);
    while (count > 0 && !ended()) {
        const int64_t n = std::min<int64_t>(count, 4096);
        put(zeros.data(), n);
        count -= n;
    }
}

void TakeWriter::watchRunout() {
    const int64_t ms = m_levels.frameCount() * 1000 / m_settings.sampleRate;
    if (m_settings.silenceThreshold == RecordingSettings::AutomaticThreshold &&
        ms >= m_nextThresholdMs) {
        const auto& peaks = m_levels.peaks();
        // Only milliseconds the take has filled completely are judged, and no more than there are
        // peaks for.
        const int32_t closed = int32_t(std::min<int64_t>(ms, int64_t(peaks.size())));
        const AutoThresholdChoice choice =
            chooseThreshold(std::span<const uint16_t>(peaks.data(), size_t(closed)), closed);
        m_threshold = choice.threshold > 0 ? choice.threshold : ListingDefaultThreshold;
        // The wait is 10 s until the take is 100 s long, then a tenth of its length: at 20 minutes
        // the next choice comes 2 minutes later.
        m_nextThresholdMs = std::max(ms + FirstThresholdMs, ms + ms / 10);
    }
    if (m_threshold < 0 || ms < m_nextRunoutLookMs)
        return;
    m_nextRunoutLookMs = ms + RunoutLookMs;
    const auto& peaks = m_levels.peaks();
    const size_t closed = std::min<size_t>(size_t(ms), peaks.size());
    if (m_runout.update(std::span<const uint16_t>(peaks.data(), closed), m_threshold)) {
        // Nothing is cut here: complete() hands this count to finish(). If the silence began at
        // 60000 ms and 2000 ms of it were kept, a 44100 Hz take would keep 2734200 frames.
        m_keepFrames = (m_runout.silenceStartMs() + RecordingSettings::KeptSilenceMs) *
                       m_settings.sampleRate / 1000;
        end(StopReason::SilenceAfterSide, stopReasonText(StopReason::SilenceAfterSide));
    }
}

void TakeWriter::tick(std::chrono::steady_clock::time_point now) {
    // m_syncPending spares the disk when nothing was written since the last sync, as in a long
    // pause; sound written just before the pause is still synced.
    if (!m_file || ended() || !m_syncPending || now - m_lastSync < std::chrono::seconds(1))
        return;
    m_lastSync = now;
    m_syncPending = false;
    const FileOutcome synced = m_file->sync();
    if (!synced.ok())
        endOn(synced);
}

// Meant for outcomes that are not ok: both Full and Limit end the take as DiskFull.
StopReason TakeWriter::reasonOf(const FileOutcome& o) {
    return o.kind == FileOutcome::Kind::Failed ? StopReason::Failed : StopReason::DiskFull;
}

QString TakeWriter::messageOf(const FileOutcome& o) {
    switch (o.kind) {
    case FileOutcome::Kind::Full:
        return QStringLiteral("disk full: ") + o.message;
    case FileOutcome::Kind::Limit:
        return QStringLiteral("file full: ") + o.message;
    default:
        break;
    }
    return QStringLiteral("write failed: ") + o.message;
}

void TakeWriter::endOn(const FileOutcome& o) {
    end(reasonOf(o), messageOf(o));
}

void TakeWriter::end(StopReason reason, const QString& message) {
    // The first reason stands; a later failure doesn't replace it.
    if (ended())
        return;
    m_reason = reason;
    m_message = message;
}

RecordingResult TakeWriter::complete() {
    RecordingResult r;
    r.reason = m_reason.value_or(StopReason::Stopped);
    r.message = m_reason ? m_message : stopReasonText(StopReason::Stopped);
    r.path = m_settings.path;
    r.sampleRate = m_settings.sampleRate;
    r.framesRecorded = m_written;
    r.dropouts = m_dropouts;
    if (m_file) {
        int64_t frames = 0;
        const FileOutcome done = m_file->finish(m_keepFrames, frames);
        r.frames = frames;
        // A failure while finishing replaces only the reasons of a take that went well. An earlier
        // disk or device failure is the cause and stays.
        if (!done.ok() && (r.reason == StopReason::Stopped || r.reason == StopReason::TimeLimit ||
                           r.reason == StopReason::SilenceAfterSide)) {
            r.reason = reasonOf(done);
            r.message = messageOf(done);
        }
        m_file.reset();
    }
    // Makes ended() true after a plain stop too, so a late block or tick does nothing.
    if (!m_reason)
        m_reason = r.reason;
    // Set before publish(), which then waits for the lock: no later block would make up for a
    // skipped final state.
    m_finished = true;
    publish();
    return r;
}

void TakeWriter::publish() {
    // The window's reader holds the lock only to copy; if it holds it now, the next block
    // publishes instead of this one waiting.
    std::unique_lock lock(m_shared, std::try_to_lock);
    if (!lock.owns_lock() && !m_finished)
        return;
    if (!lock.owns_lock())
        lock.lock();
    m_sharedMeters = m_meters.snapshot();
    RecordingStatus& s = m_sharedStatus;
    s.state = m_finished        ? RecordingStatus::State::Finished
              : !m_file         ? RecordingStatus::State::Monitoring
              : m_paused.load() ? RecordingStatus::State::Paused
                                : RecordingStatus::State::Recording;
    s.framesWritten = m_written;
    s.elapsedMs = m_written * 1000 / m_settings.sampleRate;
    // Dropouts are only ever appended, so an equal size means equal lists and the copy can be
    // spared.
    if (s.dropouts.size() != m_dropouts.size())
        s.dropouts = m_dropouts;
    s.threshold = m_threshold;
    s.soundHeard = m_runout.soundHeard();
    s.silentMs = m_runout.silentMs(m_levels.frameCount() * 1000 / m_settings.sampleRate);
}

MeterSnapshot TakeWriter::meters() const {
    std::lock_guard lock(m_shared);
    return m_sharedMeters;
}

RecordingStatus TakeWriter::status() const {
    std::lock_guard lock(m_shared);
    return m_sharedStatus;
}

} // namespace wavelot
