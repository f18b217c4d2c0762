#pragma once

#include "AudioDecoder.h"
#include "FfmpegSupport.h"

#include <memory>
#include <string>

namespace wavelot {

/// A decoder that splits a seekable file into stretches and decodes several at once, each on
/// its own opened copy of the file, joining them in order. Only for files whose stretches
/// decode independently and whose timestamps count samples exactly (FLAC in its own
/// container, PCM in WAV, W64, AIFF, AU, CAF), so the joined result is sample for sample that
/// of one sequential pass. A stretch that does not come out whole (damage, a length the
/// container got wrong) ends the parallel part: from its start the file is decoded in one pass.
///
/// Null when the probed file (`probe`, `format`) does not qualify or `options` ask for one
/// thread.
std::unique_ptr<AudioDecoder> makeChunkedDecoder(const std::string& path,
                                                 const ffmpeg::OpenedStream& probe,
                                                 const AudioFormat& format,
                                                 const DecodeOptions& options);

/// The decoder of one sequential pass over `opened`, whose codec is open (with frame threads
/// where the codec has them, as openCodec gives it).
std::unique_ptr<AudioDecoder> makeSequentialDecoder(ffmpeg::OpenedStream opened, AudioFormat format,
                                                    const ffmpeg::CodecCalls& calls);

} // namespace wavelot
