/*
 * Turns interleaved floats into a finished in-memory store and reads whole stores back, so that
 * tests can compare sound as plain vectors.
 */
#pragma once

#include "SampleStore.h"

#include <memory>
#include <vector>

namespace wavelot::testsides {

inline std::shared_ptr<const SampleStore> storeOf(const std::vector<float>& data, int rate,
                                                  int channels) {
    std::shared_ptr<SampleStore> store = makeMemoryStore(rate, channels);
    // The store counts frames, not floats: 10 floats in 2 channels are appended as 5 frames, and
    // the division drops an incomplete last frame.
    store->append(data.data(), static_cast<int64_t>(data.size()) / channels);
    store->finish();
    return store;
}

/// The whole store, read in chunks of `chunk` frames from the start.
inline std::vector<float> readAll(const SampleStore& store, int64_t chunk = 65536) {
    std::vector<float> out(static_cast<std::size_t>(store.frameCount() * store.channels()));
    for (int64_t at = 0; at < store.frameCount(); at += chunk)
        store.read(at, std::min(chunk, store.frameCount() - at),
                   out.data() + at * store.channels());
    return out;
}

} // namespace wavelot::testsides
