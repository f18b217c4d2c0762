#pragma once

#include <cstdint>
#include <vector>

namespace wavelot {

/// Sorts split positions with a binary min-heap grown one element at a time.
class clsHeapSort {
public:
    /// Sorts `values` in place, ascending; duplicates stay side by side.
    void heapSort(std::vector<int32_t>& values);

private:
    std::vector<int32_t> m_heap; // 1-based working array; m_heap[0] unused
};

} // namespace wavelot
