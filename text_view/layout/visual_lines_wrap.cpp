// Where one visual line ends: at a space, a hyphen or a mark, anywhere when a word is wider
// than the line, never inside a line break or a surrogate pair nor before a combining
// mark; found from cached advances, and shaped where they say too little of its width.
#include "text_view/layout/visual_lines.h"

#include "text_view/document/atoms.h"

#include <QChar>

#include <algorithm>

std::size_t VisualLines::nextStart(TextRef text, std::size_t start)
{
    std::size_t examined = 0;
    return nextStart(text, start, examined);
}

std::size_t VisualLines::nextStart(TextRef text, std::size_t start, std::size_t &examined)
{
    bool shaped = false;
    std::size_t next = scan(text, start, m_width, examined, shaped);
    if (!shaped)
        return next;
    // The advances of single units say too little of these lines: shape the line, and
    // while it comes out wider than the view, wrap it again to less than its advances.
    // Each round ends it at least one character earlier; a line of one character stays.
    qreal limit = m_width;
    while (true) {
        std::size_t end = next >= 2 && exact_text::isLineBreakAt(text, next - 2) ? next - 2 : next;
        while (end > start && (m_measures.of(text[end - 1]).flags & UnitMetrics::Space))
            --end; // spaces hang past the edge
        const qreal over = m_measures.shapedWidth(text, start, end) - m_width;
        if (over <= 0)
            return next;
        limit = std::min(limit - over, advanceBefore(text, start, end) * (1 - 1e-9));
        std::size_t ignored = 0;
        const std::size_t shorter = scan(text, start, limit, ignored, shaped);
        if (shorter >= next)
            return next;
        next = shorter;
    }
}

qreal VisualLines::advanceBefore(TextRef text, std::size_t start, std::size_t end)
{
    qreal x = 0;
    for (std::size_t i = start; i < end; ++i)
        x += m_measures.advance(text, i);
    return x;
}

std::size_t VisualLines::scan(TextRef text, std::size_t start, qreal limit, std::size_t &examined, bool &shaped)
{
    const std::size_t n = text.size();
    qreal x = 0;
    std::size_t lastBreak = 0; // 0: no place to wrap yet (a line never wraps at its start)
    std::size_t i = start;
    std::uint8_t seen = 0;
    while (i < n) {
        const char16_t u = text[i];
        examined = std::min(n, i + 2); // a CR or a high surrogate looks at the unit after it
        if (u == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
            shaped = seen & UnitMetrics::Shaped;
            return i + 2;
        }
        const UnitMetrics::Measure &info = m_measures.of(u);
        seen |= info.flags;
        std::size_t length = 1;
        qreal w = info.advance;
        if ((info.flags & UnitMetrics::High) && i + 1 < n && QChar::isLowSurrogate(text[i + 1])) {
            length = 2;
            w = m_measures.advance(text, i);
        }
        if (info.flags & UnitMetrics::Space) {
            // Spaces hang past the edge; the line may wrap after them.
            x += w;
            i += length;
            lastBreak = i;
            continue;
        }
        // The combining marks after a unit go with it: a line never starts at one.
        while (i + length < n) {
            const UnitMetrics::Measure &mark = m_measures.of(text[i + length]);
            if (!(mark.flags & UnitMetrics::Joins))
                break;
            seen |= mark.flags;
            w += mark.advance;
            ++length;
        }
        examined = std::min(n, i + length + 1);
        if (x + w > limit && i > start && w > 0) {
            shaped = seen & UnitMetrics::Shaped;
            if (lastBreak > start)
                return lastBreak;
            return i; // a word wider than the line wraps anywhere
        }
        if ((info.flags & UnitMetrics::Mark) && i > start)
            lastBreak = i; // before a mark too
        x += w;
        i += length;
        if (info.flags & UnitMetrics::BreaksAfter)
            lastBreak = i;
    }
    examined = n;
    shaped = seen & UnitMetrics::Shaped;
    return n;
}
