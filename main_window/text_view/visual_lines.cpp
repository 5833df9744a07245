// The visual lines kept across edits: a whole wrap, the re-wrap from an edit until the old
// starts hold again, and the estimate a long paragraph keeps until the wrap catches up.
#include "main_window/text_view/visual_lines.h"

#include <algorithm>

namespace {

constexpr std::size_t Gone = static_cast<std::size_t>(-1);

// A line starts inside the text, or at its end after a final line break.
bool mayStartLine(TextRef text, std::size_t at)
{
    return at < text.size() || (at == text.size() && at >= 2 && exact_text::isLineBreakAt(text, at - 2));
}

// An estimated line is at most this many units; a real one of ordinary text is far
// shorter, and a shorter estimate only means more lines until the wrap catches up.
constexpr std::size_t EstimatedLine = 64;

} // namespace

void VisualLines::setFont(const QFont &font)
{
    m_measures.setFont(font);
}

void VisualLines::setWidth(qreal width)
{
    m_width = std::max<qreal>(width, 1.0);
}

qreal VisualLines::advance(TextRef text, std::size_t i)
{
    return m_measures.advance(text, i);
}

bool VisualLines::endsWithLastLine(TextRef text, std::size_t start, std::size_t next) const
{
    // The text's end is reached; after a final line break there is one more, empty line.
    return next >= text.size()
           && !(next == text.size() && next > start && text.size() >= 2
                && exact_text::isLineBreakAt(text, text.size() - 2));
}

void VisualLines::reset(TextRef text)
{
    m_localFrom = m_localEnd = 0;
    m_starts.clear();
    m_starts.push_back(0);
    std::size_t s = 0;
    while (true) {
        const std::size_t next = nextStart(text, s);
        if (endsWithLastLine(text, s, next))
            break;
        m_starts.push_back(next);
        if (next >= text.size())
            break;
        s = next;
    }
    m_complete = true;
    m_exact = m_starts.size() - 1;
}

std::size_t VisualLines::keepMoved(TextRef text, std::size_t first, std::vector<std::size_t> &fresh, std::size_t from,
                                   const std::function<std::size_t(std::size_t)> &map, std::size_t movedFrom)
{
    const std::size_t oldCount = m_starts.size();
    const std::size_t freshCount = fresh.size();
    std::size_t t = from;
    for (; t < oldCount; ++t) {
        const std::size_t old = m_starts[t];
        const std::size_t now = map(old);
        if (now == Gone || now <= (fresh.empty() ? m_starts[first - 1] : fresh.back()) || !mayStartLine(text, now)
            || exact_text::isInsideAtom(text, now))
            continue;
        if (old >= movedFrom + 2) {
            // The units around it and after it are the ones it had, so it and every later
            // start are still places where a line may start: they only move.
            m_starts.shift(t, now - old);
            break;
        }
        fresh.push_back(now);
    }
    const std::size_t kept = fresh.size() - freshCount + (oldCount - t);
    m_starts.replace(first, t - first, fresh);
    return kept;
}

VisualLines::Change VisualLines::rewrap(TextRef text, std::size_t k, const std::function<std::size_t(std::size_t)> &map,
                                        std::size_t movedFrom, const std::function<bool(std::size_t)> &proves,
                                        std::size_t budget, std::size_t mustPass)
{
    std::vector<std::size_t> fresh;
    std::size_t j = k + 1; // first old start not yet passed
    std::size_t s = m_starts[k];
    const std::size_t oldCount = m_starts.size();
    std::size_t counted = 0;
    while (true) {
        const std::size_t next = nextStart(text, s);
        const bool last = endsWithLastLine(text, s, next);
        // Old starts that are gone, or now before `next`, are passed.
        std::size_t now = Gone;
        while (j < oldCount) {
            now = map(m_starts[j]);
            if (now != Gone && (now >= next || last))
                break;
            ++j;
            now = Gone;
        }
        if (last) {
            // Every old start after the end is gone.
            const Change change{{k + 1}, oldCount - (k + 1), fresh.size()};
            m_starts.replace(k + 1, oldCount - (k + 1), fresh);
            m_complete = true;
            m_exact = m_starts.size() - 1;
            return change;
        }
        if (j < oldCount && now == next && proves(j)) {
            // From here on the old lines hold again. Proof lies after the edit, so every
            // start from here on moves as this one did.
            m_starts.shift(j, now - m_starts[j]);
            const Change change{{k + 1}, j - (k + 1), fresh.size()};
            const bool provedEstimate = j > m_exact;
            const std::size_t exactAfter = m_exact >= j ? m_exact - j : 0;
            m_starts.replace(k + 1, j - (k + 1), fresh);
            if (provedEstimate || m_complete) {
                m_complete = true;
                m_exact = m_starts.size() - 1;
            } else {
                m_exact = k + fresh.size() + 1 + exactAfter;
            }
            return change;
        }
        fresh.push_back(next);
        s = next;
        if (next > mustPass && ++counted >= budget) {
            // Enough for now: the old starts after this line stand in until the rest is
            // wrapped.
            const std::size_t exact = k + fresh.size();
            const std::size_t added = fresh.size() + keepMoved(text, k + 1, fresh, j, map, movedFrom);
            m_complete = false;
            m_exact = exact;
            return Change{{k + 1}, oldCount - (k + 1), added};
        }
    }
}

