// Counting and comparing the exact text's code units in bulk: surrogate pairs and common ends.
#pragma once

#include "text_view/document/text_ref.h"

#include <cstddef>
#include <string_view>

namespace exact_text {

// The code points in the text: a surrogate pair counts once. A character's 1-based
// place as a reader counts it is codePoints(text.substr(0, unit)) + 1.
std::size_t codePoints(TextRef text);
// The surrogate pairs whose first unit lies in [from, to), counted four units at a time
// where none is a surrogate.
std::size_t surrogatePairs(TextRef text, std::size_t from, std::size_t to);

// Lengths of the common prefix and of the common suffix (at most `limit`).
std::size_t commonPrefix(TextRef a, std::u16string_view b);
std::size_t commonSuffix(TextRef a, std::u16string_view b, std::size_t limit);

} // namespace exact_text
