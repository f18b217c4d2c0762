#pragma once

#include <QString>

#include <memory>

namespace wavelot {

class SampleStore;
class WaveformSummary;
class LevelTrack;

/// A completely decoded sound, handed from the worker to the engine when loading is done.
/// Everything in it is immutable from then on, so playback, export and drawing may read it
/// from any thread; holding the pointer keeps it alive after ClearSound or a new load.
struct LoadedSound {
    QString path;
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
    int durationMs = 0;
    /// Bits per sample of the source file as its decoder reports them (AudioFormat::sourceBits):
    /// 16, 24, 32 ...; 0 when unknown or lossy.
    int sourceBits = 0;
    std::shared_ptr<const SampleStore> store;
    std::shared_ptr<const WaveformSummary> summary;
    std::shared_ptr<const LevelTrack> levels;
};

} // namespace wavelot
