#pragma once

#include "AudioOutput.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wavelot {

class SampleStore;

/// Plays a range of a decoded sound on an audio output: feeds the output from the sample
/// store, follows what the output has actually played, and reports the start, pause, end and
/// stop of playback. Lives on the user-interface thread; the output is fed from a short timer.
///
/// A pause ends the output and a resume starts a new one at the paused frame, so that the
/// position after a resume is as exact as after a start. The end of a range is reported when
/// the output has played its last frame, not when that frame was handed over.
class Player : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Playing, Paused };
    /// Makes the output for the next start; the silent output stands in when it gives none
    /// or when the one it gives cannot start.
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    explicit Player(OutputFactory factory, QObject* parent = nullptr);
    ~Player() override;

    /// Plays frames [startMs, endMs) of `store`, after stopping whatever plays. An empty range
    /// plays nothing and reports done at once.
    void play(std::shared_ptr<const SampleStore> store, int startMs, int endMs);
    void stop();
    void pause();
    void resume();
    /// Goes on with `store` in place of the sound being played, from the frame handed to the
    /// output next: no restart, no gap, the position kept. What the output already holds (at
    /// most its buffer) is still heard from the old sound. `store` must be sample-aligned with
    /// it (the same rate, channels and length, as the cleaned sound is). Does nothing while
    /// idle or for a store of another shape.
    ///
    /// A store that must first compute the frames ahead (the cleaned sound) is asked to, and
    /// the old sound plays on until they are ready: the output never waits for them, so the
    /// switch comes a block's computing later instead of as a gap in the sound.
    bool switchStore(std::shared_ptr<const SampleStore> store);
    /// The store switchStore waits for, null when none.
    const std::shared_ptr<const SampleStore>& pendingStore() const { return m_pending; }
    /// The sound being played or paused; null while idle.
    const std::shared_ptr<const SampleStore>& store() const { return m_store; }
    State state() const { return m_state; }
    /// The position heard now in ms from the start of the sound; 0 while idle.
    int positionMs();
    /// Whether the output in use is the silent one.
    bool silent() const { return m_silent; }

signals:
    void started();
    void paused();
    void done();
    void stopped();

private:
    bool startOutput();
    void endOutput();
    void endDraining();
    void tick();
    void feed();
    /// The store switchStore was given takes over once its frames ahead are ready; until
    /// then it is asked to make them.
    void takePendingWhenReady();
    int64_t playedFrame();
    int msOf(int64_t frame) const;

    OutputFactory m_factory;
    std::unique_ptr<AudioOutput> m_output;
    /// The output of a range that is done, kept running on silence a little longer so that
    /// the device plays the range's last frames out; ended by the next start or its timer.
    std::unique_ptr<AudioOutput> m_draining;
    QTimer m_drainTimer;
    std::shared_ptr<const SampleStore> m_store;
    std::shared_ptr<const SampleStore> m_pending; ///< switched to once its frames ahead are ready
    QTimer m_timer;
    State m_state = State::Idle;
    bool m_silent = false;
    int64_t m_baseFrame = 0; ///< the frame the output started at
    int64_t m_nextFrame = 0; ///< the next frame to hand to the output
    int64_t m_endFrame = 0;  ///< one past the last frame of the range
    int64_t m_pausedFrame = 0;
    std::vector<float> m_buffer;
};

} // namespace wavelot
