#include "clsHeapSort.h"

namespace wavelot {

void clsHeapSort::heapSort(std::vector<int32_t>& values) {
    const std::size_t n = values.size();
    m_heap.assign(n + 1, 0);

    // Insert a[1..n] one by one, moving larger parents down until v fits.
    for (std::size_t last = 1; last <= n; ++last) {
        const int32_t v = values[last - 1];
        std::size_t k = last;
        while (k > 1) {
            const std::size_t p = k / 2;
            if (v >= m_heap[p])
                break;
            m_heap[k] = m_heap[p];
            k = p;
        }
        m_heap[k] = v;
    }

    // Take the root, then sift the last element down from the root.
    std::size_t size = n;
    for (std::size_t j = 0; j < n; ++j) {
        values[j] = m_heap[1];
        const int32_t x = m_heap[size];
        --size;
        std::size_t k = 1;
        while (2 * k <= size) {
            std::size_t child = 2 * k;
            if (child + 1 <= size && m_heap[child + 1] < m_heap[child])
                ++child; // the left child wins a tie
            if (m_heap[child] < x) {
                m_heap[k] = m_heap[child];
                k = child;
            } else {
                break;
            }
        }
        if (size > 0)
            m_heap[k] = x;
    }
}

} // namespace wavelot