void VisualLines::fillGaps(TextRef text, std::size_t from, std::size_t to, std::size_t limit)
{
    // Between the starts of lines `from` and `to` (or the end), no estimated line is long.
    const std::size_t end = std::min(to, m_starts.size() - 1);
    if (from > end)
        return;
    std::vector<std::size_t> filled;
    for (std::size_t i = from; i <= end; ++i) {
        filled.push_back(m_starts[i]);
        const std::size_t next = i + 1 < m_starts.size() ? m_starts[i + 1] : text.size();
        // Never at or after `limit`: a start there could be taken for proof of the rest.
        for (std::size_t p = m_starts[i] + EstimatedLine; p + EstimatedLine / 2 < std::min(next, limit);
             p += EstimatedLine) {
            const std::size_t snapped = exact_text::snap(text, p);
            if (snapped > filled.back() && snapped < next)
                filled.push_back(snapped);
        }
    }
    if (filled.size() == end + 1 - from)
        return;
    m_starts.replace(from, end + 1 - from, filled);
}

VisualLines::Change VisualLines::edited(TextRef text, std::size_t position, std::size_t removed, std::size_t inserted,
                                        std::size_t budget)
{
    const std::size_t localFrom = m_localFrom;
    const std::size_t localEnd = m_localEnd;
    m_localFrom = m_localEnd = 0;
    const std::size_t oldEnd = position + removed; // in the old text
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
    const std::size_t newEnd = position + inserted;
    // An old start at the edit's place is gone unless the edit only inserts there: the
    // text after it changed, so it may prove nothing, and the start after a deletion is
    // the one that follows it.
    auto map = [=](std::size_t x) {
        if (x >= oldEnd)
            return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) + delta);
        return x < position ? x : Gone;
    };
    // An estimated start may prove the rest only where the text after it is as it was
    // when it was exact (after this edit, and after the earlier ones it stands behind),
    // and where the starts after it are of the same wrap: after the first estimated one.
    std::size_t provesFrom = newEnd;
    if (!m_complete) {
        const std::size_t firstEstimate = m_exact + 1 < m_starts.size() ? m_starts[m_exact + 1] : m_provesFrom;
        const std::size_t bound = std::max(m_provesFrom, firstEstimate);
        provesFrom = bound >= oldEnd ? std::max(map(bound), newEnd) : newEnd;
    }
    const std::size_t oldProvesFrom = m_provesFrom;
    const std::size_t oldExact = m_exact;
    const bool wasComplete = m_complete;

    // From the first line whose wrap looked at the edited text: a line looks ahead as far
    // as a line's width, past the starts of short lines after it, and a CR at its end at
    // the unit after it.
    std::size_t k = lineOf({position}).index;
    while (k > 0) {
        std::size_t examined = 0;
        nextStart(text, m_starts[k - 1], examined);
        if (examined < position)
            break;
        --k;
    }
    Change change;
    if (!m_complete && k > m_exact) {
        // The edit is in the estimate: move its starts and let the wrap catch up. The start
        // of the edit's line stays where it is, so it proves nothing: the text after it changed.
        provesFrom = std::max(provesFrom, m_starts[k] + 1);
        std::size_t first = k + 1;
        if (exact_text::isInsideAtom(text, m_starts[k]))
            first = k--; // a CR or a high surrogate just before it now makes one unit with it
        const std::size_t oldCount = m_starts.size();
        std::vector<std::size_t> kept;
        change = Change{{first}, oldCount - first, keepMoved(text, first, kept, first, map, oldEnd)};
        const std::size_t before = m_starts.size();
        fillGaps(text, k, lineOf({newEnd}).index, newEnd);
        change.added += m_starts.size() - before;
    } else {
        change = rewrap(
            text, k, map, oldEnd,
            [&](std::size_t j) {
                if (m_starts[j] < oldEnd)
                    return false;
                return wasComplete || j <= oldExact || m_starts[j] >= oldProvesFrom;
            },
            budget, position);
        if (!m_complete) {
            const std::size_t before = m_starts.size();
            fillGaps(text, m_exact, lineOf({newEnd}).index + 1, newEnd);
            change.added += m_starts.size() - before;
        }
    }
    m_provesFrom = provesFrom;
    // Lines wrapped on their own after the edit stay so, moved with their text, when the
    // edit and the lines it changed end before them: a line's wrap looks only at the text
    // from its start on (and a CR at the unit before it).
    if (localFrom < localEnd && oldEnd < localFrom) {
        const std::size_t after = change.first.index + change.added;
        const std::size_t from = map(localFrom);
        if (after < m_starts.size() && m_starts[after] <= from) {
            m_localFrom = from;
            m_localEnd = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(localEnd) + delta);
        }
    }
    assertChanged(text, change);
    return change;
}

