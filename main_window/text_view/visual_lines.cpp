// Visual lines by cached advances: wrap at spaces, hyphens and marks, anywhere when a
// word is wider than the line, and never inside a line break or a surrogate pair.
#include "main_window/text_view/visual_lines.h"

#include "main_window/text_view/invisible_marks.h"

#include <QChar>
#include <QString>

#include <algorithm>

namespace {

bool IsHigh(char16_t u) { return (u & 0xFC00) == 0xD800; }
bool IsLow(char16_t u) { return (u & 0xFC00) == 0xDC00; }

bool IsSpace(char16_t u)
{
    return u == u' ' || u == 0x3000 || (u >= 0x2000 && u <= 0x200A) || u == 0x205F || u == 0x1680;
}

// A line may end after this unit even within a word.
bool BreaksAfter(char16_t u)
{
    return u == u'-' || u == 0x2010 || u == 0x2013 || marks::IsMark(u) || (u >= 0x2E80 && u <= 0x9FFF)
           || (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF);
}

} // namespace

VisualLines::VisualLines()
    : m_metrics(m_font)
{
    setFont(QFont());
}

void VisualLines::setFont(const QFont &font)
{
    m_font = font;
    m_metrics = QFontMetricsF(font);
    m_advance.assign(0x10000, -1.0f);
    m_pairAdvance.clear();
    m_markAdvance = static_cast<float>(m_metrics.horizontalAdvance(QChar(marks::StandIn)));
}

void VisualLines::setWidth(qreal width)
{
    m_width = std::max<qreal>(width, 1.0);
}

qreal VisualLines::advance(std::u16string_view text, std::size_t i)
{
    const char16_t u = text[i];
    if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
        const char32_t code = QChar::surrogateToUcs4(u, text[i + 1]);
        auto it = m_pairAdvance.find(code);
        if (it == m_pairAdvance.end()) {
            const QChar pair[2] = {QChar(u), QChar(text[i + 1])};
            it = m_pairAdvance.emplace(code, static_cast<float>(m_metrics.horizontalAdvance(QString(pair, 2)))).first;
        }
        return it->second;
    }
    float &a = m_advance[u];
    if (a < 0) {
        if (marks::IsMark(u))
            a = m_markAdvance;
        else if (IsLow(u) && i > 0 && IsHigh(text[i - 1]))
            a = -1.0f; // measured with its pair; not cached
        else {
            const QChar c(u);
            const QChar::Category category = c.category();
            a = category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
                    ? 0.0f
                    : static_cast<float>(m_metrics.horizontalAdvance(c));
        }
        if (a < 0)
            return 0;
    }
    return a;
}

std::size_t VisualLines::nextStart(std::u16string_view text, std::size_t start)
{
    const std::size_t n = text.size();
    qreal x = 0;
    std::size_t lastBreak = 0; // 0: no place to wrap yet (a line never wraps at its start)
    std::size_t i = start;
    while (i < n) {
        const char16_t u = text[i];
        if (u == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            return i + 2;
        std::size_t length = 1;
        if (IsHigh(u) && i + 1 < n && IsLow(text[i + 1]))
            length = 2;
        if (IsSpace(u)) {
            // Spaces hang past the edge; the line may wrap after them.
            x += advance(text, i);
            i += length;
            lastBreak = i;
            continue;
        }
        const qreal w = advance(text, i);
        if (x + w > m_width && i > start && w > 0) {
            if (lastBreak > start)
                return lastBreak;
            return i; // a word wider than the line wraps anywhere
        }
        if (marks::IsMark(u) && i > start)
            lastBreak = i; // before a mark too
        x += w;
        i += length;
        if (BreaksAfter(u))
            lastBreak = i;
    }
    return n;
}

void VisualLines::reset(std::u16string_view text)
{
    m_starts.clear();
    m_starts.push_back(0);
    std::size_t s = 0;
    while (true) {
        const std::size_t next = nextStart(text, s);
        if (next >= text.size()) {
            // After a final line break there is one more, empty line.
            if (next == text.size() && next > s && text.size() >= 2 && exact_text::IsLineBreakAt(text, text.size() - 2))
                m_starts.push_back(next);
            break;
        }
        m_starts.push_back(next);
        s = next;
    }
}

VisualLines::Change VisualLines::edited(std::u16string_view text, std::size_t position, std::size_t removed,
                                        std::size_t inserted)
{
    const std::size_t oldEnd = position + removed; // in the old text
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
    // From the line before the edit's: an edit can pull a word back up onto it, or
    // join a CR at its end to an LF.
    std::size_t k = lineOf({position}).index;
    if (k > 0)
        --k;
    std::vector<std::size_t> fresh;
    std::size_t j = k + 1; // first old start not yet passed
    std::size_t s = m_starts[k];
    const std::size_t oldCount = m_starts.size();
    while (true) {
        const std::size_t next = nextStart(text, s);
        bool atEnd = next >= text.size();
        if (atEnd && !(next == text.size() && next > s && text.size() >= 2
                       && exact_text::IsLineBreakAt(text, text.size() - 2)))
            break;
        // Old starts inside the replaced range, or now before `next`, are gone.
        while (j < oldCount) {
            const std::size_t x = m_starts[j];
            if (x < oldEnd && x > position) {
                ++j;
                continue;
            }
            const std::size_t now = x >= oldEnd ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) + delta) : x;
            if (now >= next)
                break;
            ++j;
        }
        if (j < oldCount && m_starts[j] >= oldEnd
            && static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_starts[j]) + delta) == next) {
            // From here on the old lines hold again, moved by delta.
            const Change change{{k + 1}, j - (k + 1), fresh.size()};
            for (std::size_t t = j; t < oldCount; ++t)
                m_starts[t] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_starts[t]) + delta);
            m_starts.erase(m_starts.begin() + static_cast<std::ptrdiff_t>(k + 1), m_starts.begin() + static_cast<std::ptrdiff_t>(j));
            m_starts.insert(m_starts.begin() + static_cast<std::ptrdiff_t>(k + 1), fresh.begin(), fresh.end());
            return change;
        }
        fresh.push_back(next);
        if (atEnd)
            break;
        s = next;
    }
    const Change change{{k + 1}, oldCount - (k + 1), fresh.size()};
    m_starts.resize(k + 1);
    m_starts.insert(m_starts.end(), fresh.begin(), fresh.end());
    return change;
}

TextPos VisualLines::contentEnd(std::u16string_view text, LineNo line) const
{
    if (line.index + 1 >= m_starts.size())
        return {text.size()};
    const std::size_t next = m_starts[line.index + 1];
    return {next >= 2 && exact_text::IsLineBreakAt(text, next - 2) ? next - 2 : next};
}

bool VisualLines::endsInBreak(std::u16string_view text, LineNo line) const
{
    if (line.index + 1 >= m_starts.size())
        return false;
    const std::size_t next = m_starts[line.index + 1];
    return next >= 2 && exact_text::IsLineBreakAt(text, next - 2);
}

LineNo VisualLines::lineOf(TextPos position) const
{
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), position.at);
    return {static_cast<std::size_t>(it - m_starts.begin()) - 1};
}
