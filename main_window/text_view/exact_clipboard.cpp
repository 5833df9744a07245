// Clipboard and drag data of the exact text view.
#include "main_window/text_view/exact_clipboard.h"

#include "main_window/text_view/exact_text.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QStringDecoder>
#include <QtEndian>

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

// Another program's text, its line breaks made CR LF when `normalize` is set.
std::optional<std::u16string> Others(const QMimeData *data, bool normalize)
{
    if (!data)
        return std::nullopt;
    QByteArray bytes;
    if (const QString format = Utf8PlainFormat(*data); !format.isEmpty()) {
        bytes = data->data(format);
    } else if (data->hasFormat(PlainType)) {
        // Through Qt's conversion: X11's UTF8_STRING reaches us only so, its leading
        // U+FEFF and a NUL at its end already taken away.
        bytes = data->data(PlainType);
    }
    if (bytes.isEmpty())
        return std::nullopt;
    // The room each lone CR or LF needs to become CR LF in the decoded string itself.
    const std::size_t room =
        normalize
            ? exact_text::LineBreakGrowth(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
            : 0;
    std::u16string text = DecodeUtf8(bytes, room);
    if (room > 0)
        exact_text::NormalizeLineBreaks(text, room);
    // Text of fewer units than bytes (CJK is three bytes a unit) leaves much of the buffer
    // unused: a copy of the right size is the smaller one to keep.
    if (text.capacity() - text.size() > text.size() / 4 + 4096)
        text.shrink_to_fit();
    return text;
}

QString PlainEquivalent(std::u16string_view text)
{
    // Not fromUtf16: it would take a leading U+FEFF for a byte order mark and drop it.
    QString plain(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (plain[i].isHighSurrogate() && i + 1 < plain.size() && plain[i + 1].isLowSurrogate())
            ++i;
        else if (plain[i].isSurrogate())
            plain[i] = QChar::ReplacementCharacter;
    }
    return plain;
}

QByteArray SourceTag(const QObject *source)
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ':'
           + QByteArray::number(reinterpret_cast<quintptr>(source));
}

} // namespace

QMimeData *ToMime(std::u16string_view text)
{
    auto *mime = new QMimeData;
    QByteArray exact(static_cast<qsizetype>(text.size() * 2), Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.data(), static_cast<qsizetype>(text.size()), exact.data());
    mime->setData(ExactMimeType, exact);
    mime->setText(PlainEquivalent(text));
    return mime;
}

QMimeData *ToDragMime(std::u16string_view text, const QObject *source)
{
    QMimeData *mime = ToMime(text);
    mime->setData(DragSourceMimeType, SourceTag(source));
    return mime;
}

std::optional<std::u16string> ExactFrom(const QMimeData *data)
{
    if (!data || !data->hasFormat(ExactMimeType))
        return std::nullopt;
    const QByteArray bytes = data->data(ExactMimeType);
    if (bytes.isEmpty() || bytes.size() % 2 != 0)
        return std::nullopt;
    std::u16string text(static_cast<std::size_t>(bytes.size()) / 2, u'\0');
    qFromLittleEndian<char16_t>(bytes.constData(), static_cast<qsizetype>(text.size()), text.data());
    return text;
}

std::optional<std::u16string> OthersFrom(const QMimeData *data)
{
    return Others(data, false);
}

std::optional<std::u16string> From(const QMimeData *data, bool normalizeOthers)
{
    if (auto exact = ExactFrom(data))
        return exact;
    return Others(data, normalizeOthers);
}

const QObject *DragSource(const QMimeData *data)
{
    if (!data || !data->hasFormat(DragSourceMimeType))
        return nullptr;
    const QByteArray tag = data->data(DragSourceMimeType);
    const qsizetype colon = tag.indexOf(':');
    if (colon < 0 || tag.left(colon) != QByteArray::number(QCoreApplication::applicationPid()))
        return nullptr;
    bool ok = false;
    const quintptr address = tag.mid(colon + 1).toULongLong(&ok);
    return ok ? reinterpret_cast<const QObject *>(address) : nullptr;
}

} // namespace exact_clipboard
