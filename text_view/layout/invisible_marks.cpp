// The characters that would show as nothing, or change how others show, and their names.
#include "text_view/layout/invisible_marks.h"

#include "mark_names/mark_names.h"

#include <QChar>
#include <QCoreApplication>

#include <algorithm>

namespace marks {

// Turns mark_names' answers about one code unit into Qt strings; only the spoken and tooltip texts
// pass through translation.
bool isMark(char16_t unit)
{
    return mark_names::isMark(unit);
}

QString label(char16_t unit)
{
    return QString::fromStdString(mark_names::label(unit));
}

QString spokenName(char16_t unit)
{
    if (!isMark(unit))
        return {};
    if (const mark_names::Name *name = mark_names::find(unit))
        return QCoreApplication::translate("ExactTextView", name->spoken);
    // A mark without a table entry is spoken by its code, zero-padded to four hex digits: 0x0600
    // gives "0600".
    return QCoreApplication::translate("ExactTextView", "format character %1")
        .arg(static_cast<unsigned>(unit), 4, 16, QLatin1Char('0'));
}

QString tooltip(char16_t unit)
{
    // Both strings go in one arg() call, so a percent sign in the label is never taken for a
    // placeholder.
    return QCoreApplication::translate("ExactTextView", "%1 (U+%2)")
        .arg(label(unit),
             QString::number(static_cast<unsigned>(unit), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

} // namespace marks
