// Line starts in a gap buffer whose far side shares one shift.
#include "text_view/document/line_starts.h"

#include <algorithm>
#include <utility>

// Keeps rising positions in one array split by a gap, with the entries after the gap stored less
// m_shift. Changes first bring the gap to their place, and moveGap converts each entry it carries
// across, so edits near one another touch few entries. Look-ups add m_shift back for the far side.
// Only reserveGap enlarges the array.
LineStarts::LineStarts(std::initializer_list<std::size_t> starts)
    : m_buffer(std::make_unique_for_overwrite<std::size_t[]>(starts.size()))
    , m_capacity(starts.size())
    , m_gapBegin(starts.size())
    , m_gapEnd(starts.size())
{
    std::copy(starts.begin(), starts.end(), m_buffer.get());
}

LineStarts::LineStarts(const LineStarts &other)
    : m_buffer(std::make_unique_for_overwrite<std::size_t[]>(other.m_capacity))
    , m_capacity(other.m_capacity)
    , m_gapBegin(other.m_gapBegin)
    , m_gapEnd(other.m_gapEnd)
    , m_shift(other.m_shift)
{
    std::copy(other.m_buffer.get(), other.m_buffer.get() + m_gapBegin, m_buffer.get());
    std::copy(other.m_buffer.get() + m_gapEnd, other.m_buffer.get() + m_capacity, m_buffer.get() + m_gapEnd);
}

LineStarts &LineStarts::operator=(const LineStarts &other)
{
    if (this != &other)
        *this = LineStarts(other);
    return *this;
}

std::size_t LineStarts::upperBound(std::size_t value) const
{
    const std::size_t *const buffer = m_buffer.get();
    const std::size_t *const head = buffer + m_gapBegin;
    // A value below the first start after the gap has its answer in the head, which is stored
    // unshifted. Otherwise every head start is at or below it, and only the tail needs searching.
    if (m_gapEnd == m_capacity || value < m_buffer[m_gapEnd] + m_shift)
        return static_cast<std::size_t>(std::upper_bound(buffer, head, value) - buffer);
    const std::size_t *const tail = buffer + m_gapEnd;
    const std::size_t shift = m_shift;
    // The shift is added to each entry, not taken from `value`: after a move back, m_shift may
    // have wrapped, and only the sum is a true position.
    const std::size_t *const it = std::upper_bound(
        tail, buffer + m_capacity, value, [shift](std::size_t v, std::size_t stored) { return v < stored + shift; });
    return m_gapBegin + static_cast<std::size_t>(it - tail);
}

void LineStarts::clear()
{
    m_gapBegin = 0;
    m_gapEnd = m_capacity;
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
    // The gap touches the removed run here and swallows what is left on both sides. With first 2,
    // removed 3 and the gap at 4, m_gapEnd grows by 1 to drop entry 4, and m_gapBegin falls to 2
    // to drop entries 2 and 3.
    m_gapEnd += first + removed - m_gapBegin;
    m_gapBegin = first;
    // This may free the old array, so `added` must not view this object's own entries.
    reserveGap(added.size());
    std::copy(added.begin(), added.end(), m_buffer.get() + m_gapBegin);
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
    if (m_gapEnd == m_capacity)
        m_shift = 0;
}

void LineStarts::reserveGap(std::size_t units)
{
    if (m_gapEnd - m_gapBegin >= units)
        return;
    // Half as much room again as there are starts, so that growing costs O(1) a start.
    const std::size_t tail = m_capacity - m_gapEnd;
    const std::size_t gap = units + size() / 2 + 16;
    // Not cleared: the gap is written before it is read.
    auto buffer = std::make_unique_for_overwrite<std::size_t[]>(m_gapBegin + gap + tail);
    std::copy(m_buffer.get(), m_buffer.get() + m_gapBegin, buffer.get());
    // Tail entries are copied as stored, so m_shift goes on applying to them.
    std::copy(m_buffer.get() + m_gapEnd, m_buffer.get() + m_capacity, buffer.get() + m_gapBegin + gap);
    m_buffer = std::move(buffer);
    m_capacity = m_gapBegin + gap + tail;
    m_gapEnd = m_gapBegin + gap;
}
