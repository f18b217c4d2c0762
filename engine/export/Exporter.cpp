#include "Exporter.h"

#include "ErrorCodes.h"
#include "FileTagWriter.h"
#include "LoadedSound.h"
#include "SampleStore.h"
#include "TrackWriter.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wavelot {

namespace exporter {

namespace {

/// Writes the request's tags into the finished, still unnamed file (reopened for reading and
/// writing through /proc, or by its hidden name), so that it takes its name only with them.
ExportOutcome tagFinishedFile(const OutputFile& out, const ExportRequest& request) {
    const std::string path = out.temporaryPath().empty()
                                 ? "/proc/self/fd/" + std::to_string(out.descriptor())
                                 : out.temporaryPath();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return failure(ErrTagWrite, QStringLiteral("the tags cannot be written: %1")
                                        .arg(QString::fromStdString(fileErrorCause(errno))));
    FileTagOutcome tagged = writeFileTags(fd, request.encoder.format, request.tags);
    if (::close(fd) != 0 && tagged.ok)
        tagged = {false, errno, QString()};
    if (tagged.ok)
        return {};
    if (tagged.fileError) {
        const QString cause = QString::fromStdString(fileErrorCause(tagged.fileError));
        return failure(isDiskFullError(tagged.fileError) ? ErrDiskFull : ErrTagWrite,
                       QStringLiteral("the tags cannot be written: ") + cause);
    }
    return failure(ErrTagWrite, QStringLiteral("the tags cannot be written: ") + tagged.cause);
}

} // namespace

ExportOutcome TrackWriter::run() {
    if (!m_sound.store || m_sound.sampleRate <= 0 || m_sound.channels <= 0)
        return failure(ErrNoSound, QStringLiteral("no sound is loaded"));
    const int inRate = m_sound.sampleRate;
    const int64_t total = m_sound.store->frameCount();
    if (m_request.startMs < 0 || m_request.endMs <= m_request.startMs)
        return failure(ErrInvalidRange, QStringLiteral("the range %1 to %2 ms is empty")
                                            .arg(m_request.startMs)
                                            .arg(m_request.endMs));
    const int64_t startFrame = int64_t(m_request.startMs) * inRate / 1000;
    // An end past the sound is the sound's end: a row closed by the last line of a longer
    // listing still gets what there is.
    const int64_t endFrame = std::min(total, int64_t(m_request.endMs) * inRate / 1000);
    if (startFrame >= total || endFrame <= startFrame)
        return failure(ErrInvalidRange, QStringLiteral("the range %1 to %2 ms is not in the sound")
                                            .arg(m_request.startMs)
                                            .arg(m_request.endMs));

    const EncodingPlan plan = planEncoding(m_request.encoder, m_request.sampleRate,
                                           m_request.channels, inRate, m_sound.channels);
    if (plan.error)
        return failure(plan.error, QString::fromStdString(plan.message));

    // The name must be one entry of the folder (a conversion alone writes no file).
    const QByteArray target = QFile::encodeName(m_request.path);
    if (!m_sink) {
        const int slash = target.lastIndexOf('/');
        const QByteArray name = target.mid(slash + 1);
        if (name.isEmpty() || name == "." || name == "..")
            return failure(ErrCannotCreate, QStringLiteral("the name is no file name"));
        struct stat targetStat = {};
        struct stat soundStat = {};
        if (::stat(target.constData(), &targetStat) == 0 &&
            ::stat(QFile::encodeName(m_sound.path).constData(), &soundStat) == 0 &&
            targetStat.st_dev == soundStat.st_dev && targetStat.st_ino == soundStat.st_ino)
            return failure(ErrCannotCreate, QStringLiteral("this is the recording that is open"));
        // A taken name fails before any work unless replacing was asked for (the commit checks
        // again, without a window in which another file could appear).
        struct stat taken = {};
        if (::lstat(target.constData(), &taken) == 0) {
            if (S_ISDIR(taken.st_mode))
                return failure(ErrCannotCreate, QStringLiteral("a folder of that name is there"));
            if (!m_request.replaceExisting)
                return failure(ErrFileExists, QStringLiteral("already exists"));
        }
        if (!m_request.leadingBytes.isEmpty() && m_request.encoder.format != FormatMp3)
            return failure(ErrInvalidArgument, QStringLiteral("only MP3 files take a leading tag"));
    }

    if (ExportOutcome r = m_sink ? openSink(plan) : openEncoder(plan); r.error)
        return r;
    const int outRate = m_codec->sample_rate;
    const int outChannels = m_codec->ch_layout.nb_channels;
    const bool resampling = outRate != inRate;
    int64_t context = 0;
    // A whole number of rate periods, so that the context drops a whole number of output
    // samples and the track starts on the cut's own sample position.
    const int64_t period = inRate / std::gcd(inRate, outRate);
    const auto wholePeriods = [period](int64_t frames) {
        return (frames + period - 1) / period * period;
    };
    if (resampling)
        context = wholePeriods(ContextFrames);
    // The priming comes from the sound before the cut, read in front of the context.
    const int64_t primeFrames =
        m_prime > 0 ? wholePeriods(av_rescale_rnd(m_prime, inRate, outRate, AV_ROUND_UP)) : 0;
    const int64_t readStart = std::max<int64_t>(0, startFrame - context - primeFrames);
    const int64_t readEnd = std::min(total, endFrame + context);
    m_skip = av_rescale_rnd(startFrame - readStart, outRate, inRate, AV_ROUND_NEAR_INF) - m_prime;
    m_wanted = av_rescale_rnd(endFrame - startFrame, outRate, inRate, AV_ROUND_NEAR_INF) + m_prime;

    if (!m_sink && !m_out.create(target.toStdString()))
        return fileFailure(m_out);
    if (ExportOutcome r = m_sink ? ExportOutcome{} : openMuxer(plan); r.error)
        return r;
    if (ExportOutcome r = openResampler(); r.error)
        return r;

    m_fifo.reset(
        av_audio_fifo_alloc(m_codec->sample_fmt, outChannels, std::max(m_frameSize, 1) * 2));
    m_packet.reset(av_packet_alloc());
    if (!m_fifo || !m_packet)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    if (m_skip < 0) {
        // A cut less than the priming after the sound's start: the priming starts with the
        // silence before the sound, as the encoder would have had it at the file's start.
        if (!fifoSilence(m_fifo.get(), m_codec->sample_fmt, outChannels, int(-m_skip)))
            return failure(ErrStorage, QStringLiteral("out of memory"));
        m_taken = -m_skip;
        m_skip = 0;
    }

    std::vector<float> block(size_t(BlockFrames) * size_t(m_sound.channels));
    const int maxOut =
        int(av_rescale_rnd(BlockFrames + ContextFrames * 4, outRate, inRate, AV_ROUND_UP)) + 64;
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, outChannels, maxOut,
                                           m_codec->sample_fmt, 0) < 0)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    struct ConvertedFreer {
        uint8_t**& p;
        ~ConvertedFreer() {
            if (p)
                av_freep(&p[0]);
            av_freep(&p);
        }
    } freeConverted{converted};

    report(0);
    for (int64_t pos = readStart; pos < readEnd;) {
        if (m_cancel.load())
            return failure(ErrCancelled, QStringLiteral("cancelled"));
        const int64_t want = std::min(BlockFrames, readEnd - pos);
        const int64_t got = m_sound.store->read(pos, want, block.data());
        if (got != want)
            return failure(ErrStorage, QStringLiteral("the sound's samples cannot be read"));
        const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(block.data())};
        const int n = swr_convert(m_swr.get(), converted, maxOut, in, int(got));
        if (n < 0)
            return failure(ErrEncoderSettings,
                           QStringLiteral("conversion failed: %1").arg(avText(n)));
        if (!takeConverted(converted, n))
            return failure(ErrStorage, QStringLiteral("out of memory"));
        if (ExportOutcome r = encodeFromFifo(false); r.error)
            return r;
        pos += got;
        report(int((pos - readStart) * 99 / (readEnd - readStart)));
    }
    // What the resampler still holds: the end of the range when no context follows it.
    for (;;) {
        const int n = swr_convert(m_swr.get(), converted, maxOut, nullptr, 0);
        if (n <= 0)
            break;
        if (!takeConverted(converted, n))
            return failure(ErrStorage, QStringLiteral("out of memory"));
    }
    // Silence into the FIFO, through the conversion buffer.
    const auto addSilence = [&](int64_t count) {
        while (count > 0) {
            const int n = int(std::min<int64_t>(count, maxOut));
            if (av_samples_set_silence(converted, 0, n, outChannels, m_codec->sample_fmt) < 0 ||
                !fifoWrite(m_fifo.get(), converted, m_codec->sample_fmt, outChannels, 0, n))
                return false;
            count -= n;
        }
        return true;
    };
    // Rounding may leave the conversion a sample short of the exact length.
    if (m_taken < m_wanted) {
        if (!addSilence(m_wanted - m_taken))
            return failure(ErrStorage, QStringLiteral("out of memory"));
        m_taken = m_wanted;
    }
    if (m_cancel.load())
        return failure(ErrCancelled, QStringLiteral("cancelled"));
    if (ExportOutcome r = encodeFromFifo(true); r.error)
        return r;
    if (m_sink) {
        report(100);
        return {};
    }
    const int trailer = m_lame ? 0 : av_write_trailer(m_muxer.get());
    avio_flush(m_io.get());
    if (m_out.error() || m_io->error < 0)
        return fileFailure(m_out);
    if (trailer < 0)
        return failure(ErrEncoderSettings,
                       QStringLiteral("the file cannot be finished: %1").arg(avText(trailer)));
    // MP3 files carry their tag from their first byte (leadingBytes); the tags of the other
    // formats that hold them go into the finished file.
    if (!m_request.tags.isEmpty() && m_request.encoder.format != FormatMp3 &&
        formatHoldsTags(m_request.encoder.format)) {
        if (ExportOutcome r = tagFinishedFile(m_out, m_request); r.error)
            return r;
    }
    if (!m_out.commit(m_request.replaceExisting))
        return fileFailure(m_out);
    report(100);
    return {};
}

