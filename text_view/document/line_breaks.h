// Line breaks made one kind, "\r\n", as the exact text keeps them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace exact_text {

// How many units making every line break "\r\n" adds: one for each lone "\r" or "\n".
// The text is UTF-16 units, or UTF-8 bytes (whose line breaks are the same bytes).
template <typename Char> std::size_t lineBreakGrowth(std::basic_string_view<Char> text)
{
    // Eight bytes at a time are passed over while none of them can be part of a line break:
    // no unit in them is below 0x0E (a lane borrowing from the next only sends a word to the
    // slow path, never past it).
    constexpr std::size_t PerWord = sizeof(std::uint64_t) / sizeof(Char);
    constexpr std::uint64_t Ones = sizeof(Char) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
    constexpr std::uint64_t Highs = Ones * (sizeof(Char) == 1 ? 0x80u : 0x8000u);
    std::size_t growth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + PerWord <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (((word - Ones * 0x0E) & ~word & Highs) == 0) {
                i += PerWord;
                continue;
            }
        }
        for (const std::size_t stop = std::min(text.size(), i + PerWord); i < stop; ++i) {
            if (text[i] == Char('\r') && (i + 1 == text.size() || text[i + 1] != Char('\n')))
                ++growth;
            else if (text[i] == Char('\n') && (i == 0 || text[i - 1] != Char('\r')))
                ++growth;
        }
    }
    return growth;
}

// "\r\n", "\n" and "\r" all become "\r\n", in place: a text that grows is rewritten from
// its end, so no second copy of it is made when it has the room.
void normalizeLineBreaks(std::u16string &text);
// The same, when lineBreakGrowth(text) is known.
void normalizeLineBreaks(std::u16string &text, std::size_t growth);

} // namespace exact_text
