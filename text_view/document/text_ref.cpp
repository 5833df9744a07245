// Copies, parts and look-ups of a text held in pieces.
#include "text_view/document/text_ref.h"

#include <algorithm>

// Turns places in a text into pieces and offsets within them, and builds copies, parts and
// comparison on that. Callers clamp with range, which gives places counted from the start of the
// pieces, and pieceAt finds the piece holding such a place. It tries the remembered piece and its
// neighbours before a binary search.
std::size_t TextRef::pieceAt(std::size_t at) const
{
    assert(at < m_end);
    if (!m_pieces)
        return at < m_head.size() ? 0 : 1;
    const std::size_t *starts = m_pieces->starts;
    const std::size_t count = m_pieces->count;
    std::size_t k = std::min(m_pieces->lastFound, count - 1);
    if (at >= starts[k] && at < starts[k + 1])
        return k;
    if (at >= starts[k + 1] && (k + 2 > count || at < starts[k + 2]))
        ++k; // the next piece, for a reader in order
    else if (k > 0 && at < starts[k] && at >= starts[k - 1])
        --k;
    else
        k = static_cast<std::size_t>(std::upper_bound(starts + 1, starts + count + 1, at) - (starts + 1));
    m_pieces->lastFound = k;
    return k;
}

char16_t TextRef::unitAt(std::size_t at) const
{
    const std::size_t k = pieceAt(at);
    m_cache = pieceOf(k);
    m_cacheStart = startOf(k);
    return m_cache[at - m_cacheStart];
}

TextRef TextRef::sub(std::size_t pos, std::size_t n) const
{
    // Places stay counted from the start of the pieces, so the copied cache is still right for the
    // narrower look.
    TextRef part = *this;
    range(pos, n, part.m_begin, part.m_end);
    return part;
}

std::u16string TextRef::copy(std::size_t pos, std::size_t n) const
{
    std::size_t from = 0;
    std::size_t to = 0;
    range(pos, n, from, to);
    std::u16string out;
    out.resize_and_overwrite(to - from, [&](char16_t *buffer, std::size_t) {
        char16_t *at = buffer;
        forEachPiece(pos, n, [&](std::u16string_view piece) { at = std::copy(piece.begin(), piece.end(), at); });
        return to - from;
    });
    return out;
}

std::u16string_view TextRef::piece(std::size_t pos, std::size_t n, bool &contiguous) const
{
    std::size_t from = 0;
    std::size_t to = 0;
    contiguous = true;
    if (!range(pos, n, from, to))
        return {};
    const std::size_t k = pieceAt(from);
    // Ending exactly where the piece ends still counts: with pieces of 4 and 6 units, [2, 4) is
    // contiguous and [2, 5) is not.
    contiguous = to <= startOf(k + 1);
    if (!contiguous)
        return {};
    return pieceOf(k).substr(from - startOf(k), to - from);
}

std::u16string_view TextRef::runAt(std::size_t pos) const
{
    std::size_t from = 0;
    std::size_t to = 0;
    if (!range(pos, std::u16string::npos, from, to))
        return {};
    const std::size_t k = pieceAt(from);
    return pieceOf(k).substr(from - startOf(k), std::min(to, startOf(k + 1)) - from);
}

bool operator==(const TextRef &a, const TextRef &b)
{
    if (a.size() != b.size())
        return false;
    // Run against run, each as long as both pieces go on.
    for (std::size_t i = 0; i < a.size();) {
        // The two texts may be split differently: pieces of 5 and 5 against 3 and 7 are compared
        // in runs of 3, 2 and 5. Below the size a run is never empty, so the loop advances.
        const std::u16string_view runA = a.runAt(i);
        const std::u16string_view runB = b.runAt(i);
        const std::size_t run = std::min(runA.size(), runB.size());
        if (runA.substr(0, run) != runB.substr(0, run))
            return false;
        i += run;
    }
    return true;
}
