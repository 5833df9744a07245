// The clipboard and drag form of exact text: the exact code units in a format of our
// own, and text/plain for other programs.
#pragma once

#include "text_view/document/text_ref.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class QMimeData;

namespace exact_clipboard {

// The exact code units, UTF-16 little-endian.
inline const QString ExactMimeType = QStringLiteral("application/x-tevrin-text-utf16le");
// A copy of a text, made once and never changed: shared by every clipboard and drag that
// offers it, each form of it made when a program asks for that form.
class Snapshot
{
public:
    Snapshot() = default;
    // Throws std::bad_alloc when the copy does not fit in memory.
    explicit Snapshot(std::u16string_view text)
        : Snapshot(TextRef(text))
    {
    }
    explicit Snapshot(TextRef text);
    bool isNull() const { return m_units.isNull(); }
    std::size_t size() const { return static_cast<std::size_t>(m_units.size()) / 2; }
    // The units, UTF-16 little-endian: our own format, as it is offered.
    const QByteArray &units() const { return m_units; }

private:
    QByteArray m_units;
};

// Both forms of the snapshot's text. text/plain holds every unit, a lone surrogate (which
// UTF-8 cannot carry) as the replacement character.
QMimeData *toMime(const Snapshot &snapshot);
// The same of a text; throws std::bad_alloc when its copy does not fit in memory.
QMimeData *toMime(std::u16string_view text);

// The exact units, when the data holds some in our format (an odd number of bytes is
// not ours).
std::optional<std::u16string> exactFrom(const QMimeData *data);
// The exact units when the data holds them, else another program's text with its line
// breaks made CR LF when `normalizeOthers` is set. Nothing when it holds neither, or only
// empty data: a paste that failed (Qt gives up on a silent owner with nothing) or of an
// empty text is no edit.
std::optional<std::u16string> from(const QMimeData *data, bool normalizeOthers);

// What a paste brings, read a slice at a time, so that a long text goes in while the box
// stays live. The slices joined are what from() gives.
class Reader
{
public:
    // Nothing when from() would give nothing.
    // Another program's text is decoded from the raw bytes of text/plain;charset=utf-8 where
    // it is offered, so every character stays: a leading U+FEFF (which Qt's own conversion
    // takes for a byte order mark) and a NUL at the end (which Qt's X11 conversion takes for
    // a C string's terminator). Else from the bytes of text/plain, after Qt's conversion.
    static std::optional<Reader> Open(const QMimeData *data, bool normalizeOthers);
    // Raw bytes read from another program: our own units (UTF-16 little-endian) when
    // `exact`, else UTF-8.
    static std::optional<Reader> Open(QByteArray bytes, bool exact, bool normalizeOthers);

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

} // namespace exact_clipboard