VisualLines::Change VisualLines::continueWrap(TextRef text, std::size_t budget)
{
    if (m_complete)
        return Change{count(), 0, 0};
    m_localFrom = m_localEnd = 0;
    const std::size_t provesFrom = m_provesFrom;
    const Change change = rewrap(
        text, m_exact, [](std::size_t x) { return x; }, 0, [&](std::size_t j) { return m_starts[j] >= provesFrom; },
        budget, 0);
    assertChanged(text, change);
    return change;
}

void VisualLines::assertChanged(TextRef text, const Change &change) const
{
#ifdef QT_NO_DEBUG
    Q_UNUSED(text);
    Q_UNUSED(change);
#else
    Q_ASSERT(!m_starts.empty() && m_starts[0] == 0);
    Q_ASSERT(m_complete || m_exact < m_starts.size());
    const std::size_t from = change.first.index > 0 ? change.first.index - 1 : 0;
    const std::size_t to = std::min(m_starts.size(), change.first.index + change.added + 1);
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        Q_ASSERT_X(m_starts[i - 1] < m_starts[i], "VisualLines", "the starts rise");
        Q_ASSERT_X(!exact_text::isInsideAtom(text, m_starts[i]), "VisualLines", "no start inside a unit");
    }
#endif
}

TextPos VisualLines::contentEnd(TextRef text, LineNo line) const
{
    if (line.index + 1 >= m_starts.size())
        return {text.size()};
    const std::size_t next = m_starts[line.index + 1];
    return {next >= 2 && exact_text::isLineBreakAt(text, next - 2) ? next - 2 : next};
}

bool VisualLines::endsInBreak(TextRef text, LineNo line) const
{
    if (line.index + 1 >= m_starts.size())
        return false;
    const std::size_t next = m_starts[line.index + 1];
    return next >= 2 && exact_text::isLineBreakAt(text, next - 2);
}

LineNo VisualLines::lineOf(TextPos position) const
{
    return {m_starts.upperBound(position.at) - 1};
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
            return at("a start inside a unit", i);
        if (!mayStartLine(text, m_starts[i]))
            return at("a start past the text", i);
    }
    const std::size_t exact = m_complete ? m_starts.size() - 1 : m_exact;
    if (exact >= m_starts.size())
        return "more exact lines than lines";
    for (std::size_t i = 0; i < exact; ++i) {
        if (nextStart(text, m_starts[i]) != m_starts[i + 1])
            return at("an exact start that a wrap does not have", i + 1);
    }
    if (m_complete) {
        const std::size_t last = m_starts.back();
        if (!endsWithLastLine(text, last, nextStart(text, last)))
            return "the last line does not end the text";
        return {};
    }
    // The estimated starts at or after m_provesFrom are a wrap of their own, and every line
    // said to show right ends where a wrap from its start ends it.
    for (std::size_t i = m_exact + 1; i < m_starts.size(); ++i) {
        if (!showsRight(LineNo{i}))
            continue;
        const std::size_t next = nextStart(text, m_starts[i]);
        if (i + 1 < m_starts.size() ? next != m_starts[i + 1] : !endsWithLastLine(text, m_starts[i], next))
            return at("an estimated line said to show right, which does not end at the next start", i);
    }
    return {};
}
