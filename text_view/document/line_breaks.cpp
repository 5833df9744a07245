// Lone CRs and LFs made CR LFs, in place.
#include "text_view/document/line_breaks.h"

namespace exact_text {

void normalizeLineBreaks(std::u16string &text)
{
    normalizeLineBreaks(text, lineBreakGrowth(std::u16string_view(text)));
}

void normalizeLineBreaks(std::u16string &text, std::size_t growth)
{
    if (growth == 0)
        return;
    std::size_t in = text.size();
    std::size_t out = in + growth;
    text.resize(out);
    // Writing from the end never overtakes the reading: the output of the units before
    // `in` ends at or after `in`.
    while (in > 0) {
        const char16_t unit = text[--in];
        if (unit == u'\n' || unit == u'\r') {
            // A CR met here is a lone one: a CR LF's CR is taken with its LF.
            if (unit == u'\n' && in > 0 && text[in - 1] == u'\r')
                --in;
            text[--out] = u'\n';
            text[--out] = u'\r';
        } else {
            text[--out] = unit;
        }
    }
}

} // namespace exact_text
