// Clipboard and drag data of the exact text view.
#include "text_view/input/clipboard.h"

#include "text_view/document/line_breaks.h"

#include <QChar>
#include <QCoreApplication>
#include <QMimeData>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace exact_clipboard {
namespace {

const QString Utf8PlainType = QStringLiteral("text/plain;charset=utf-8");
const QString PlainType = QStringLiteral("text/plain");

// Decoded straight into the string the document takes over, with `room` units to spare
// after the text: a 10 MiB paste is this one copy beside the clipboard's bytes. The
// buffer has room for one unit a byte, the most UTF-8 can give.
std::u16string DecodeUtf8(QByteArrayView bytes, std::size_t room)
{
    // Every character, a U+FEFF at the start included; a byte that is no UTF-8 becomes
    // the replacement character.
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    std::u16string text;
    text.resize_and_overwrite(static_cast<std::size_t>(decode.requiredSpace(bytes.size())) + room,
                              [&](char16_t *out, std::size_t) {
                                  auto *begin = reinterpret_cast<QChar *>(out);
                                  return static_cast<std::size_t>(decode.appendToBuffer(begin, bytes) - begin);
                              });
    return text;
}

// The offered format that names UTF-8 plain text, however its owner spells its case.
QString Utf8PlainFormat(const QMimeData &data)
{
    const QStringList formats = data.formats();
    for (const QString &format : formats) {
        if (format.compare(Utf8PlainType, Qt::CaseInsensitive) == 0)
            return format;
    }
    return {};
}

// The raw bytes of another program's text: of text/plain;charset=utf-8 where it is offered.
QByteArray OthersBytes(const QMimeData &data)
{
    if (const QString format = Utf8PlainFormat(data); !format.isEmpty())
        return data.data(format);
    // Through Qt's conversion: X11's UTF8_STRING reaches us only so, its leading U+FEFF
    // and a NUL at its end already taken away.
    if (data.hasFormat(PlainType))
        return data.data(PlainType);
    return {};
}

// UTF-8 bytes as units, their line breaks made CR LF when `normalize` is set.
std::u16string DecodeOthers(QByteArrayView bytes, bool normalize)
{
    // The room each lone CR or LF needs to become CR LF in the decoded string itself.
    const std::size_t room =
        normalize ? exact_text::lineBreakGrowth(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())))
                  : 0;
    std::u16string text = DecodeUtf8(bytes, room);
    if (room > 0)
        exact_text::normalizeLineBreaks(text, room);
    // Text of fewer units than bytes (CJK is three bytes a unit) leaves much of the buffer
    // unused: a copy of the right size is the smaller one to keep.
    if (text.capacity() - text.size() > text.size() / 4 + 4096)
        text.shrink_to_fit();
    return text;
}

std::u16string DecodeExact(QByteArrayView bytes)
{
    std::u16string text(static_cast<std::size_t>(bytes.size()) / 2, u'\0');
    qFromLittleEndian<char16_t>(bytes.data(), static_cast<qsizetype>(text.size()), text.data());
    return text;
}

bool HoldsExact(const QMimeData &data)
{
    return data.hasFormat(ExactMimeType);
}

// Every unit as text for other programs: a lone surrogate, which UTF-8 cannot carry, as the
// replacement character. A text without one is the snapshot's own units, not a copy.
QString PlainEquivalent(const QByteArray &units)
{
    const auto *begin = reinterpret_cast<const QChar *>(units.constData());
    const qsizetype size = units.size() / 2;
    // Not fromUtf16: it would take a leading U+FEFF for a byte order mark and drop it.
    QString plain = QString::fromRawData(begin, size);
    for (qsizetype i = 0; i < size; ++i) {
        if (begin[i].isHighSurrogate() && i + 1 < size && begin[i + 1].isLowSurrogate()) {
            ++i;
        } else if (begin[i].isSurrogate()) {
            plain[i] = QChar::ReplacementCharacter; // the first such change makes a copy of its own
        }
    }
    return plain;
}

// The data of a copy or a drag: the snapshot's forms, each made when asked for.
class SnapshotMime : public QMimeData
{
public:
    explicit SnapshotMime(Snapshot snapshot)
        : m_snapshot(std::move(snapshot))
    {
    }

    QStringList formats() const override { return {ExactMimeType, PlainType, Utf8PlainType}; }
    bool hasFormat(const QString &format) const override
    {
        return format == ExactMimeType || format == PlainType || format == Utf8PlainType;
    }

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        // The serving of a large copy makes its form for the one request; memory that runs
        // out there gives the asking program nothing, not the end of this one.
        try {
            if (format == ExactMimeType)
                return m_snapshot.units();
            // Asked as a string, the text itself: Qt's decoding of bytes drops a leading U+FEFF.
            if ((format == PlainType || format == Utf8PlainType) && type.id() == QMetaType::QString)
                return PlainEquivalent(m_snapshot.units());
            if (format == PlainType || format == Utf8PlainType)
                return PlainEquivalent(m_snapshot.units()).toUtf8();
        } catch (const std::bad_alloc &) {
        }
        return {};
    }

