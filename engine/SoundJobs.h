#pragma once

#include <QString>

namespace wavelot {

class ActiveSoundEditor;

/// The engine's loaded sound and its job worker: load, detection. Placeholder until the
/// decoder lands: every load is refused.
class SoundJobs {
public:
    explicit SoundJobs(ActiveSoundEditor& engine) : m_engine(engine) {}
    int load(const QString& path);
    void clear() {}
    int durationMs() const { return 0; }
    int storageMode() const { return m_storageMode; }
    void setStorageMode(int mode) { m_storageMode = mode; }
    int detectSilence(int threshold, int minimumLengthMs);
    int silencePortionCount() const { return 0; }
    bool silencePortion(int, int&, int&) const { return false; }

private:
    ActiveSoundEditor& m_engine;
    int m_storageMode = 1;
};

} // namespace wavelot
