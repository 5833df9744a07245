// The text of an exact text view and the positions in it.
#pragma once

#include "main_window/text_view/text_ref.h"

#include <QString>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A place in the text: the number of UTF-16 code units before it. Kept apart from the
// view's line numbers and from a column inside one visual line, which count other things.
struct TextPos {
    std::size_t at = 0;

    friend auto operator<=>(TextPos, TextPos) = default;
};

// A number of visual lines, or the index of one, counted from the top of the text.
struct LineNo {
    std::size_t index = 0;

    friend auto operator<=>(LineNo, LineNo) = default;
};

// The same code units as a Qt string, and back, without a conversion.
inline std::u16string_view toView(const QString &s)
{
    return {reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size())};
}

inline QString toQString(std::u16string_view s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}

inline QString toQString(TextRef s)
{
    if (s.tail().empty())
        return toQString(s.head());
    QString joined;
    joined.reserve(static_cast<qsizetype>(s.size()));
    joined.append(toQString(s.head()));
    joined.append(toQString(s.tail()));
    return joined;
}
inline QString toQString(const std::u16string &s)
{
    return toQString(std::u16string_view(s));
}

namespace exact_text {

// A stretch of the text: [begin, end).
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(Span, Span) = default;
};

inline bool isLineBreakAt(TextRef text, std::size_t i)
{
    return i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n';
}

// True where a caret cannot stand: inside a CR LF or inside a surrogate pair.
inline bool isInsideAtom(TextRef text, std::size_t i)
{
    if (i == 0 || i >= text.size())
        return false;
    if (text[i - 1] == u'\r' && text[i] == u'\n')
        return true;
    return (text[i - 1] & 0xFC00) == 0xD800 && (text[i] & 0xFC00) == 0xDC00;
}

// The caret place at or right after i: never inside a line break or a surrogate pair.
inline std::size_t Snap(TextRef text, std::size_t i)
{
    if (i > text.size())
        return text.size();
    return isInsideAtom(text, i) ? i + 1 : i;
}

// The code point before i and the one at i, in units: a surrogate pair and a CR LF are
// one each. A backspace at i removes atomLengthBefore, as a Qt text box takes one code point
// back (an accent typed last goes, the letter stays).
std::size_t atomLengthBefore(TextRef text, std::size_t i);
std::size_t atomLengthAfter(TextRef text, std::size_t i);

// The caret places either side of i, a user-perceived character (a grapheme cluster:
// a letter with its accents, an emoji sequence joined by ZWJ, a flag, a CR LF) away, as
// Left and Right move and Delete removes. At the ends of the text, i itself.
std::size_t nextCaretPosition(TextRef text, std::size_t i);
std::size_t previousCaretPosition(TextRef text, std::size_t i);
// True where a caret can stand: between two grapheme clusters, or at either end.
bool isCaretPosition(TextRef text, std::size_t i);

// The code points in the text: a surrogate pair counts once. A character's 1-based
// place as a reader counts it is codePoints(text.substr(0, unit)) + 1.
std::size_t codePoints(TextRef text);
// The surrogate pairs whose first unit lies in [from, to), counted four units at a time
// where none is a surrogate.
std::size_t surrogatePairs(TextRef text, std::size_t from, std::size_t to);

// Where Ctrl+Left and Ctrl+Right go from i, and what Ctrl+Backspace and Ctrl+Delete
// remove, by the word rules of Qt's text layout: a word is a run of characters that are
// neither white space nor an ASCII separator (. , ? ! @ # $ : ; - < > [ ] ( ) { } = / + %
// & ^ * ' " ` ~ | and the backslash); a run of separators is a word of its own; the white
// space after a word (a tab included) is passed with it. A soft hyphen or a joiner is part
// of the word it is in. At a line's end a move goes over the line break and no further;
// a move lands on a caret place.
std::size_t previousWordStart(TextRef text, std::size_t i);
std::size_t nextWordStart(TextRef text, std::size_t i);

// The word (or run of other characters) that holds the unit at i, as a double click
// selects it: [begin, end).
void wordAround(TextRef text, std::size_t i, std::size_t &begin, std::size_t &end);

// The logical line (between line breaks, without them) that holds i. A place between
// the CR and the LF of a break counts as the end of the line before it. A line longer
// than LinePiece units is cut into pieces that start at multiples of LinePiece (one unit
// earlier where that is inside a surrogate pair), and the piece that holds the unit at i
// (at the line's end, the one before it) stands for the line: no call looks at more than
// two pieces, however long the line.
inline constexpr std::size_t LinePiece = 65536;
Span lineAround(TextRef text, std::size_t i);
void lineAround(TextRef text, std::size_t i, std::size_t &begin, std::size_t &end);
// The same line with the CR LF that ends it, if any: a paragraph as a screen reader and
// an input method's surrounding text see it.
Span paragraphAround(TextRef text, std::size_t i);

// Lengths of the common prefix and of the common suffix (at most `limit`).
std::size_t commonPrefix(TextRef a, std::u16string_view b);
std::size_t commonSuffix(TextRef a, std::u16string_view b, std::size_t limit);

// How many units making every line break "\r\n" adds: one for each lone "\r" or "\n".
// The text is UTF-16 units, or UTF-8 bytes (whose line breaks are the same bytes).
template <typename Char> std::size_t lineBreakGrowth(std::basic_string_view<Char> text)
{
    // Eight bytes at a time are passed over while none of them can be part of a line break:
    // no unit in them is below 0x0E (a lane borrowing from the next only sends a word to the
    // slow path, never past it).
    constexpr std::size_t PerWord = sizeof(std::uint64_t) / sizeof(Char);
    constexpr std::uint64_t Ones = sizeof(Char) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
    constexpr std::uint64_t Highs = Ones * (sizeof(Char) == 1 ? 0x80u : 0x8000u);
    std::size_t growth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + PerWord <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (((word - Ones * 0x0E) & ~word & Highs) == 0) {
                i += PerWord;
                continue;
            }
        }
        for (const std::size_t stop = std::min(text.size(), i + PerWord); i < stop; ++i) {
            if (text[i] == Char('\r') && (i + 1 == text.size() || text[i + 1] != Char('\n')))
                ++growth;
            else if (text[i] == Char('\n') && (i == 0 || text[i - 1] != Char('\r')))
                ++growth;
        }
    }
    return growth;
}

// "\r\n", "\n" and "\r" all become "\r\n", in place: a text that grows is rewritten from
// its end, so no second copy of it is made when it has the room.
void normalizeLineBreaks(std::u16string &text);
// The same, when lineBreakGrowth(text) is known.
void normalizeLineBreaks(std::u16string &text, std::size_t growth);

} // namespace exact_text
