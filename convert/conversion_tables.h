// The forms of every code unit that the filter converts by: built once from the cipher
// library's own conversion, in each direction and encoding, and shared by every converter.
#pragma once

#include "convert/stream_converter.h"

#include "cipher/shift_cipher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The forms of every code unit in one direction and encoding: built once, at the first
// converter that needs them, and shared by all (they are only read).
struct Tables {
    // UTF-8: the form of each code unit, and whether the code page holds it; the forms
    // again, without those of the units that make a report (length 0 for them).
    std::vector<Utf8Form> forms;
    std::vector<bool> held;
    std::vector<Utf8Form> plainForms;
    // Code page: the converted code of each code, and whether it has one.
    std::array<std::uint8_t, 256> byteMap{};
    std::array<bool, 256> byteHasForm{};
    LinearRange linear;
    // UTF-8: the continuation bytes after the leads C2 and C3 (the letters and signs of
    // Latin-1) that convert by the delta alone while the lead stays.
    std::array<LinearRange, 2> latin{};

    Tables(cipher::Direction direction, Encoding encoding);
};

// The tables of one direction and encoding, built at the first call.
const Tables &TablesFor(cipher::Direction direction, Encoding encoding);

} // namespace convert
