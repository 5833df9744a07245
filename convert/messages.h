// What the filter says on standard error about an input: the window's report line, with
// the place of a character given as character, line and column.
#pragma once

#include "convert/stream_converter.h"

#include <string>
#include <string_view>
#include <vector>

namespace convert {

// "NUL (U+0000)" for a character that shows as nothing, "U+00A0" for a space, and the
// character itself in quotes with its code ("“þ” (U+00FE)") for the rest; a combining
// mark on a dotted circle.
std::string NameOf(char32_t character);

// The lines (without the program's name) that report an input's problems, errors first.
// Without strict, characters outside the code page give a warning.
std::vector<std::string> ReportLines(const InputReport &report, std::string_view inputName, cipher::Direction direction,
                                     Encoding encoding, bool strict);

} // namespace convert
