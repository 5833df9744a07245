// The clipboard and drag form of exact text: the exact code units in a format of our
// own, and text/plain for other programs.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QMimeData;
class QObject;

namespace exact_clipboard {

// The exact code units, UTF-16 little-endian.
inline const QString ExactMimeType = QStringLiteral("application/x-tevrin-text-utf16le");
// On a drag only: which view of this process the text comes from.
inline const QString DragSourceMimeType = QStringLiteral("application/x-tevrin-drag-source");

// Both forms of `text`. text/plain holds every unit, a lone surrogate (which UTF-8
// cannot carry) as the replacement character.
QMimeData *ToMime(std::u16string_view text);
// The same, marked as dragged out of `source`.
QMimeData *ToDragMime(std::u16string_view text, const QObject *source);

// The exact units, when the data holds them in our format (an odd number of bytes is
// not ours).
std::optional<std::u16string> ExactFrom(const QMimeData *data);
// The exact units when the data holds them, else its text/plain with its line breaks
// made CR LF when `normalizeOthers` is set; nothing when it holds neither.
std::optional<std::u16string> From(const QMimeData *data, bool normalizeOthers);

// The view of this process that a drag's data came out of, or null.
const QObject *DragSource(const QMimeData *data);

} // namespace exact_clipboard
