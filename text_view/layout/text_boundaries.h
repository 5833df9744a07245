// Where the caret stands and moves in the exact text: grapheme clusters, Qt's word rules,
// logical lines and paragraphs.
#pragma once

#include "text_view/document/atoms.h"
#include "text_view/document/positions.h"
#include "text_view/document/text_ref.h"

#include <cstddef>

namespace exact_text {

// The caret places either side of i, a user-perceived character (a grapheme cluster:
// a letter with its accents, an emoji sequence joined by ZWJ, a flag, a CR LF) away, as
// Left and Right move and Delete removes. At the ends of the text, i itself.
std::size_t nextCaretPosition(TextRef text, std::size_t i);
std::size_t previousCaretPosition(TextRef text, std::size_t i);
// True where a caret can stand: between two grapheme clusters, or at either end.
bool isCaretPosition(TextRef text, std::size_t i);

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

} // namespace exact_text
