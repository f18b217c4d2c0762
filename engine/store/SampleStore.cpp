/*
 * Gives the storage kinds their common length limit, size texts and the choice between memory and
 * a file.
 */
#include "SampleStore.h"

#include <climits>
#include <cstdio>

namespace wavelot {

int64_t SampleStore::maximumFrames() const {
    // Widened to 64 bits before multiplying: at 44100 Hz the product is divided down to
    // 94704028832 frames.
    return int64_t(INT32_MAX) * m_rate / 1000;
}

bool SampleStore::wouldBeTooLong(int64_t more) {
    // The frames already held count too, and a sum exactly at the limit still passes.
    if (m_frames + more <= maximumFrames())
        return false;
    m_failure = "The sound is longer than the 596 hours that the track list can hold.";
    return true;
}

std::string sizeText(int64_t bytes) {
    char text[32];
    const double b = double(bytes);
    // Kilobytes are rounded up, so 1 byte reads "1 KB" and only 0 gives "0 KB"; units are decimal.
    if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((bytes + 999) / 1000));
    else if (bytes < int64_t(1000) * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    return text;
}

std::unique_ptr<SampleStore> makeSampleStore(StorageMode mode, int sampleRate, int channels,
                                             int64_t expectedFrames, std::string* whyNot,
                                             bool sixteenBitSource) {
    return mode == StorageMode::Memory
               ? makeMemoryStore(sampleRate, channels)
               : makeTemporaryFileStore(sampleRate, channels, expectedFrames, whyNot,
                                        sixteenBitSource);
}

} // namespace wavelot
