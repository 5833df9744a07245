// The visual lines kept across edits: a whole wrap, the re-wrap from an edit until the old
// starts hold again, and the estimate a long paragraph keeps until the wrap catches up.
#include "text_view/layout/visual_lines.h"

#include "text_view/document/atoms.h"

#include <QChar>

#include <algorithm>

namespace {

constexpr std::size_t Gone = static_cast<std::size_t>(-1);

// An estimated line is at most this many units; a real one of ordinary text is far
// shorter, and a shorter estimate only means more lines until the wrap catches up.
constexpr std::size_t EstimatedLine = 64;

} // namespace

bool VisualLines::mayStartLine(TextRef text, std::size_t at)
{
    return at < text.size() || (at == text.size() && at >= 2 && exact_text::isLineBreakAt(text, at - 2));
}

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
    m_local = {};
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

std::size_t VisualLines::Moved::map(std::size_t old) const
{
    if (old >= oldEnd)
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old) + delta);
    return old < position ? old : Gone;
}

std::size_t VisualLines::keepMoved(TextRef text, std::size_t first, std::vector<std::size_t> &fresh, std::size_t from,
                                   const Moved &moved)
{
    const std::size_t oldCount = m_starts.size();
    const std::size_t freshCount = fresh.size();
    std::size_t t = from;
    for (; t < oldCount; ++t) {
        const std::size_t old = m_starts[t];
        const std::size_t now = moved.map(old);
        if (now == Gone || now <= (fresh.empty() ? m_starts[first - 1] : fresh.back()) || !mayStartLine(text, now)
            || exact_text::isInsideAtom(text, now))
            continue;
        if (old >= moved.oldEnd + 2) {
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

VisualLines::Change VisualLines::rewrap(TextRef text, std::size_t k, const Moved &moved, const Proof &proof,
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
            now = moved.map(m_starts[j]);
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
        if (j < oldCount && now == next && proof.holds(j, m_starts[j])) {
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
            const std::size_t added = fresh.size() + keepMoved(text, k + 1, fresh, j, moved);
            m_complete = false;
            m_exact = exact;
            return Change{{k + 1}, oldCount - (k + 1), added};
        }
    }
}

void VisualLines::reserve(std::size_t units)
{
    m_starts.reserve(units / EstimatedLine + 16);
}

void VisualLines::fillGaps(TextRef text, std::size_t from, std::size_t to, std::size_t limit)
{
    // Between the starts of lines `from` and `to` (or the end), no estimated line is long.
    const std::size_t end = std::min(to, m_starts.size() - 1);
    if (from > end)
        return;
    std::vector<std::size_t> filled;
    // One start every EstimatedLine units at most: room for them all, made once.
    const std::size_t after = std::min(end + 1 < m_starts.size() ? m_starts[end + 1] : text.size(), limit);
    filled.reserve(end + 1 - from + (after > m_starts[from] ? (after - m_starts[from]) / EstimatedLine : 0));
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

std::size_t VisualLines::firstLineLookingAt(TextRef text, std::size_t position)
{
    std::size_t k = lineOf({position}).index;
    while (k > 0) {
        std::size_t examined = 0;
        nextStart(text, m_starts[k - 1], examined);
        if (examined < position)
            break;
        --k;
    }
    return k;
}

std::size_t VisualLines::provesFromAfter(const Moved &moved) const
{
    // An estimated start may prove the rest only where the text after it is as it was
    // when it was exact (after this edit, and after the earlier ones it stands behind),
    // and where the starts after it are of the same wrap: after the first estimated one.
    const std::size_t newEnd = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(moved.oldEnd) + moved.delta);
    if (m_complete)
        return newEnd;
    const std::size_t firstEstimate = m_exact + 1 < m_starts.size() ? m_starts[m_exact + 1] : m_provesFrom;
    const std::size_t bound = std::max(m_provesFrom, firstEstimate);
    return bound >= moved.oldEnd ? std::max(moved.map(bound), newEnd) : newEnd;
}

void VisualLines::keepLocalLines(const Moved &moved, Stretch local, const Change &change)
{
    // A line's wrap looks only at the text from its start on (and a CR at the unit before it).
    if (local.isEmpty() || moved.oldEnd >= local.from)
        return;
    const std::size_t after = change.first.index + change.added;
    const std::size_t from = moved.map(local.from);
    if (after < m_starts.size() && m_starts[after] <= from)
        m_local = {from, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(local.end) + moved.delta)};
}

VisualLines::Change VisualLines::edited(TextRef text, std::size_t position, std::size_t removed, std::size_t inserted,
                                        std::size_t budget)
{
    const Stretch local = m_local;
    m_local = {};
    const std::size_t oldEnd = position + removed; // in the old text
    const std::size_t newEnd = position + inserted;
    const Moved moved{position, oldEnd, static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed)};
    std::size_t provesFrom = provesFromAfter(moved);
    const Proof proof{oldEnd, m_complete, m_exact, m_provesFrom};

    std::size_t k = firstLineLookingAt(text, position);
    Change change;
    if (!m_complete && k > m_exact) {
        // The edit is in the estimate: move its starts and let the wrap catch up. The start
        // of the edit's line stays where it is, so it proves nothing: the text after it changed.
        provesFrom = std::max(provesFrom, m_starts[k] + 1);
        std::size_t first = k + 1;
        if (exact_text::isInsideAtom(text, m_starts[k]))
            first = k--; // a CR or a high surrogate just before it now makes one atom with it
        const std::size_t oldCount = m_starts.size();
        std::vector<std::size_t> kept;
        change = Change{{first}, oldCount - first, keepMoved(text, first, kept, first, moved)};
        const std::size_t before = m_starts.size();
        fillGaps(text, k, lineOf({newEnd}).index, newEnd);
        change.added += m_starts.size() - before;
    } else {
        change = rewrap(text, k, moved, proof, budget, position);
        if (!m_complete) {
            const std::size_t before = m_starts.size();
            fillGaps(text, m_exact, lineOf({newEnd}).index + 1, newEnd);
            change.added += m_starts.size() - before;
        }
    }
    m_provesFrom = provesFrom;
    keepLocalLines(moved, local, change);
    assertChanged(text, change);
    return change;
}

VisualLines::Change VisualLines::continueWrap(TextRef text, std::size_t budget)
{
    if (m_complete)
        return Change{count(), 0, 0};
    m_local = {};
    const Change change = rewrap(text, m_exact, Moved{}, Proof{0, false, 0, m_provesFrom}, budget, 0);
    assertChanged(text, change);
    return change;
}

// Lines wrapped on their own where the exact wrap has not reached them yet, so that what is
// shown far down a long text waits for no wrap of the text above it.
bool VisualLines::showsRight(LineNo line) const
{
    if (m_complete || line.index < m_exact)
        return true;
    const std::size_t start = m_starts[line.index];
    return start >= m_provesFrom || m_local.holds(start);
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
    if (m_local.end != m_starts[first] || m_local.isEmpty())
        m_local.from = m_starts[first];
    m_local.end = end;
    const Change change{{first + 1}, removed, fresh.size()};
    assertChanged(text, change);
    return change;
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
