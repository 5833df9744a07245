// The items of a text that screen readers read by: a unit, a word or a sentence found
// in a bounded stretch around an offset, and a paragraph.
#pragma once

#include <QTextBoundaryFinder>

#include <cstddef>
#include <string_view>

namespace text_items {

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(Span, Span) = default;
};

// The start of the unit (a CR LF, a surrogate pair, or one code unit) that holds i.
std::size_t UnitStart(std::u16string_view text, std::size_t i);

// The word or sentence that holds `at` (a unit start before the end of the text). Found
// in a stretch around it that grows until it holds the item, so that a 10 MiB paragraph
// costs what a short one does; an item longer than the longest stretch is read in pieces.
Span GrowingItem(std::u16string_view text, QTextBoundaryFinder::BoundaryType type, std::size_t at);

// The text between two line breaks (CR LF) that holds `at`, with the one that ends it.
// A lone CR or LF is a mark in this view, not a break.
Span Paragraph(std::u16string_view text, std::size_t at);

} // namespace text_items
