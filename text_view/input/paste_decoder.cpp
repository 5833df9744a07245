// Another program's bytes decoded as they come, each piece's last character held back for
// the next piece to complete.
#include "text_view/input/paste_decoder.h"

#include "text_view/input/clipboard.h"

#include <QChar>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <utility>

qsizetype PasteDecoder::heldBack(QByteArrayView bytes) const
{
    const qsizetype size = bytes.size();
    if (m_exact) {
        // An odd byte, the last unit, and a CR or a high surrogate before it.
        qsizetype at = (size & ~qsizetype{1}) - 2;
        if (at < 0)
            return 0;
        if (at >= 2) {
            const char16_t before = qFromLittleEndian<char16_t>(bytes.data() + at - 2);
            if (before == u'\r' || QChar::isHighSurrogate(before))
                at -= 2;
        }
        return at;
    }
    if (size == 0)
        return 0;
    // The last character's lead byte (a sequence is at most four bytes), and a CR before it.
    qsizetype at = size - 1;
    for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; ++back)
        --at;
    if (at > 0 && bytes[at - 1] == '\r')
        --at;
    return at;
}

void PasteDecoder::decode(QByteArrayView bytes, std::u16string &units) const
{
    if (bytes.isEmpty())
        return;
    // Grown with resize(), not resize_and_overwrite(): g++ 12's puts the new units past
    // where they belong once the string holds some.
    const std::size_t size = units.size();
    if (m_exact) {
        const qsizetype count = bytes.size() / 2;
        units.resize(size + static_cast<std::size_t>(count));
        qFromLittleEndian<char16_t>(bytes.data(), count, units.data() + size);
        return;
    }
    if (m_normalize) {
        // Line breaks made CR LF across the units already there would be made twice: these
        // alone, beside them, then joined.
        units += exact_clipboard::Reader::Open(QByteArray::fromRawData(bytes.data(), bytes.size()), false, true)
                     ->next(std::numeric_limits<std::size_t>::max());
        return;
    }
    // Every character, a U+FEFF at the start included; a byte that is no UTF-8 becomes the
    // replacement character, as the reader of a whole text makes it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    units.resize(size + static_cast<std::size_t>(decoder.requiredSpace(bytes.size())));
    auto *begin = reinterpret_cast<QChar *>(units.data());
    units.resize(static_cast<std::size_t>(decoder.appendToBuffer(begin + size, bytes) - begin));
}

std::u16string PasteDecoder::take(QByteArrayView bytes)
{
    std::u16string units;
    append(bytes, units);
    return units;
}

void PasteDecoder::append(QByteArrayView bytes, std::u16string &units)
{
    if (!m_held.isEmpty()) {
        // The held-back end is completed by the first few bytes, joined to it; what of
        // them the join holds back again (fewer than these few) starts the rest.
        constexpr qsizetype Joined = 16;
        QByteArray joined = std::exchange(m_held, QByteArray());
        const qsizetype front = std::min(bytes.size(), Joined);
        joined.append(bytes.first(front));
        const qsizetype held = heldBack(joined);
        decode(QByteArrayView(joined).first(held), units);
        if (front < Joined) {
            m_held = joined.sliced(held);
            return;
        }
        bytes = bytes.sliced(front - (joined.size() - held));
    }
    const qsizetype held = heldBack(bytes);
    decode(bytes.first(held), units);
    m_held = bytes.sliced(held).toByteArray();
}

std::optional<std::u16string> PasteDecoder::finish()
{
    const QByteArray held = std::exchange(m_held, QByteArray());
    if (m_exact && held.size() % 2 != 0)
        return std::nullopt;
    std::u16string units;
    decode(held, units);
    return units;
}
