// Line starts in a gap buffer whose far side shares one shift.
#include "text_view/document/line_starts.h"

#include <algorithm>
#include <utility>

LineStarts::LineStarts(std::initializer_list<std::size_t> starts)
    : m_buffer(starts)
    , m_gapBegin(starts.size())
    , m_gapEnd(starts.size())
{
}

std::size_t LineStarts::upperBound(std::size_t value) const
{
    const auto head = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_gapBegin);
    if (m_gapEnd == m_buffer.size() || value < m_buffer[m_gapEnd] + m_shift)
        return static_cast<std::size_t>(std::upper_bound(m_buffer.begin(), head, value) - m_buffer.begin());
    const auto tail = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_gapEnd);
    const std::size_t shift = m_shift;
    const auto it = std::upper_bound(tail, m_buffer.end(), value,
                                     [shift](std::size_t v, std::size_t stored) { return v < stored + shift; });
    return m_gapBegin + static_cast<std::size_t>(it - tail);
}

void LineStarts::clear()
{
    m_gapBegin = 0;
    m_gapEnd = m_buffer.size();
    m_shift = 0;
}

void LineStarts::push_back(std::size_t start)
{
    moveGap(size());
    reserveGap(1);
    m_buffer[m_gapBegin++] = start;
}

void LineStarts::replace(std::size_t first, std::size_t removed, std::span<const std::size_t> added)
{
    // The gap only needs to touch the removed run; inside it, no entry has to move.
    if (m_gapBegin < first)
        moveGap(first);
    else if (m_gapBegin > first + removed)
        moveGap(first + removed);
    m_gapEnd += first + removed - m_gapBegin;
    m_gapBegin = first;
    reserveGap(added.size());
    std::copy(added.begin(), added.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_gapBegin));
    m_gapBegin += added.size();
}

void LineStarts::shift(std::size_t first, std::size_t delta)
{
    moveGap(first);
    m_shift += delta;
}

void LineStarts::moveGap(std::size_t to)
{
    if (to < m_gapBegin) {
        // Backwards: the entries may land on themselves when the gap is short.
        const std::size_t n = m_gapBegin - to;
        for (std::size_t t = n; t-- > 0;)
            m_buffer[m_gapEnd - n + t] = m_buffer[to + t] - m_shift;
        m_gapBegin = to;
        m_gapEnd -= n;
    } else if (to > m_gapBegin) {
        const std::size_t n = to - m_gapBegin;
        for (std::size_t t = 0; t < n; ++t)
            m_buffer[m_gapBegin + t] = m_buffer[m_gapEnd + t] + m_shift;
        m_gapBegin = to;
        m_gapEnd += n;
    }
    if (m_gapEnd == m_buffer.size())
        m_shift = 0;
}

void LineStarts::reserveGap(std::size_t units)
{
    if (m_gapEnd - m_gapBegin >= units)
        return;
    // Half as much room again as there are starts, so that growing costs O(1) a start.
    const std::size_t tail = m_buffer.size() - m_gapEnd;
    const std::size_t gap = units + size() / 2 + 16;
    std::vector<std::size_t> buffer(m_gapBegin + gap + tail);
    std::copy(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_gapBegin), buffer.begin());
    std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_gapEnd), m_buffer.end(),
              buffer.begin() + static_cast<std::ptrdiff_t>(m_gapBegin + gap));
    m_buffer = std::move(buffer);
    m_gapEnd = m_gapBegin + gap;
}
