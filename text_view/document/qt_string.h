// The exact text's code units as a Qt string, and back.
#pragma once

#include "text_view/document/text_ref.h"

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

// The same code units as a Qt string, and back, without a conversion.
inline std::u16string_view ToView(const QString &s)
{
    return {reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size())};
}

inline QString ToQString(std::u16string_view s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}

inline QString ToQString(TextRef s)
{
    if (s.tail().empty())
        return ToQString(s.head());
    QString joined;
    joined.reserve(static_cast<qsizetype>(s.size()));
    joined.append(ToQString(s.head()));
    joined.append(ToQString(s.tail()));
    return joined;
}
inline QString ToQString(const std::u16string &s)
{
    return ToQString(std::u16string_view(s));
}
