#include "LineHistory.h"

namespace wavelot {

namespace {
/// Most changes anyone wants to take back in one sitting.
constexpr std::size_t MaxSteps = 200;

bool sameLine(const SplitLine& a, const SplitLine& b) {
    return a.positionMs == b.positionMs && a.colour == b.colour && a.width == b.width &&
           a.kind == b.kind;
}

std::optional<LineSnapshot> step(std::vector<LineSnapshot>& from, std::vector<LineSnapshot>& to,
                                 const LineSnapshot& current) {
    while (!from.empty() && from.back() == current)
        from.pop_back();
    if (from.empty())
        return std::nullopt;
    LineSnapshot target = std::move(from.back());
    from.pop_back();
    to.push_back(current);
    return target;
}
} // namespace

bool LineSnapshot::operator==(const LineSnapshot& other) const {
    if (splitLineCount != other.splitLineCount || lines.size() != other.lines.size())
        return false;
    for (auto a = lines.begin(), b = other.lines.begin(); a != lines.end(); ++a, ++b)
        if (a->first != b->first || !sameLine(a->second, b->second))
            return false;
    return true;
}

void LineHistory::record(const LineSnapshot& before) {
    if (!m_undo.empty() && m_undo.back() == before)
        return;
    m_undo.push_back(before);
    if (m_undo.size() > MaxSteps)
        m_undo.erase(m_undo.begin());
    m_redo.clear();
}

std::optional<LineSnapshot> LineHistory::undo(const LineSnapshot& current) {
    return step(m_undo, m_redo, current);
}

std::optional<LineSnapshot> LineHistory::redo(const LineSnapshot& current) {
    return step(m_redo, m_undo, current);
}

void LineHistory::clear() {
    m_undo.clear();
    m_redo.clear();
}

} // namespace wavelot
