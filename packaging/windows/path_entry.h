// One folder as an entry of a PATH value: added at its end, or taken out again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace path_entry {

// Whether an entry of a PATH value names the folder, as Windows' search for programs reads
// it: without regard to case, to a trailing backslash or to spaces around it.
bool NamesFolder(std::wstring_view entry, std::wstring_view folder);

// The value with the folder as its last entry, or nothing when an entry names it already.
// The entries already there stay exactly as they are, empty ones and their separators too.
std::optional<std::wstring> WithFolder(std::wstring_view path, std::wstring_view folder);

// The value without its last entry that names the folder and the separator before it (after
// it, for the first entry), or nothing when no entry names it. Everything else stays as it is.
std::optional<std::wstring> WithoutFolder(std::wstring_view path, std::wstring_view folder);

} // namespace path_entry
