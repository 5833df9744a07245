// Moving in the exact text: grapheme clusters for the caret, Qt's word rules for word
// moves, logical lines and paragraphs.
#include "text_view/layout/text_boundaries.h"

#include "text_view/document/atoms.h"
#include "text_view/document/positions.h"
#include "text_view/layout/invisible_marks.h"

#include <QChar>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace exact_text {
namespace {

enum class Kind { Space, Word, Other, Break };

Kind KindAt(TextRef text, std::size_t i)
{
    const char16_t u = text[i];
    if (u == u'\r' || u == u'\n')
        return Kind::Break;
    if (marks::isMark(u))
        return Kind::Other;
    const QChar c(u);
    if (c.isSpace())
        return Kind::Space;
    if (c.isLetterOrNumber() || c.isMark() || u == u'_' || c.isSurrogate())
        return Kind::Word;
    return Kind::Other;
}

// Between two ASCII characters there is always a grapheme boundary, but inside a CR LF.
// Where one is found, the clusters on either side can be told without looking further.
bool IsSureBoundary(TextRef text, std::size_t p)
{
    if (p == 0 || p >= text.size())
        return true;
    const char16_t a = text[p - 1];
    const char16_t b = text[p];
    return a < 0x80 && b < 0x80 && !(a == u'\r' && b == u'\n');
}

// How far to look first for a sure boundary on either side. A finder over the whole text
// would cost a pass over megabytes for one keystroke; a cluster longer than this (hundreds
// of accents on one letter) is looked for again with twice the reach, until it is whole.
constexpr std::size_t ClusterReach = 256;

// A stretch around i that starts before i and ends after it on sure boundaries (or at
// the edge of the reach, never inside a surrogate pair), so that a grapheme finder over it
// places the boundaries next to i as one over the whole text would.
Span ClusterWindow(TextRef text, std::size_t i, std::size_t reach)
{
    const std::size_t n = text.size();
    const std::size_t low = i > reach ? i - reach : 0;
    std::size_t begin = i == 0 ? 0 : i - 1;
    while (begin > low && !IsSureBoundary(text, begin))
        --begin;
    if (begin > 0 && QChar::isLowSurrogate(text[begin]))
        --begin;
    const std::size_t high = std::min(n, i + reach);
    std::size_t end = std::min(n, i + 1);
    while (end < high && !IsSureBoundary(text, end))
        ++end;
    if (end < n && QChar::isHighSurrogate(text[end - 1]))
        ++end;
    return {begin, end};
}

class ClusterFinder
{
public:
    ClusterFinder(TextRef text, std::size_t i, std::size_t reach = ClusterReach)
        : m_text(text)
        , m_window(ClusterWindow(text, i, reach))
        , m_units(text.copy(m_window.begin, m_window.end - m_window.begin))
        , m_finder(QTextBoundaryFinder::Grapheme, QStringView(m_units.data(), static_cast<qsizetype>(m_units.size())))
    {
        m_finder.setPosition(static_cast<qsizetype>(i - m_window.begin));
    }

    // Qt 6.4's finder can put a boundary inside a surrogate pair (after a leading Telugu
    // vowel sign, say): such a place is never one, and a move goes on past it.
    bool isAtBoundary() const
    {
        return m_finder.isAtBoundary() && !isInsideAtom(m_units, static_cast<std::size_t>(m_finder.position()));
    }
    std::size_t next()
    {
        qsizetype found = m_finder.toNextBoundary();
        while (found > 0 && isInsideAtom(m_units, static_cast<std::size_t>(found)))
            found = m_finder.toNextBoundary();
        return place(found);
    }
    std::size_t previous()
    {
        qsizetype found = m_finder.toPreviousBoundary();
        while (found > 0 && isInsideAtom(m_units, static_cast<std::size_t>(found)))
            found = m_finder.toPreviousBoundary();
        return place(found);
    }

    // Whether a place the finder gave is only the window's edge, inside a cluster that
    // goes on past it: then a wider window tells where it ends.
    bool cutAt(std::size_t place) const
    {
        return (place == m_window.begin || place == m_window.end) && !IsSureBoundary(m_text, place);
    }

private:
    std::size_t place(qsizetype found) const
    {
        return found < 0 ? m_window.end : m_window.begin + static_cast<std::size_t>(found);
    }

    TextRef m_text;
    Span m_window;
    std::u16string m_units; // the window's, which the finder reads
    QTextBoundaryFinder m_finder;
};

// The classes of Qt's word moves (QTextEngine::atWordSeparator and the white-space
// attribute of its character analysis).
bool IsWordSeparator(char16_t u)
{
    switch (u) {
    case u'.':
    case u',':
    case u'?':
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u':':
    case u';':
    case u'-':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'=':
    case u'/':
    case u'+':
    case u'%':
    case u'&':
    case u'^':
    case u'*':
    case u'\'':
    case u'"':
    case u'`':
    case u'~':
    case u'|':
    case u'\\': return true;
    default: return false;
    }
}

bool IsWhiteSpace(char16_t u)
{
    return QChar::isSpace(static_cast<char32_t>(u));
}

bool IsLineStart(TextRef text, std::size_t i)
{
    return i >= 2 && isLineBreakAt(text, i - 2);
}

std::size_t CaretPlaceAtOrAfter(TextRef text, std::size_t i)
{
    return isCaretPosition(text, i) ? i : nextCaretPosition(text, i);
}

std::size_t CaretPlaceAtOrBefore(TextRef text, std::size_t i)
{
    return isCaretPosition(text, i) ? i : previousCaretPosition(text, i);
}

} // namespace

