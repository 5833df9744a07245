// The exact text's code units as a Qt string, and back.
#pragma once

#include "text_view/document/text_ref.h"

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

// The same code units as a Qt string, and back, without a conversion.
inline std::u16string_view toView(const QString &s)
{
    return {reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size())};
}

inline QString toQString(std::u16string_view s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}

inline QString toQString(TextRef s)
{
    bool contiguous = false;
    const std::u16string_view whole = s.piece(0, s.size(), contiguous);
    if (contiguous)
        return toQString(whole);
    QString joined;
    joined.reserve(static_cast<qsizetype>(s.size()));
    s.forEachPiece(0, s.size(), [&](std::u16string_view piece) { joined.append(toQString(piece)); });
    return joined;
}
inline QString toQString(const std::u16string &s)
{
    return toQString(std::u16string_view(s));
}
