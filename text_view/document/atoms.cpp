// The lengths of the atoms either side of a place.
#include "text_view/document/atoms.h"

namespace exact_text {
namespace {

bool IsHighSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xD800;
}
bool IsLowSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xDC00;
}

} // namespace

std::size_t atomLengthBefore(TextRef text, std::size_t i)
{
    if (i == 0)
        return 0;
    if (i >= 2 && (isLineBreakAt(text, i - 2) || (IsHighSurrogate(text[i - 2]) && IsLowSurrogate(text[i - 1]))))
        return 2;
    return 1;
}

std::size_t atomLengthAfter(TextRef text, std::size_t i)
{
    if (i >= text.size())
        return 0;
    if (isLineBreakAt(text, i) || (i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1])))
        return 2;
    return 1;
}

} // namespace exact_text
