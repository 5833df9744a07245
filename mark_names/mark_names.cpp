// The names of the marks.
#include "mark_names/mark_names.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace mark_names {
namespace {

// Sorted by unit.
constexpr Name Names[] = {
    {0x00, "NUL", "null"},
    {0x01, "SOH", "start of heading"},
    {0x02, "STX", "start of text"},
    {0x03, "ETX", "end of text"},
    {0x04, "EOT", "end of transmission"},
    {0x05, "ENQ", "enquiry"},
    {0x06, "ACK", "acknowledge"},
    {0x07, "BEL", "bell"},
    {0x08, "BS", "backspace"},
    {0x09, "HT", "tab"},
    {0x0A, "LF", "line feed"},
    {0x0B, "VT", "vertical tab"},
    {0x0C, "FF", "form feed"},
    {0x0D, "CR", "carriage return"},
    {0x0E, "SO", "shift out"},
    {0x0F, "SI", "shift in"},
    {0x10, "DLE", "data link escape"},
    {0x11, "DC1", "device control one"},
    {0x12, "DC2", "device control two"},
    {0x13, "DC3", "device control three"},
    {0x14, "DC4", "device control four"},
    {0x15, "NAK", "negative acknowledge"},
    {0x16, "SYN", "synchronous idle"},
    {0x17, "ETB", "end of transmission block"},
    {0x18, "CAN", "cancel"},
    {0x19, "EM", "end of medium"},
    {0x1A, "SUB", "substitute"},
    {0x1B, "ESC", "escape"},
    {0x1C, "FS", "file separator"},
    {0x1D, "GS", "group separator"},
    {0x1E, "RS", "record separator"},
    {0x1F, "US", "unit separator"},
    {0x7F, "DEL", "delete"},
    {0x80, "PAD", "padding character"},
    {0x81, "HOP", "high octet preset"},
    {0x82, "BPH", "break permitted here"},
    {0x83, "NBH", "no break here"},
    {0x84, "IND", "index"},
    {0x85, "NEL", "next line"},
    {0x86, "SSA", "start of selected area"},
    {0x87, "ESA", "end of selected area"},
    {0x88, "HTS", "character tabulation set"},
    {0x89, "HTJ", "character tabulation with justification"},
    {0x8A, "VTS", "line tabulation set"},
    {0x8B, "PLD", "partial line forward"},
    {0x8C, "PLU", "partial line backward"},
    {0x8D, "RI", "reverse line feed"},
    {0x8E, "SS2", "single shift two"},
    {0x8F, "SS3", "single shift three"},
    {0x90, "DCS", "device control string"},
    {0x91, "PU1", "private use one"},
    {0x92, "PU2", "private use two"},
    {0x93, "STS", "set transmit state"},
    {0x94, "CCH", "cancel character"},
    {0x95, "MW", "message waiting"},
    {0x96, "SPA", "start of guarded area"},
    {0x97, "EPA", "end of guarded area"},
    {0x98, "SOS", "start of string"},
    {0x99, "SGC", "single graphic character introducer"},
    {0x9A, "SCI", "single character introducer"},
    {0x9B, "CSI", "control sequence introducer"},
    {0x9C, "ST", "string terminator"},
    {0x9D, "OSC", "operating system command"},
    {0x9E, "PM", "privacy message"},
    {0x9F, "APC", "application program command"},
    {0x00AD, "SHY", "soft hyphen"},
    {0x034F, "CGJ", "combining grapheme joiner"},
    {0x061C, "ALM", "Arabic letter mark"},
    {0x180E, "MVS", "Mongolian vowel separator"},
    {0x200B, "ZWSP", "zero width space"},
    {0x200C, "ZWNJ", "zero width non-joiner"},
    {0x200D, "ZWJ", "zero width joiner"},
    {0x200E, "LRM", "left-to-right mark"},
    {0x200F, "RLM", "right-to-left mark"},
    {0x2028, "LS", "line separator"},
    {0x2029, "PS", "paragraph separator"},
    {0x202A, "LRE", "left-to-right embedding"},
    {0x202B, "RLE", "right-to-left embedding"},
    {0x202C, "PDF", "pop directional formatting"},
    {0x202D, "LRO", "left-to-right override"},
    {0x202E, "RLO", "right-to-left override"},
    {0x2060, "WJ", "word joiner"},
    {0x2061, "FA", "function application"},
    {0x2062, "IT", "invisible times"},
    {0x2063, "IS", "invisible separator"},
    {0x2064, "IP", "invisible plus"},
    {0x2066, "LRI", "left-to-right isolate"},
    {0x2067, "RLI", "right-to-left isolate"},
    {0x2068, "FSI", "first strong isolate"},
    {0x2069, "PDI", "pop directional isolate"},
    {0xFDD0, "FD0", "noncharacter FDD0"},
    {0xFDD1, "FD1", "noncharacter FDD1"},
    {0xFEFF, "BOM", "zero width no-break space"},
    {0xFFF9, "IAA", "interlinear annotation anchor"},
    {0xFFFA, "IAS", "interlinear annotation separator"},
    {0xFFFB, "IAT", "interlinear annotation terminator"},
    {0xFFFC, "OBJ", "object replacement character"},
};

} // namespace

// Binary search over Names, which works because the table's units rise without repeats. A new row
// has to go in at its sorted place: out of order, it could hide itself or its neighbours from the
// search. The pointer refers into the constant table, so it stays valid for the whole run and the
// caller frees nothing.
const Name *find(char16_t unit)
{
    // Gives the first row whose unit is not below the one asked for, which need not be a match:
    // 0x20 has no row and lands on 0x7F.
    const auto it = std::lower_bound(std::begin(Names), std::end(Names), unit,
                                     [](const Name &name, char16_t u) { return name.unit < u; });
    // The end test comes first because a unit above the last row, such as 0xFFFF, yields the end
    // iterator, which must not be read. The second test turns a mere neighbour into nullptr, as
    // for 0x20 landing on 0x7F.
    return it != std::end(Names) && it->unit == unit ? it : nullptr;
}

// Two tables work together here: the ranges behind isMark() decide whether a unit gets a label at
// all, and Names decides which. A row added to Names for a unit outside those ranges would be
// found by find() but still get an empty label.
std::string label(char16_t unit)
{
    // Without this gate the hex fallback below would label ordinary characters too, "41" for the
    // letter A.
    if (!isMark(unit))
        return {};
    // 0x000D has a row and gives "CR"; 0x206A is a mark without one, so it falls through and gives
    // "206A".
    if (const Name *name = find(unit))
        return name->label;
    // A 16-bit unit needs at most four hex digits and the terminating null, five characters in
    // all.
    char code[8];
    // The cast gives %X the unsigned int it expects. There is no padding, so leading zeros drop
    // out.
    std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(unit));
    return code;
}

} // namespace mark_names