std::size_t nextCaretPosition(TextRef text, std::size_t i)
{
    const std::size_t n = text.size();
    if (i + 1 >= n)
        return n;
    if (IsSureBoundary(text, i + 1))
        return i + 1;
    if (isLineBreakAt(text, i))
        return i + 2;
    for (std::size_t reach = ClusterReach;; reach *= 2) {
        ClusterFinder finder(text, i, reach);
        const std::size_t found = finder.next();
        if (!finder.cutAt(found))
            return found;
    }
}

std::size_t previousCaretPosition(TextRef text, std::size_t i)
{
    i = std::min(i, text.size());
    if (i <= 1)
        return 0;
    if (IsSureBoundary(text, i - 1))
        return i - 1;
    if (isLineBreakAt(text, i - 2))
        return i - 2;
    for (std::size_t reach = ClusterReach;; reach *= 2) {
        ClusterFinder finder(text, i, reach);
        const std::size_t found = finder.previous();
        if (!finder.cutAt(found))
            return found;
    }
}

bool isCaretPosition(TextRef text, std::size_t i)
{
    if (IsSureBoundary(text, i))
        return true;
    return ClusterFinder(text, i).isAtBoundary();
}

std::size_t nextWordStart(TextRef text, std::size_t i)
{
    const std::size_t n = text.size();
    if (i >= n)
        return n;
    if (isInsideAtom(text, i) || isLineBreakAt(text, i))
        return snap(text, i + 1);
    if (IsWordSeparator(text[i])) {
        while (i < n && IsWordSeparator(text[i]))
            ++i;
    } else {
        while (i < n && !IsWhiteSpace(text[i]) && !IsWordSeparator(text[i]))
            ++i;
    }
    while (i < n && IsWhiteSpace(text[i]) && !isLineBreakAt(text, i))
        ++i;
    return CaretPlaceAtOrAfter(text, i);
}

std::size_t previousWordStart(TextRef text, std::size_t i)
{
    i = std::min(i, text.size());
    if (i == 0)
        return 0;
    if (IsLineStart(text, i))
        return i - 2;
    if (isInsideAtom(text, i) && text[i] == u'\n')
        return i - 1;
    while (i > 0 && IsWhiteSpace(text[i - 1]) && !IsLineStart(text, i))
        --i;
    if (i > 0 && IsWordSeparator(text[i - 1])) {
        while (i > 0 && IsWordSeparator(text[i - 1]))
            --i;
    } else {
        while (i > 0 && !IsWhiteSpace(text[i - 1]) && !IsWordSeparator(text[i - 1]))
            --i;
    }
    return CaretPlaceAtOrBefore(text, i);
}

void wordAround(TextRef text, std::size_t i, std::size_t &begin, std::size_t &end)
{
    begin = end = std::min(i, text.size());
    if (text.empty())
        return;
    if (end == text.size())
        --begin;
    const Kind kind = KindAt(text, begin);
    if (kind == Kind::Break || marks::isMark(text[begin])) {
        begin = snap(text, begin) == begin ? begin : begin - 1;
        end = begin + atomLengthAfter(text, begin);
        return;
    }
    while (begin > 0 && KindAt(text, begin - 1) == kind && !marks::isMark(text[begin - 1]))
        --begin;
    end = begin;
    while (end < text.size() && KindAt(text, end) == kind && !marks::isMark(text[end]))
        ++end;
    end = snap(text, end);
}

// Where piece k of a long line may begin: never inside a surrogate pair or a line break.
std::size_t PieceStart(TextRef text, std::size_t k)
{
    const std::size_t at = std::min(text.size(), k * LinePiece);
    return isInsideAtom(text, at) ? at - 1 : at;
}

Span lineAround(TextRef text, std::size_t i)
{
    i = std::min(i, text.size());
    if (i > 0 && isInsideAtom(text, i) && text[i] == u'\n')
        --i;
    // The piece of the unit at i; at a line's end, of the unit before it, so that the caret
    // there is in a piece that holds some of the line.
    const std::size_t unit = i > 0 && (i == text.size() || isLineBreakAt(text, i)) ? i - 1 : i;
    std::size_t k = unit / LinePiece;
    if (PieceStart(text, k + 1) <= unit)
        ++k;
    const std::size_t from = PieceStart(text, k);
    const std::size_t to = PieceStart(text, k + 1);
    std::size_t begin = i;
    while (begin > from && !IsLineStart(text, begin))
        --begin;
    std::size_t end = i;
    while (end < to && !isLineBreakAt(text, end))
        ++end;
    return {begin, end};
}

void lineAround(TextRef text, std::size_t i, std::size_t &begin, std::size_t &end)
{
    const Span line = lineAround(text, i);
    begin = line.begin;
    end = line.end;
}

Span paragraphAround(TextRef text, std::size_t i)
{
    Span line = lineAround(text, i);
    if (isLineBreakAt(text, line.end))
        line.end += 2;
    return line;
}

} // namespace exact_text
