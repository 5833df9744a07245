// A read-only look at a text held in pieces: the blocks of the text store, or a plain string
// (one piece), or two pieces side by side.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

// The pieces of a text, as its store keeps them: piece k starts at starts[k], and
// starts[count] is the text's size; no piece is empty.
struct TextPieces {
    const std::u16string_view *pieces = nullptr;
    const std::size_t *starts = nullptr;
    std::size_t count = 0;
    // The piece the last look-up found: the next one looks there and at its neighbours
    // first, so that a reader going through the text in order never searches.
    mutable std::size_t lastFound = 0;
};

class TextRef
{
public:
    TextRef() = default;
    TextRef(std::u16string_view whole)
        : m_end(whole.size())
        , m_head(whole)
        , m_cache(whole)
    {
    }
    TextRef(const std::u16string &whole)
        : TextRef(std::u16string_view(whole))
    {
    }
    TextRef(const char16_t *whole)
        : TextRef(std::u16string_view(whole))
    {
    }
    TextRef(std::u16string_view head, std::u16string_view tail)
        : m_end(head.size() + tail.size())
        , m_head(head)
        , m_tail(tail)
        , m_cache(head)
    {
    }
    // The whole text of a store, good until the store changes.
    explicit TextRef(const TextPieces &pieces)
        : m_pieces(&pieces)
        , m_end(pieces.starts[pieces.count])
    {
    }

    std::size_t size() const { return m_end - m_begin; }
    bool empty() const { return size() == 0; }
    // Fast for reads in order: the piece of the last read is kept, and the next piece is
    // looked at before any search.
    char16_t operator[](std::size_t i) const
    {
        const std::size_t at = m_begin + i;
        const std::size_t inCache = at - m_cacheStart;
        return inCache < m_cache.size() ? m_cache[inCache] : unitAt(at);
    }
    char16_t front() const { return (*this)[0]; }
    char16_t back() const { return (*this)[size() - 1]; }

    // The units [pos, pos + n) (clamped to the text) as one string of their own.
    std::u16string copy(std::size_t pos, std::size_t n = std::u16string::npos) const;
    std::u16string copy() const { return copy(0); }
    // The units [pos, pos + n), as one piece when they lie in one; else empty, and
    // `contiguous` false.
    std::u16string_view piece(std::size_t pos, std::size_t n, bool &contiguous) const;
    // The units from `pos` to the end of the piece that holds it; empty at the end.
    std::u16string_view runAt(std::size_t pos) const;
    // The look at [pos, pos + n) alone.
    TextRef sub(std::size_t pos, std::size_t n = std::u16string::npos) const;

    // Calls `f(std::u16string_view)` with each piece of [pos, pos + n), in order; an `f`
    // that gives a bool stops the walk by giving false.
    template <typename F> void forEachPiece(std::size_t pos, std::size_t n, F &&f) const
    {
        std::size_t from = 0;
        std::size_t to = 0;
        if (!range(pos, n, from, to))
            return;
        for (std::size_t k = pieceAt(from); from < to; ++k) {
            const std::size_t end = std::min(to, startOf(k + 1));
            if (!Call(f, pieceOf(k).substr(from - startOf(k), end - from)))
                return;
            from = end;
        }
    }
    // The same from the last piece to the first.
    template <typename F> void forEachPieceBackward(std::size_t pos, std::size_t n, F &&f) const
    {
        std::size_t from = 0;
        std::size_t to = 0;
        if (!range(pos, n, from, to))
            return;
        for (std::size_t k = pieceAt(to - 1); to > from; --k) {
            const std::size_t begin = std::max(from, startOf(k));
            if (!Call(f, pieceOf(k).substr(begin - startOf(k), to - begin)))
                return;
            to = begin;
        }
    }

    friend bool operator==(const TextRef &a, const TextRef &b);

private:
    template <typename F> static bool Call(F &f, std::u16string_view piece)
    {
        if constexpr (std::is_same_v<std::invoke_result_t<F &, std::u16string_view>, bool>)
            return f(piece);
        else {
            f(piece);
            return true;
        }
    }

    // [pos, pos + n) clamped, in the pieces' places; false when empty.
    bool range(std::size_t pos, std::size_t n, std::size_t &from, std::size_t &to) const
    {
        from = m_begin + std::min(pos, size());
        to = from + std::min(n, m_end - from);
        return from < to;
    }
    std::size_t startOf(std::size_t k) const
    {
        if (m_pieces)
            return m_pieces->starts[k];
        return k == 0 ? 0 : k == 1 ? m_head.size() : m_head.size() + m_tail.size();
    }
    std::u16string_view pieceOf(std::size_t k) const
    {
        if (m_pieces)
            return m_pieces->pieces[k];
        return k == 0 ? m_head : m_tail;
    }
    // The piece that holds unit `at` (of the pieces' places), which is before the end.
    std::size_t pieceAt(std::size_t at) const;
    char16_t unitAt(std::size_t at) const;

    const TextPieces *m_pieces = nullptr; // else the text is m_head then m_tail
    std::size_t m_begin = 0; // the look is [m_begin, m_end) of the pieces
    std::size_t m_end = 0;
    std::u16string_view m_head;
    std::u16string_view m_tail;
    // The piece of the last read, and where it starts.
    mutable std::u16string_view m_cache;
    mutable std::size_t m_cacheStart = 0;
};
