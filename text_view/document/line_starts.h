// The rising start positions of a view's visual lines, kept so that an edit costs the lines it
// changes, not every line after it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>

// A gap buffer of starts: those before the gap are stored as they are, those after it less a
// shift that they all share. Moving every start after a place is then moving the gap there and
// changing the shift, and replacing a run of starts writes them into the gap; both cost the
// lines changed and how far the gap moved (the entries it passes are converted).
class LineStarts
{
public:
    LineStarts() = default;
    LineStarts(std::initializer_list<std::size_t> starts);
    LineStarts(const LineStarts &other);
    LineStarts &operator=(const LineStarts &other);
    LineStarts(LineStarts &&) noexcept = default;
    LineStarts &operator=(LineStarts &&) noexcept = default;

    std::size_t size() const { return m_capacity - (m_gapEnd - m_gapBegin); }
    bool empty() const { return size() == 0; }
    std::size_t operator[](std::size_t i) const
    {
        return i < m_gapBegin ? m_buffer[i] : m_buffer[i - m_gapBegin + m_gapEnd] + m_shift;
    }
    std::size_t back() const { return (*this)[size() - 1]; }
    // The index of the first start greater than `value`; size() if there is none.
    std::size_t upperBound(std::size_t value) const;

    void clear();
    void push_back(std::size_t start);
    // Starts [first, first + removed) become `added`, in one move of the gap.
    void replace(std::size_t first, std::size_t removed, std::span<const std::size_t> added);
    // Every start from index `first` on moves by `delta`, modulo 2^n: a move back too.
    void shift(std::size_t first, std::size_t delta);
    // Room for this many more starts, made now: adding them then moves no start. The room
    // is memory never written until starts fill it, so a room that stays empty costs
    // address space, not memory.
    void reserve(std::size_t more) { reserveGap(more); }

private:
    // Makes the gap start before start `to`.
    void moveGap(std::size_t to);
    // Makes the gap at least `units` entries long.
    void reserveGap(std::size_t units);

    // [0, m_gapBegin) and [m_gapEnd, m_capacity) hold starts; the gap between is never read.
    std::unique_ptr<std::size_t[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_gapBegin = 0;
    std::size_t m_gapEnd = 0;
    std::size_t m_shift = 0; // what the starts after the gap lack
};
