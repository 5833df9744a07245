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

// A file name as GNU tools print it in messages: as it is when it holds only letters,
// digits and the signs that a shell leaves alone; else in single quotes, with control
// characters and bytes that are not UTF-8 written out as $'\n' or $'\033' between them.
std::string QuoteName(std::string_view name);

// The lines (without the program's name) that report an input's problems, errors first.
// Without strict, characters outside the code page give a warning.
std::vector<std::string> ReportLines(const InputReport &report, std::string_view inputName, cipher::Direction direction,
                                     Encoding encoding, bool strict);

} // namespace convert
