#pragma once

#include "WaveformView.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace wavelot {

/// The split lines as they stand at one moment, with the next free line number.
struct LineSnapshot {
    std::map<int, SplitLine> lines;
    int16_t splitLineCount = 0;
    bool operator==(const LineSnapshot& other) const;
};

/// Undo and redo of the editor's line changes (drags, "Line - Add", "Line - Del") until they
/// are committed by "Hide Me". Each change records the lines as they were before it.
class LineHistory {
public:
    /// Remembers `before` as the state to go back to, and forgets what could be redone.
    void record(const LineSnapshot& before);
    /// The state to go back to from `current` (skipping records equal to it, as a press on
    /// a line that did not move it leaves); nothing when there is none.
    std::optional<LineSnapshot> undo(const LineSnapshot& current);
    std::optional<LineSnapshot> redo(const LineSnapshot& current);
    void clear();
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }

private:
    std::vector<LineSnapshot> m_undo;
    std::vector<LineSnapshot> m_redo;
};

} // namespace wavelot
