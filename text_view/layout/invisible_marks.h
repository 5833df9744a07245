// Which code units the exact text view shows as named marks, and their names.
#pragma once

#include <QString>

namespace marks {

// Shaped in a mark's place: one em wide in the box's font, so a mark has room for its
// name and long lines of marks wrap like words.
inline constexpr char16_t StandIn = u'\u2014';

// True for a unit that shows as a mark: the controls (Cc), the format characters (Cf:
// soft hyphen, zero-width and bidirectional controls, byte order mark...), the line and
// paragraph separators (Zl, Zp), and three characters that text engines treat as their
// own markers (U+FDD0, U+FDD1, U+FFFC).
bool isMark(char16_t unit);

// The short name drawn in the mark ("NUL", "CR", "SHY", "RLO"); the code in hex for a
// format character without a common abbreviation. Empty for a unit that is no mark.
QString label(char16_t unit);

// What a screen reader says for the mark ("carriage return"). Empty for no mark.
QString spokenName(char16_t unit);

// "CR (U+000D)": the tooltip of a mark.
QString tooltip(char16_t unit);

} // namespace marks