private:
    const Snapshot m_snapshot;
};

} // namespace

Snapshot::Snapshot(TextRef text)
    : m_units(static_cast<qsizetype>(text.size() * 2), Qt::Uninitialized)
{
    if (m_units.isNull() && text.size() > 0)
        throw std::bad_alloc();
    char *out = m_units.data();
    text.forEachPiece(0, text.size(), [&](std::u16string_view piece) {
        qToLittleEndian<char16_t>(piece.data(), static_cast<qsizetype>(piece.size()), out);
        out += piece.size() * 2;
    });
}

QMimeData *toMime(const Snapshot &snapshot)
{
    return new SnapshotMime(snapshot);
}

QMimeData *toMime(std::u16string_view text)
{
    return toMime(Snapshot(text));
}

std::optional<std::u16string> exactFrom(const QMimeData *data)
{
    if (!data || !HoldsExact(*data))
        return std::nullopt;
    const QByteArray bytes = data->data(ExactMimeType);
    if (bytes.isEmpty() || bytes.size() % 2 != 0)
        return std::nullopt;
    return DecodeExact(bytes);
}

std::optional<std::u16string> from(const QMimeData *data, bool normalizeOthers)
{
    std::optional<Reader> reader = Reader::Open(data, normalizeOthers);
    if (!reader)
        return std::nullopt;
    return reader->next(std::numeric_limits<std::size_t>::max());
}

std::optional<Reader> Reader::Open(const QMimeData *data, bool normalizeOthers)
{
    if (!data)
        return std::nullopt;
    Reader reader;
    if (HoldsExact(*data)) {
        reader.m_bytes = data->data(ExactMimeType);
        reader.m_exact = !reader.m_bytes.isEmpty() && reader.m_bytes.size() % 2 == 0;
    }
    if (!reader.m_exact) {
        reader.m_bytes = OthersBytes(*data);
        reader.m_normalize = normalizeOthers;
    }
    if (reader.m_bytes.isEmpty())
        return std::nullopt;
    return reader;
}

std::optional<Reader> Reader::Open(QByteArray bytes, bool exact, bool normalizeOthers)
{
    Reader reader;
    reader.m_exact = exact && bytes.size() % 2 == 0;
    if (exact && !reader.m_exact)
        return std::nullopt;
    reader.m_bytes = std::move(bytes);
    reader.m_normalize = !exact && normalizeOthers;
    if (reader.m_bytes.isEmpty())
        return std::nullopt;
    return reader;
}

std::size_t Reader::unitsLeft() const
{
    const auto left = static_cast<std::size_t>(m_bytes.size() - m_at);
    // UTF-8 gives at most a unit a byte; a lone CR or LF made CR LF gives one more.
    return m_exact ? left / 2 : left;
}

std::u16string Reader::next(std::size_t bytes)
{
    const qsizetype size = m_bytes.size();
    const char *data = m_bytes.constData();
    const qsizetype wanted =
        static_cast<qsizetype>(std::min<std::size_t>(bytes, static_cast<std::size_t>(size - m_at)));
    qsizetype end = m_at + std::max<qsizetype>(wanted, m_exact ? 2 : 1);
    if (m_exact) {
        end -= (end - m_at) % 2;
        // Not between a CR and its LF, nor inside a surrogate pair: back one unit, or on one
        // when the slice is that unit alone.
        if (end < size) {
            const char16_t last = qFromLittleEndian<char16_t>(data + end - 2);
            const char16_t after = qFromLittleEndian<char16_t>(data + end);
            if ((last == u'\r' && after == u'\n') || (QChar::isHighSurrogate(last) && QChar::isLowSurrogate(after)))
                end += end - m_at > 2 ? -2 : 2;
        }
    } else if (end < size) {
        // Not inside a character (before one of its continuation bytes), nor between a CR
        // and its LF.
        for (int back = 0; back < 3 && end - m_at > 1 && (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80; ++back)
            --end;
        while (end < size && (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80)
            ++end; // a slice of one character's lead byte takes the whole character
        if (end < size && data[end - 1] == '\r' && data[end] == '\n')
            end += end - m_at > 1 ? -1 : 1;
    }
    const QByteArrayView slice(data + m_at, end - m_at);
    std::u16string units = m_exact ? DecodeExact(slice) : DecodeOthers(slice, m_normalize);
    m_at = end;
    if (m_at >= size) {
        m_bytes = QByteArray(); // our share of the clipboard's bytes goes once they are read
        m_at = 0;
    }
    return units;
}

} // namespace exact_clipboard
