// Which code units show as named marks, and their names: the one table that the window's
// text view and the command-line filter both name characters by.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mark_names {

// A unit's short name, drawn in its mark ("NUL", "CR", "SHY", "RLO"), and what a screen
// reader says for it ("carriage return").
struct Name {
    char16_t unit;
    const char *label;
    const char *spoken;
};

namespace detail {

struct Range {
    char16_t first;
    char16_t last;
};

// The controls (Cc), the format characters (Cf) and the line and paragraph separators
// (Zl, Zp) of the Basic Multilingual Plane, as the Qt 6 of Debian 12 has them (a test holds
// them against it);
// the combining grapheme joiner, a mark (Mn) as invisible as a Cf; and U+FDD0, U+FDD1 and
// U+FFFC, which text engines use as markers of their own.
inline constexpr Range Marks[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFDD0, 0xFDD1}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFC},
};

// One bit per unit, made by the compiler.
inline constexpr std::array<std::uint64_t, 0x10000 / 64> MarkBits = [] {
    std::array<std::uint64_t, 0x10000 / 64> bits{};
    for (const Range &range : Marks) {
        for (unsigned unit = range.first; unit <= range.last; ++unit)
            bits[unit / 64] |= std::uint64_t{1} << (unit % 64);
    }
    return bits;
}();

} // namespace detail

// True for a unit that shows as a mark.
constexpr bool isMark(char16_t unit)
{
    return (detail::MarkBits[unit / 64u] >> (unit % 64u) & 1u) != 0;
}

// The name of a mark that has a common abbreviation; nullptr for the other format
// characters (and for units that are no mark).
const Name *find(char16_t unit);

// The mark's label: its abbreviation, or its code in hex ("600" for U+0600) for a format
// character without one. Empty for a unit that is no mark.
std::string label(char16_t unit);

} // namespace mark_names
