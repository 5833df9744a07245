// Lines wrapped on their own where the exact wrap has not reached them yet, so that what is
// shown far down a long text waits for no wrap of the text above it.
#include "text_view/layout/visual_lines.h"

bool VisualLines::showsRight(LineNo line) const
{
    if (m_complete || line.index < m_exact)
        return true;
    const std::size_t start = m_starts[line.index];
    return start >= m_provesFrom || (start >= m_localFrom && start < m_localEnd);
}

VisualLines::Change VisualLines::wrapLocally(TextRef text, LineNo from, std::size_t lines)
{
    if (m_complete || from.index <= m_exact || from.index >= m_starts.size())
        return Change{from, 0, 0};
    const std::size_t first = from.index;
    const std::size_t oldCount = m_starts.size();
    std::size_t s = m_starts[first];
    std::size_t end = s;
    std::size_t j = first + 1; // first old start not passed
    bool joined = false; // met a start of the wrap of its own that runs to the end
    std::vector<std::size_t> fresh;
    while (fresh.size() < lines) {
        const std::size_t next = nextStart(text, s);
        if (endsWithLastLine(text, s, next)) {
            j = oldCount;
            end = text.size() + 1;
            joined = true;
            break;
        }
        while (j < oldCount && m_starts[j] < next)
            ++j;
        const bool meets = j < oldCount && m_starts[j] == next;
        end = next;
        if (meets && next >= m_provesFrom) {
            joined = true;
            break;
        }
        fresh.push_back(next);
        s = next;
        if (meets)
            ++j;
    }
    const std::size_t removed = j - (first + 1);
    m_starts.replace(first + 1, removed, fresh);
    // Fresh starts among those that may prove the rest belong to a wrap of their own only
    // when they joined it; else the proof begins after them.
    if (!joined && !fresh.empty() && fresh.back() >= m_provesFrom) {
        const std::size_t after = first + 1 + fresh.size();
        m_provesFrom = after < m_starts.size() ? m_starts[after] : text.size() + 1;
    }
    // A wrap that goes on from where the last one ended keeps it.
    if (m_localEnd != m_starts[first] || m_localFrom >= m_localEnd)
        m_localFrom = m_starts[first];
    m_localEnd = end;
    const Change change{{first + 1}, removed, fresh.size()};
    assertChanged(text, change);
    return change;
}
