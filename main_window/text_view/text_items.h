// The items of a text that screen readers read by: a unit, a word or a sentence found
// in a bounded stretch around an offset.
#pragma once

#include "main_window/text_view/exact_text.h"

#include <QTextBoundaryFinder>

#include <cstddef>
#include <string_view>

namespace text_items {

using Span = exact_text::Span;

// The start of the unit (a CR LF, a surrogate pair, or one code unit) that holds i.
std::size_t UnitStart(TextRef text, std::size_t i);

// The word or sentence that holds `at` (a unit start before the end of the text). Found
// in a stretch around it that grows until it holds the item, so that a 10 MiB paragraph
// costs what a short one does; an item longer than the longest stretch is read in pieces.
Span growingItem(TextRef text, QTextBoundaryFinder::BoundaryType type, std::size_t at);

} // namespace text_items
