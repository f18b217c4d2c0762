#pragma once

#include "LoadedSound.h"
#include "SampleConverter.h"
#include "SampleStore.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace wavelot {

/// One file queued for a merge: the stretch of it that is joined and its level.
struct MergeSource {
    QString path;
    int offsetMs = 0;  ///< skipped at the start of the file
    int lengthMs = -1; ///< joined from the offset on; -1 for the rest of the file
    double volumePercent = 100.0;
};

struct MergeResult {
    int error = 0;        ///< 0, or the engine error code of the file that failed
    int failedIndex = -1; ///< the source that failed, when error is not 0
    QString detail;       ///< what went wrong in plain words, when the code alone says too little
    bool cancelled = false;
    /// The joined sound (store, summary and levels complete); null unless error is 0.
    std::shared_ptr<LoadedSound> sound;
};

/// Makes the converter of one source to the join's format; the join's own is SampleConverter.
using ConverterFactory = std::function<std::unique_ptr<SampleConverter>(
    int inRate, int inChannels, int outRate, int outChannels)>;

/// Joins the sources, in order, into one sound at the highest rate and the largest channel
/// count among them; every file of a lower rate is resampled up and a mono file is spread over
/// both sides, so that the join keeps the best of each file and never mixes one down. A file that
/// cannot be opened, decoded or converted fails the whole join: nothing is returned but its index,
/// code and what went wrong, so no sound with a piece missing comes out. `progress` is told the
/// percentage of the whole join (0..100, rising); `cancel` is checked while decoding.
/// `makeConverter` replaces the converter (empty: SampleConverter).
MergeResult joinFiles(const std::vector<MergeSource>& sources, StorageMode mode,
                      const std::function<void(int percent)>& progress,
                      const std::atomic<bool>& cancel, const ConverterFactory& makeConverter = {});

} // namespace wavelot