bool TrackWriter::takeConverted(uint8_t** data, int count) {
    int offset = 0;
    if (m_skip > 0) {
        offset = int(std::min<int64_t>(m_skip, count));
        m_skip -= offset;
    }
    const int keep = int(std::min<int64_t>(count - offset, m_wanted - m_taken));
    if (keep <= 0)
        return true;
    m_taken += keep;
    return fifoWrite(m_fifo.get(), data, m_codec->sample_fmt, m_codec->ch_layout.nb_channels,
                     offset, keep);
}

} // namespace exporter

ExportOutcome exportRange(const LoadedSound& sound, const ExportRequest& request,
                          const std::function<void(int)>& percent,
                          const std::atomic<bool>& cancel) {
    exporter::TrackWriter run(sound, request, percent, cancel);
    try {
        return run.run();
    } catch (const std::bad_alloc&) {
        return exporter::failure(ErrStorage, QStringLiteral("out of memory"));
    }
}

ExportOutcome convertRange(const LoadedSound& sound, const ExportRequest& request,
                           const ConvertedSink& take, const std::atomic<bool>& cancel) {
    const std::function<void(int)> noPercent;
    exporter::TrackWriter run(sound, request, noPercent, cancel, &take);
    try {
        return run.run();
    } catch (const std::bad_alloc&) {
        return exporter::failure(ErrStorage, QStringLiteral("out of memory"));
    }
}

} // namespace wavelot
