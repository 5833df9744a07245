// Reading a box's text, and converting what is read, without copying the text.
#pragma once

#include "cipher/shift_cipher.h"
#include "text_view/document/text_ref.h"
#include "text_view/view/exact_text_view.h"

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace box_text {

// Every read of a box's text goes through these two.
inline std::size_t unitCount(const ExactTextView &box)
{
    return box.text().size();
}

inline TextRef units(const ExactTextView &box, std::size_t begin, std::size_t end)
{
    return box.text().sub(begin, end - begin);
}

// A conversion of so many units into `box` that would not fit its memory budget fails
// before it starts, as one that finds no memory does.
inline void checkRoom(const ExactTextView &box, std::size_t units)
{
    if (units > box.memoryBudget() / sizeof(char16_t))
        throw std::bad_alloc();
}

// The text's pieces converted one after the other, into one string: no copy of the text.
cipher::ConversionResult convertText(cipher::Direction direction, TextRef text);
// The same appended to `out`, as cipher::AppendConverted() appends it.
std::optional<cipher::ConversionError> appendConverted(cipher::Direction direction, TextRef text, std::u16string &out);
// The 1-based positions of the units without a converted form, across both pieces.
std::vector<std::size_t> unconvertiblePositions(TextRef text, cipher::Direction direction);

} // namespace box_text
