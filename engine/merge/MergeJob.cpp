#include "MergeJob.h"

#include "AudioDecoder.h"
#include "BlockPipeline.h"
#include "ErrorCodes.h"
#include "LevelTrack.h"
#include "SampleConverter.h"
#include "WaveformSummary.h"

extern "C" {
#include <libavutil/error.h>
}

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

namespace wavelot {

namespace {

/// What of one decoded file goes into the join: frames [first, first + count) at its own
/// rate, scaled by gain.
struct Stretch {
    int64_t first = 0;
    int64_t count = -1; // -1: to the end
    float gain = 1.0f;
};

Stretch stretchOf(const MergeSource& source, int rate) {
    Stretch s;
    s.first = int64_t(std::max(source.offsetMs, 0)) * rate / 1000;
    if (source.lengthMs >= 0)
        s.count = int64_t(source.lengthMs) * rate / 1000;
    s.gain = float(source.volumePercent / 100.0);
    return s;
}

MergeResult failed(size_t index, int code, const QString& detail = {}) {
    MergeResult r;
    r.error = code;
    r.failedIndex = int(index);
    r.detail = detail;
    return r;
}

/// Why a converter's block failed, for the message: the target format and libswresample's
/// own words.
QString conversionFailure(int64_t code, int rate, int channels) {
    return QStringLiteral("The sound of this file could not be converted to %1 Hz, %2 "
                          "channel(s) for the join (%3).")
        .arg(rate)
        .arg(channels)
        .arg(QString::fromStdString(SampleConverter::errorText(code)));
}

/// The engine's code for a conversion that failed: memory, or the conversion itself.
int conversionError(int64_t code) {
    return code == AVERROR(ENOMEM) ? ErrStorage : ErrCodecUnavailable;
}

} // namespace

MergeResult joinFiles(const std::vector<MergeSource>& sources, StorageMode mode,
                      const std::function<void(int)>& progress, const std::atomic<bool>& cancel,
                      const ConverterFactory& makeConverter) {
    if (sources.empty())
        return failed(0, ErrInvalidArgument);
    try {
        // Every file is opened first: the join takes the highest rate and the most channels
        // among them, so that no file loses its highs or a side to the file listed first.
        std::vector<OpenedAudio> opened;
        opened.reserve(sources.size());
        int rate = 0;
        int channels = 0;
        for (size_t i = 0; i < sources.size(); ++i) {
            opened.push_back(openAudioFile(QFile::encodeName(sources[i].path).toStdString()));
            if (opened.back().error != 0)
                return failed(i, opened.back().error);
            rate = std::max(rate, opened.back().decoder->format().sampleRate);
            channels = std::max(channels, opened.back().decoder->format().channels);
        }

        std::string whyNot;
        std::shared_ptr<SampleStore> store = makeSampleStore(mode, rate, channels, 0, &whyNot);
        if (!store)
            return failed(0, ErrStorage, QString::fromStdString(whyNot));
        auto summary = std::make_shared<WaveformSummary>(rate, channels);
        auto levels = std::make_shared<LevelTrack>(rate, channels);
        BlockPipeline pipeline(channels, [&](const float* block, int64_t frames) {
            summary->append(block, frames);
            levels->append(block, frames);
            return store->append(block, frames);
        });
        // What ran out, in plain words: the store, the pipeline, else what the decoder said.
        auto storageFailure = [&](const std::string& decoderSaid) {
            std::string why = store->failure();
            if (why.empty())
                why = pipeline.failure();
            if (why.empty())
                why = decoderSaid;
            return QString::fromStdString(why);
        };

        const int count = int(sources.size());
        int lastPercent = -1;
        std::vector<float> scaled;
        for (size_t i = 0; i < sources.size(); ++i) {
            // Each file's decoder is let go once its sound is in, not held to the end.
            const OpenedAudio file = std::move(opened[i]);
            const AudioFormat& format = file.decoder->format();
            std::unique_ptr<SampleConverter> converterOwner =
                makeConverter ? makeConverter(format.sampleRate, format.channels, rate, channels)
                              : std::make_unique<SampleConverter>(format.sampleRate,
                                                                  format.channels, rate, channels);
            if (!converterOwner || !converterOwner->valid()) {
                pipeline.finish();
                return failed(i, ErrCodecUnavailable,
                              QStringLiteral("The sound of this file cannot be converted to %1 "
                                             "Hz, %2 channel(s) for the join.")
                                  .arg(rate)
                                  .arg(channels));
            }
            SampleConverter& converter = *converterOwner;
            const Stretch stretch = stretchOf(sources[i], format.sampleRate);
            const int inChannels = format.channels;
            int64_t position = 0; // frames of this file seen so far
            bool pushed = true;
            int64_t convertError = 0; // libswresample's code of the first block that failed

            // A converted block goes on; a block the converter failed stops the decode, as
            // its frames would otherwise be missing from the join.
            auto add = [&](const float* block, int64_t frames) {
                if (frames < 0) {
                    convertError = frames;
                    return false;
                }
                if (frames == 0)
                    return true;
                if (!pushed)
                    return false;
                pushed = pipeline.push(block, frames);
                return pushed;
            };
            auto sink = [&](const float* block, int64_t frames) {
                // Only the wanted stretch of the file, at the wanted level, is converted.
                const int64_t begin = std::max<int64_t>(stretch.first - position, 0);
                int64_t end = frames;
                if (stretch.count >= 0)
                    end = std::min<int64_t>(end, stretch.first + stretch.count - position);
                position += frames;
                if (end <= begin)
                    return true;
                const float* from = block + begin * inChannels;
                const int64_t n = end - begin;
                if (stretch.gain != 1.0f) {
                    scaled.assign(from, from + n * inChannels);
                    for (float& v : scaled)
                        v *= stretch.gain;
                    from = scaled.data();
                }
                return add(converter.data(), converter.convert(from, n));
            };
            auto fileProgress = [&](int percent) {
                const int whole = int((int64_t(i) * 100 + std::clamp(percent, 0, 100)) / count);
                if (whole != lastPercent && progress) {
                    lastPercent = whole;
                    progress(whole);
                }
            };
            DecodeResult result = file.decoder->decodeAll(sink, fileProgress, cancel);
            if (result.cancelled) {
                pipeline.finish();
                MergeResult r;
                r.cancelled = true;
                return r;
            }
            if (result.error == 0 && result.frames == 0)
                result.error = ErrDecodeFailed;
            if (result.error == 0 && !add(converter.data(), converter.flush()) && convertError == 0)
                result.error = ErrStorage;
            if (convertError != 0) {
                pipeline.finish();
                return failed(i, conversionError(convertError),
                              conversionFailure(convertError, rate, channels));
            }
            if (result.error == 0 && !pushed)
                result.error = ErrStorage;
            if (result.error != 0) {
                pipeline.finish();
                return failed(i, result.error,
                              result.error == ErrStorage ? storageFailure(result.failure)
                                                         : QString::fromStdString(result.failure));
            }
        }
        if (!pipeline.finish() || !store->finish())
            return failed(sources.size() - 1, ErrStorage, storageFailure({}));
        summary->finish();
        levels->finish();

        MergeResult r;
        r.sound = std::make_shared<LoadedSound>();
        r.sound->path = sources[0].path;
        r.sound->sampleRate = rate;
        r.sound->channels = channels;
        r.sound->frames = store->frameCount();
        r.sound->durationMs = int(std::min<int64_t>(store->durationMs(), INT32_MAX));
        r.sound->store = std::move(store);
        r.sound->summary = std::move(summary);
        r.sound->levels = std::move(levels);
        return r;
    } catch (const std::bad_alloc&) {
        // Out of memory in storage mode 0 is the likely one.
        return failed(0, ErrStorage, QStringLiteral("Not enough memory to join the sound."));
    } catch (const std::exception& e) {
        return failed(0, ErrStorage,
                      QStringLiteral("Joining the sound failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace wavelot
