// Places in the exact text: a code unit's offset, a visual line's number, a stretch.
#pragma once

#include <compare>
#include <cstddef>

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

namespace exact_text {

// A stretch of the text: [begin, end).
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(Span, Span) = default;
};

} // namespace exact_text
