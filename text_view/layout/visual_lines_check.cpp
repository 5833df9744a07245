// What the visual lines' invariant says, checked: in full for the tests, around each change
// in debug builds.
#include "text_view/layout/visual_lines.h"

#include "text_view/document/atoms.h"

#include <algorithm>
#include <string>

// Two checks on the same line starts, at different cost. The first compares only the starts next
// to a change and wraps nothing. The second walks all the starts, wraps again each line whose end
// is promised, and returns the first broken clause as text, or an empty string.
void VisualLines::assertChanged(TextRef text, const Change &change) const
{
#ifdef QT_NO_DEBUG
    Q_UNUSED(text);
    Q_UNUSED(change);
#else
    Q_ASSERT(!m_starts.empty() && m_starts[0] == 0);
    Q_ASSERT(m_complete || m_exact < m_starts.size());
    // One line before the change to one after it, so both joints are compared: first 5 with added
    // 2 gives i from 4 to 7, and start 7 is the first old one that only moved.
    const std::size_t from = change.first.index > 0 ? change.first.index - 1 : 0;
    const std::size_t to = std::min(m_starts.size(), change.first.index + change.added + 1);
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        Q_ASSERT_X(m_starts[i - 1] < m_starts[i], "VisualLines", "the starts rise");
        Q_ASSERT_X(!exact_text::isInsideAtom(text, m_starts[i]), "VisualLines", "no start inside an atom");
    }
#endif
}

std::string VisualLines::checkInvariant(TextRef text)
{
    auto at = [](const char *what, std::size_t line) { return std::string(what) + " at line " + std::to_string(line); };
    if (m_starts.empty() || m_starts[0] != 0)
        return "the first line does not start at 0";
    for (std::size_t i = 1; i < m_starts.size(); ++i) {
        if (m_starts[i] <= m_starts[i - 1])
            return at("the starts do not rise", i);
        if (exact_text::isInsideAtom(text, m_starts[i]))
            return at("a start inside an atom", i);
        if (!mayStartLine(text, m_starts[i]))
            return at("a start past the text", i);
    }
    const std::size_t exact = m_complete ? m_starts.size() - 1 : m_exact;
    if (exact >= m_starts.size())
        return "more exact lines than lines";
    // Stops short of line `exact`: in an incomplete wrap its end is the next start, which is only
    // an estimate.
    for (std::size_t i = 0; i < exact; ++i) {
        if (nextStart(text, m_starts[i]) != m_starts[i + 1])
            return at("an exact start that a wrap does not have", i + 1);
    }
    if (m_complete) {
        // For 4 units ending in CR LF, a last start of 0 fails, since an empty line must still
        // start at 4.
        const std::size_t last = m_starts.back();
        if (!endsWithLastLine(text, last, nextStart(text, last)))
            return "the last line does not end the text";
        return {};
    }
    // The estimated starts of the wrap of their own and those wrapped locally: each line
    // ends where a wrap from its start ends it.
    for (std::size_t i = m_exact + 1; i < m_starts.size(); ++i) {
        // Other estimated starts may stand anywhere a line may start, so their ends prove nothing
        // and are skipped.
        const bool ownWrap = m_starts[i] >= m_provesFrom;
        if (!ownWrap && !m_local.holds(m_starts[i]))
            continue;
        const std::size_t next = nextStart(text, m_starts[i]);
        if (i + 1 < m_starts.size() ? next != m_starts[i + 1] : !endsWithLastLine(text, m_starts[i], next))
            return at(ownWrap ? "a line of the wrap of its own that does not end at the next start"
                              : "a locally wrapped line that does not end at the next start",
                      i);
    }
    return {};
}
