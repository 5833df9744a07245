// A read-only look at a text held in two pieces (the text before a gap and after it), as
// a gap buffer holds it; a plain string is the first piece alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TextRef
{
public:
    TextRef() = default;
    TextRef(std::u16string_view whole)
        : m_head(whole)
    {
    }
    TextRef(const std::u16string &whole)
        : m_head(whole)
    {
    }
    TextRef(const char16_t *whole)
        : m_head(whole)
    {
    }
    TextRef(std::u16string_view head, std::u16string_view tail)
        : m_head(head)
        , m_tail(tail)
    {
    }

    std::size_t size() const { return m_head.size() + m_tail.size(); }
    bool empty() const { return size() == 0; }
    char16_t operator[](std::size_t i) const { return i < m_head.size() ? m_head[i] : m_tail[i - m_head.size()]; }
    char16_t front() const { return (*this)[0]; }
    char16_t back() const { return (*this)[size() - 1]; }

    // The units [pos, pos + n) (clamped to the text) as one string of their own.
    std::u16string copy(std::size_t pos, std::size_t n = std::u16string::npos) const;
    std::u16string copy() const { return copy(0); }
    // The units [pos, pos + n), as one piece when they lie in one; else empty, and
    // `contiguous` false.
    std::u16string_view piece(std::size_t pos, std::size_t n, bool &contiguous) const;
    // The look at [pos, pos + n) alone.
    TextRef sub(std::size_t pos, std::size_t n = std::u16string::npos) const;

    std::u16string_view head() const { return m_head; }
    std::u16string_view tail() const { return m_tail; }

    // Calls `f(std::u16string_view)` with each piece of [pos, pos + n), in order.
    template <typename F> void forEachPiece(std::size_t pos, std::size_t n, F &&f) const
    {
        const TextRef part = sub(pos, n);
        if (!part.m_head.empty())
            f(part.m_head);
        if (!part.m_tail.empty())
            f(part.m_tail);
    }

    friend bool operator==(const TextRef &a, const TextRef &b);

private:
    std::u16string_view m_head;
    std::u16string_view m_tail;
};
