// Copies and parts of a text held in two pieces.
#include "text_view/document/text_ref.h"

#include <algorithm>

TextRef TextRef::sub(std::size_t pos, std::size_t n) const
{
    pos = std::min(pos, size());
    n = std::min(n, size() - pos);
    const std::size_t end = pos + n;
    const std::size_t split = m_head.size();
    if (end <= split)
        return TextRef(m_head.substr(pos, n));
    if (pos >= split)
        return TextRef(m_tail.substr(pos - split, n));
    return TextRef(m_head.substr(pos), m_tail.substr(0, end - split));
}

std::u16string TextRef::copy(std::size_t pos, std::size_t n) const
{
    const TextRef part = sub(pos, n);
    std::u16string out;
    out.reserve(part.size());
    out.append(part.m_head);
    out.append(part.m_tail);
    return out;
}

std::u16string_view TextRef::piece(std::size_t pos, std::size_t n, bool &contiguous) const
{
    const TextRef part = sub(pos, n);
    contiguous = part.m_head.empty() || part.m_tail.empty();
    if (!contiguous)
        return {};
    return part.m_head.empty() ? part.m_tail : part.m_head;
}

bool operator==(const TextRef &a, const TextRef &b)
{
    if (a.size() != b.size())
        return false;
    // Compare piece against piece where both are in one, unit by unit where they split.
    std::size_t i = 0;
    while (i < a.size()) {
        bool ca = false;
        bool cb = false;
        const std::size_t runA = i < a.m_head.size() ? a.m_head.size() - i : a.size() - i;
        const std::size_t runB = i < b.m_head.size() ? b.m_head.size() - i : b.size() - i;
        const std::size_t run = std::min(runA, runB);
        if (a.piece(i, run, ca) != b.piece(i, run, cb))
            return false;
        i += run;
    }
    return true;
}
