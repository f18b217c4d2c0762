#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace wavelot {

namespace ffmpeg {
class CodecCalls;
}

/// What a probed sound file holds: the decoded output has exactly this rate and channel count.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    /// The container's idea of the length in frames; 0 when it does not say. Only an estimate:
    /// the decoded frame count is the truth.
    int64_t estimatedFrames = 0;
    /// The decoder gives integers of 16 bits or fewer (16- and 8-bit PCM, FLAC, ALAC...):
    /// every decoded sample is then exact in 16 bits, as long as the stream keeps its format.
    bool sixteenBitSource = false;
    /// Bits per sample of the stored sound, for lossless and PCM sources: 16 for 16-bit PCM
    /// and FLAC, 24 for 24-bit ones, 32 for 32-bit integers and floats. 0 when unknown, and for
    /// lossy sources (MP3, AAC, Vorbis, Opus...), whose decoders make floats of no set depth.
    int sourceBits = 0;
    std::string codecName;
    std::string containerName;
};

/// Receives the decoded sound as interleaved 32-bit float frames, block by block, in order.
/// Answers false to stop the decode (the consumer failed, e.g. the store ran out of room).
using DecodedBlockSink = std::function<bool(const float* interleaved, int64_t frames)>;
/// Told the progress of a decode in percent (0..100); called often, with repeated values.
using DecodeProgress = std::function<void(int percent)>;

struct DecodeResult {
    int error = 0;             ///< 0, or an engine error code (ErrorCodes.h)
    int64_t frames = 0;        ///< frames handed to the sink
    int skippedPackets = 0;    ///< damaged packets that were left out
    bool cancelled = false;    ///< the cancel flag stopped the decode
    int parallelStretches = 0; ///< stretches decoded side by side and joined (0: one pass)
    std::string failure;       ///< with ErrStorage: what ran out, in plain words
};

/// One opened and probed sound file, ready to decode. Made by openAudioFile.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    virtual const AudioFormat& format() const = 0;
    /// Decodes the whole file into `sink`. Damaged stretches are skipped and the rest decoded;
    /// a truncated file gives what is there. `cancel` is checked between packets.
    virtual DecodeResult decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                                   const std::atomic<bool>& cancel) = 0;
};

struct OpenedAudio {
    int error = 0; ///< 0, or ErrFileNotFound, ErrFileUnreadable, ErrFileEmpty, ErrNotAudio,
                   ///< ErrNoAudioStream, ErrCodecUnavailable, ErrCdaShortcut,
                   ///< ErrRateTooLow, ErrTooManyChannels
    std::unique_ptr<AudioDecoder> decoder;
};

/// How a decode may use the machine.
struct DecodeOptions {
    /// Threads decoding stretches of the file at once, for seekable FLAC, PCM, MP3, Ogg
    /// Vorbis and AAC files; the joined result is sample for sample that of one sequential
    /// pass (AAC: but for the noise its decoder draws, see makeChunkedDecoder). 0 chooses from
    /// the machine (at most four), 1 decodes in one pass (AAC: in the same stretches, on one
    /// thread).
    int parallelism = 0;
    /// Length of those stretches in frames; 0 chooses (about ten seconds).
    int64_t chunkFrames = 0;
    /// Files shorter than this many frames are decoded in one pass; 0 chooses (one minute).
    int64_t minimumParallelFrames = 0;
    /// When set, opening and probing give up with ErrCancelled (also while waiting for a named
    /// pipe's first bytes); it must outlive the decoder.
    const std::atomic<bool>* cancel = nullptr;
    /// The calls into FFmpeg's decoder; null for FFmpeg's own. Tests put a stand-in here.
    const ffmpeg::CodecCalls* codecCalls = nullptr;
};

/// The most memory the decoders keep for stretches decoded ahead, whatever the rate and the
/// channel count.
constexpr int64_t DecodeBufferBudgetBytes = 48 << 20;

/// Opens `path` (a file name in the system's own encoding; a named pipe is read as a stream)
/// and probes it: picks the best audio stream (a video file gives its sound) and opens its
/// decoder. It reads the file, which can be slow (a network share, a pipe), so it belongs on a
/// worker like the decode itself.
OpenedAudio openAudioFile(const std::string& path, const DecodeOptions& options = {});

} // namespace wavelot
