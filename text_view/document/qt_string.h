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
    if (s.tail().empty())
        return toQString(s.head());
    QString joined;
    joined.reserve(static_cast<qsizetype>(s.size()));
    joined.append(toQString(s.head()));
    joined.append(toQString(s.tail()));
    return joined;
}
inline QString toQString(const std::u16string &s)
{
    return toQString(std::u16string_view(s));
}
