#pragma once

#include "AudioDecoder.h"
#include "FfmpegSupport.h"

#include <memory>
#include <string>

namespace wavelot {

/// A decoder that splits a seekable file into stretches and decodes several at once, each on
/// its own opened copy of the file, joining them in order, sample for sample as one sequential
/// pass would give them.
///
/// FLAC in its own container and PCM in WAV, W64, AIFF, AU, CAF decode in stretches that need
/// nothing before them and carry exact timestamps. A stretch that does not come out whole
/// (damage, a length the container got wrong) ends the parallel part: from its start the file
/// is decoded in one pass.
///
/// MP3, Ogg Vorbis and AAC stretches are decoded from a preroll of several frames before them,
/// for the decoder's state (bit reservoir, overlap, band replication) to settle, and placed by
/// counting frames from an exact timestamp: for MP3 and ADTS one read of the whole file
/// indexes its packets, and also gives every packet the encoder delay and end padding the
/// sequential read marks on it. A stretch joins only when the frames decoded just before it
/// equal the end of the stretch before and came from the same packets, placed at the same
/// frames (the sound alone cannot show a stretch a whole frame off in silence, hiss or a steady
/// tone); when one does not come out whole or does not join, the file is decoded from its
/// start in one pass and handed on from where the stretches ended.
///
/// AAC's noise substitution draws its noise from a random state that runs on through the whole
/// file, so an AAC stretch is the sequential pass's output except for the noise drawn in the
/// bands the encoder filled with noise: other noise of the same level. Its lead joins within
/// that noise, and AAC files decode in the same stretches with any number of threads, one
/// included, so that a file gives the same samples on every machine.
///
/// Null when the probed file (`probe`, `format`) does not qualify or `options` ask for one
/// thread (AAC: when it does not qualify).
std::unique_ptr<AudioDecoder> makeChunkedDecoder(const std::string& path,
                                                 const ffmpeg::OpenedStream& probe,
                                                 const AudioFormat& format,
                                                 const DecodeOptions& options);

/// The decoder of one sequential pass over `opened`, whose codec is open (with frame threads
/// where the codec has them, as openCodec gives it).
std::unique_ptr<AudioDecoder> makeSequentialDecoder(ffmpeg::OpenedStream opened, AudioFormat format,
                                                    const ffmpeg::CodecCalls& calls);

} // namespace wavelot
