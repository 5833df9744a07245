// One folder as an entry of a PATH value: added at its end, or taken out again.
#include "installer/path_entry.h"

#include <cwctype>
#include <vector>

namespace path_entry {
namespace {

// The result is a view into the caller's text, not a copy.
std::wstring_view Trimmed(std::wstring_view text)
{
    while (!text.empty() && text.front() == L' ')
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\\'))
        text.remove_suffix(1);
    return text;
}

struct Entry {
    std::size_t start;
    std::size_t size;
};

// Empty entries are kept, so offsets fit the untouched path: "A;;B" gives {0,1}, {2,0}, {3,1}. An
// empty path gives one empty entry, so the list is never empty.
std::vector<Entry> Entries(std::wstring_view path)
{
    std::vector<Entry> entries;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find(L';', start);
        entries.push_back({start, (end == std::wstring_view::npos ? path.size() : end) - start});
        if (end == std::wstring_view::npos)
            return entries;
        start = end + 1;
    }
}

} // namespace

bool NamesFolder(std::wstring_view entry, std::wstring_view folder)
{
    entry = Trimmed(entry);
    folder = Trimmed(folder);
    // An empty entry names no folder, even when the folder trims to nothing.
    if (entry.empty() || entry.size() != folder.size())
        return false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (std::towupper(static_cast<std::wint_t>(entry[i])) != std::towupper(static_cast<std::wint_t>(folder[i])))
            return false;
    }
    return true;
}

std::optional<std::wstring> WithFolder(std::wstring_view path, std::wstring_view folder)
{
    for (const Entry &entry : Entries(path)) {
        if (NamesFolder(path.substr(entry.start, entry.size), folder))
            return std::nullopt;
    }
    std::wstring result(path);
    // "A" and "A;" both become "A;B" when B is added.
    if (!result.empty() && result.back() != L';')
        result += L';';
    result += folder;
    return result;
}

std::optional<std::wstring> WithoutFolder(std::wstring_view path, std::wstring_view folder)
{
    const std::vector<Entry> entries = Entries(path);
    // Runs from the back to find the last match; the test precedes the decrement, so the unsigned
    // index ends at zero.
    for (std::size_t i = entries.size(); i-- > 0;) {
        const Entry &entry = entries[i];
        if (!NamesFolder(path.substr(entry.start, entry.size), folder))
            continue;
        std::wstring result(path);
        if (i > 0) {
            // Removing B from "A;B;C" erases two characters from offset 1, leaving "A;C".
            result.erase(entry.start - 1, entry.size + 1);
        } else if (entries.size() > 1) {
            result.erase(0, entry.size + 1);
        } else {
            // An empty string means changed, unlike nullopt.
            result.clear();
        }
        return result;
    }
    return std::nullopt;
}

} // namespace path_entry
