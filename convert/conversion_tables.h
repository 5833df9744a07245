// The forms of every code unit that the filter converts by, made by the compiler from the
// cipher library's conversion of every code (conversion_tables_data.inc, which make_tables
// writes): the program does no table work when it starts.
#pragma once

#include "convert/stream_converter.h"

#include "cipher/shift_cipher.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace convert {

constexpr std::size_t kUnits = 0x10000;

// A code unit's converted form in UTF-8; length 0 when it has none.
struct Utf8Form {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 3> bytes{};
};

// The bytes [low, high] that convert to themselves plus delta, as one byte each.
struct LinearRange {
    int low = 0;
    int high = -1;
    int delta = 0;
};

// The code of each unit, 256 units to a block: the blocks that hold a character of the code
// page, and an index from each unit's high byte to its block (0, all -1, for the rest).
struct CodeIndex {
    std::array<std::uint8_t, 256> blockOf{};
    std::array<std::array<short, 256>, 8> blocks{};
};

extern const CodeIndex kCodeIndex;

// The code page's code of a unit, or -1 for a unit it does not hold.
inline int CodeOf(char16_t unit)
{
    return kCodeIndex.blocks[kCodeIndex.blockOf[unit >> 8]][unit & 0xFF];
}

// The tables of one direction and encoding.
struct Tables {
    // UTF-8: the form of the converted character of each code, and the form of every unit
    // outside the code page (they all convert as the code of "?").
    std::array<Utf8Form, 256> codeForms{};
    Utf8Form foreignForm;
    // Code page: the converted code of each code, and whether it has one.
    std::array<std::uint8_t, 256> byteMap{};
    std::array<bool, 256> byteHasForm{};
    LinearRange linear;
    // UTF-8: the continuation bytes after the leads C2 and C3 (the letters and signs of
    // Latin-1) that convert by the delta alone while the lead stays.
    std::array<LinearRange, 2> latin{};

    // The form of a unit that the code page holds and that has a converted form, else none
    // (length 0): the characters that convert without a report.
    const Utf8Form &plainForm(char16_t unit) const
    {
        static constexpr Utf8Form none;
        const int code = CodeOf(unit);
        return code < 0 ? none : codeForms[static_cast<std::size_t>(code)];
    }
};

const Tables &TablesFor(cipher::Direction direction, Encoding encoding);

} // namespace convert
