// The clipboard and drag form of exact text: the exact code units in a format of our
// own, and text/plain for other programs.
#pragma once

#include <QByteArray>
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
QMimeData *toMime(std::u16string_view text);
// The same, marked as dragged out of `source`.
QMimeData *ToDragMime(std::u16string_view text, const QObject *source);

// The exact units, when the data holds some in our format (an odd number of bytes is
// not ours).
std::optional<std::u16string> exactFrom(const QMimeData *data);
// Another program's text, decoded here from the raw bytes of text/plain;charset=utf-8
// where it is offered, so every character stays: a leading U+FEFF (which Qt's own
// conversion takes for a byte order mark) and a NUL at the end (which Qt's X11 conversion
// takes for a C string's terminator). Else the bytes of text/plain, after Qt's conversion:
// on X11 an owner that offers only UTF8_STRING loses both there, before we see them.
// Nothing when the data holds no such text, or it is empty.
std::optional<std::u16string> OthersFrom(const QMimeData *data);
// The exact units when the data holds them, else another program's text with its line
// breaks made CR LF when `normalizeOthers` is set. Nothing when it holds neither, or only
// empty data: a paste that failed (Qt gives up on a silent owner with nothing) or of an
// empty text is no edit.
std::optional<std::u16string> From(const QMimeData *data, bool normalizeOthers);

// What a paste brings, read a slice at a time, so that a long text goes in while the box
// stays live. The slices joined are what From() gives.
class Reader
{
public:
    // Nothing when From() would give nothing.
    static std::optional<Reader> Open(const QMimeData *data, bool normalizeOthers);

    bool atEnd() const { return m_at >= m_bytes.size(); }
    // About this many more units are to come: at most so many, but for lone CRs and LFs
    // made CR LF.
    std::size_t unitsLeft() const;
    // The next units, from about `bytes` more of the data (at least one character's). A
    // slice ends between characters, and never inside a CR LF or a surrogate pair.
    std::u16string next(std::size_t bytes);

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
    bool m_exact = false; // UTF-16 little-endian units of our own format; else UTF-8
    bool m_normalize = false;
};

// The view of this process that a drag's data came out of, or null.
const QObject *DragSource(const QMimeData *data);

} // namespace exact_clipboard
