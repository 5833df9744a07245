// Another program's text, decoded piece by piece as its bytes come.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <string>

// Another program's text decoded as its bytes come, in pieces cut anywhere: the units of the
// pieces joined are what exact_clipboard::Reader gives of the whole. Each piece's last
// character (with a CR or a high surrogate right before it) waits for the next, which may
// complete it: a UTF-8 sequence or a UTF-16 unit split between pieces, a surrogate pair, a CR
// LF made one line break.
class PasteDecoder
{
public:
    // `exact`: our own units, UTF-16 little-endian; else UTF-8, its line breaks made CR LF
    // when `normalize` is set.
    PasteDecoder(bool exact, bool normalize)
        : m_exact(exact)
        , m_normalize(normalize)
    {
    }
    // The units of what came before and `bytes`, but for the characters held back.
    std::u16string take(QByteArrayView bytes);
    // The same, appended to `units`: a buffer used again and again keeps its room, and the
    // bytes are decoded where they lie, not copied first.
    void append(QByteArrayView bytes, std::u16string &units);
    // The units held back, at the end of the text; nothing when the text is no text of its
    // kind (an odd number of bytes of our own format).
    std::optional<std::u16string> finish();

private:
    // Where the bytes' held-back end begins.
    qsizetype heldBack(QByteArrayView bytes) const;
    void decode(QByteArrayView bytes, std::u16string &units) const;

    bool m_exact;
    bool m_normalize;
    QByteArray m_held;
};
