// Moving and measuring in the exact text: CR LF and surrogate pairs as one unit each.
#include "main_window/text_view/exact_text.h"

#include "main_window/text_view/invisible_marks.h"

#include <QChar>

#include <algorithm>
#include <cstring>

namespace exact_text {
namespace {

// Finds caret steps, words, lines and common ends in UTF-16 text by looking only at the units near
// an offset, with no state kept between calls. Word moves and double-click selection class single
// units through KindAt and extend runs of one class, while UnitsBefore and UnitsAfter step over CR
// LF and surrogate pairs whole. Line and paragraph spans look for CR LF alone, so a lone CR or LF
// does not end a line until NormalizeLineBreaks has turned it into a pair.
bool IsHighSurrogate(char16_t u) { return (u & 0xFC00) == 0xD800; }
bool IsLowSurrogate(char16_t u) { return (u & 0xFC00) == 0xDC00; }

enum class Kind { Space, Word, Other, Break };

Kind KindAt(std::u16string_view text, std::size_t i)
{
    const char16_t u = text[i];
    if (u == u'\r' || u == u'\n')
        return Kind::Break;
    // Tested before white space, so a mark that Qt also counts as a space is not skipped along
    // with the spaces around it.
    if (marks::IsMark(u))
        return Kind::Other;
    const QChar c(u);
    if (c.isSpace())
        return Kind::Space;
    // QChar sees one unit, so either half of a surrogate pair counts as Word and a run cannot end
    // between them.
    if (c.isLetterOrNumber() || c.isMark() || u == u'_' || c.isSurrogate())
        return Kind::Word;
    return Kind::Other;
}

} // namespace

// Expects i to be at most text.size(). From the middle of a CR LF or a pair it gives 1, which
// leads back to the unit's start.
std::size_t UnitsBefore(std::u16string_view text, std::size_t i)
{
    if (i == 0)
        return 0;
    if (i >= 2 && (IsLineBreakAt(text, i - 2) || (IsHighSurrogate(text[i - 2]) && IsLowSurrogate(text[i - 1]))))
        return 2;
    return 1;
}

std::size_t UnitsAfter(std::u16string_view text, std::size_t i)
{
    if (i >= text.size())
        return 0;
    if (IsLineBreakAt(text, i) || (i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1])))
        return 2;
    return 1;
}

std::size_t NextWordStart(std::u16string_view text, std::size_t i)
{
    const std::size_t n = text.size();
    if (i >= n)
        return n;
    const Kind first = KindAt(text, i);
    if (first == Kind::Break)
        return i + UnitsAfter(text, i);
    // Past this word, run of punctuation or single mark, then past the spaces after it.
    if (marks::IsMark(text[i])) {
        ++i;
    } else if (first != Kind::Space) {
        while (i < n && KindAt(text, i) == first && !marks::IsMark(text[i]))
            ++i;
    }
    // In "ab  cd" a move from 0 stops at 2 after the word, then at 4 here.
    while (i < n && KindAt(text, i) == Kind::Space)
        ++i;
    return Snap(text, i);
}

std::size_t PreviousWordStart(std::u16string_view text, std::size_t i)
{
    if (i == 0)
        return 0;
    while (i > 0 && KindAt(text, i - 1) == Kind::Space)
        --i;
    if (i == 0)
        return 0;
    const Kind kind = KindAt(text, i - 1);
    // Spaces already passed go with the break: in "a\r\n  b" a move from 5 reaches 3, then returns
    // 1.
    if (kind == Kind::Break || marks::IsMark(text[i - 1]))
        return i - UnitsBefore(text, i);
    while (i > 0 && KindAt(text, i - 1) == kind && !marks::IsMark(text[i - 1]))
        --i;
    return Snap(text, i);
}

void WordAround(std::u16string_view text, std::size_t i, std::size_t &begin, std::size_t &end)
{
    begin = end = std::min(i, text.size());
    if (text.empty())
        return;
    // At the end of the text the last unit stands in for the missing one.
    if (end == text.size())
        --begin;
    const Kind kind = KindAt(text, begin);
    if (kind == Kind::Break || marks::IsMark(text[begin])) {
        // On the LF of a pair Snap moves forward, which shows that the break began one unit
        // earlier: for "a\r\n" and i = 3, begin goes from 2 to 1 and end becomes 3.
        begin = Snap(text, begin) == begin ? begin : begin - 1;
        end = begin + UnitsAfter(text, begin);
        return;
    }
    while (begin > 0 && KindAt(text, begin - 1) == kind && !marks::IsMark(text[begin - 1]))
        --begin;
    end = begin;
    while (end < text.size() && KindAt(text, end) == kind && !marks::IsMark(text[end]))
        ++end;
    end = Snap(text, end);
}

Span LineAround(std::u16string_view text, std::size_t i)
{
    i = std::min(i, text.size());
    // Without this step back to the CR, the scan for the end would start past the break and run
    // into the next line.
    if (i > 0 && IsInsideUnit(text, i) && text[i] == u'\n')
        --i;
    std::size_t begin = i;
    while (begin > 0 && !(begin >= 2 && IsLineBreakAt(text, begin - 2)))
        --begin;
    std::size_t end = i;
    while (end < text.size() && !IsLineBreakAt(text, end))
        ++end;
    return {begin, end};
}

void LineAround(std::u16string_view text, std::size_t i, std::size_t &begin, std::size_t &end)
{
    const Span line = LineAround(text, i);
    begin = line.begin;
    end = line.end;
}

Span ParagraphAround(std::u16string_view text, std::size_t i)
{
    Span line = LineAround(text, i);
    // line.end stands on the CR, so adding 2 makes this span meet the next one; the last line has
    // no break to add.
    if (IsLineBreakAt(text, line.end))
        line.end += 2;
    return line;
}

std::size_t CommonPrefix(std::u16string_view a, std::u16string_view b)
{
    const std::size_t limit = std::min(a.size(), b.size());
    constexpr std::size_t Chunk = 256;
    std::size_t i = 0;
    // A chunk that differs is left to the loop below: with the first difference at 300, one chunk
    // gives 256 and 44 single steps follow. The result counts raw units and may fall inside a CR
    // LF or a surrogate pair.
    while (i + Chunk <= limit && std::memcmp(a.data() + i, b.data() + i, Chunk * sizeof(char16_t)) == 0)
        i += Chunk;
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

// The limit lets a caller keep the suffix off a prefix already counted: "aa" and "aaa" share a
// prefix of 2 and, unlimited, a suffix of 2 over the same units.
std::size_t CommonSuffix(std::u16string_view a, std::u16string_view b, std::size_t limit)
{
    limit = std::min({limit, a.size(), b.size()});
    constexpr std::size_t Chunk = 256;
    std::size_t n = 0;
    while (n + Chunk <= limit
           && std::memcmp(a.data() + a.size() - n - Chunk, b.data() + b.size() - n - Chunk, Chunk * sizeof(char16_t)) == 0)
        n += Chunk;
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

std::u16string NormalizeLineBreaks(std::u16string_view text)
{
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r' || unit == u'\n') {
            result += u"\r\n";
            // Skips the LF already written with its CR, so existing pairs stay as they are, while
            // "\n\r" becomes two breaks.
            if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            result += unit;
        }
    }
    return result;
}

} // namespace exact_text
