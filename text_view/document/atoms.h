// The atoms of the text, the pieces a caret never stands inside: a CR LF and a surrogate
// pair are one atom of two code units each; every other code unit is an atom of one.
#pragma once

#include "text_view/document/text_ref.h"

#include <QChar>

#include <cstddef>

namespace exact_text {

inline bool isLineBreakAt(const TextRef &text, std::size_t i)
{
    return i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n';
}

// True where a caret cannot stand: inside an atom (a CR LF or a surrogate pair).
inline bool isInsideAtom(const TextRef &text, std::size_t i)
{
    if (i == 0 || i >= text.size())
        return false;
    if (text[i - 1] == u'\r' && text[i] == u'\n')
        return true;
    return QChar::isHighSurrogate(text[i - 1]) && QChar::isLowSurrogate(text[i]);
}

// The caret place at or right after i: never inside a line break or a surrogate pair.
inline std::size_t snap(const TextRef &text, std::size_t i)
{
    if (i > text.size())
        return text.size();
    return isInsideAtom(text, i) ? i + 1 : i;
}

// The code units of the atom before i and of the one at i. A backspace at i removes the
// atom before it, as a Qt text box takes one code point back (an accent typed last goes,
// the letter stays).
std::size_t atomLengthBefore(const TextRef &text, std::size_t i);
std::size_t atomLengthAfter(const TextRef &text, std::size_t i);

} // namespace exact_text
