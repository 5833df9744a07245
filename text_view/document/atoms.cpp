// The lengths of the atoms either side of a place.
#include "text_view/document/atoms.h"

#include <QChar>

namespace exact_text {

// Measures how many code units a step back or forward from i covers, with 0 at the text's start or
// end.
std::size_t atomLengthBefore(const TextRef &text, std::size_t i)
{
    if (i == 0)
        return 0;
    // With i at least 2, i - 2 cannot wrap below zero.
    if (i >= 2
        && (isLineBreakAt(text, i - 2) || (QChar::isHighSurrogate(text[i - 2]) && QChar::isLowSurrogate(text[i - 1]))))
        return 2;
    return 1;
}

std::size_t atomLengthAfter(const TextRef &text, std::size_t i)
{
    if (i >= text.size())
        return 0;
    if (isLineBreakAt(text, i)
        || (i + 1 < text.size() && QChar::isHighSurrogate(text[i]) && QChar::isLowSurrogate(text[i + 1])))
        return 2;
    return 1;
}

} // namespace exact_text
