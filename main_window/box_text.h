// Reading a box's text, and converting what is read, without copying the text.
#pragma once

#include "cipher/shift_cipher.h"
#include "main_window/text_view/exact_text_view.h"
#include "main_window/text_view/text_ref.h"

#include <cstddef>
#include <vector>

namespace box_text {

// Every read of a box's text goes through these two.
inline std::size_t Size(const ExactTextView &box)
{
    return box.text().size();
}

inline TextRef Units(const ExactTextView &box, std::size_t begin, std::size_t end)
{
    return box.text().sub(begin, end - begin);
}

// The text's pieces converted one after the other, into one string: no copy of the text.
cipher::ConversionResult convertText(cipher::Direction direction, TextRef text);
// The 1-based positions of the units without a converted form, across both pieces.
std::vector<std::size_t> UnconvertiblePositions(TextRef text, cipher::Direction direction);

} // namespace box_text
