// Tests of line breaks made CR LF.
#include "text_view/document/line_breaks.h"
#include "text_view/document/qt_string.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Each row is checked twice: first the growth counted without changing the text, then the text as
// rewritten in place.
TEST(exact_text, line_breaks_made_cr_lf_in_place)
{
    struct Row {
        std::u16string_view text;
        std::u16string_view normalized;
    };
    const Row table[] = {
        {u"", u""},
        {u"no break", u"no break"},
        {u"a\r\nb\r\n", u"a\r\nb\r\n"},
        {u"\na\nb\n", u"\r\na\r\nb\r\n"},
        {u"\ra\rb\r", u"\r\na\r\nb\r\n"},
        {u"\r\r\n", u"\r\n\r\n"},
        {u"\n\r", u"\r\n\r\n"},
        {u"\n\r\n\r", u"\r\n\r\n\r\n"},
        {u"\u00E9\n\U0001F600\r\xD800", u"\u00E9\r\n\U0001F600\r\n\xD800"},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(toQString(row.text).toStdString());
        std::u16string text(row.text);
        const QByteArray utf8 = toQString(row.text).toUtf8();
        // One unit is gained for each CR or LF that is not already half of a CR LF pair: "\r\r\n"
        // goes from 3 units to 4, while "\n\r" holds two separate breaks and goes from 2 to 4.
        const std::size_t growth = row.normalized.size() - row.text.size();
        EXPECT_EQ(exact_text::lineBreakGrowth(std::u16string_view(text)), growth);
        // An unpaired surrogate has no UTF-8 form, so the byte overload is checked only on rows
        // that convert faithfully.
        if (!row.text.contains(u'\xD800')) {
            EXPECT_EQ(
                exact_text::lineBreakGrowth(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))),
                growth);
        }
        // With the room for the growth, the text stays where it is.
        text.reserve(row.normalized.size() + 64);
        // Taken after reserve(), which may itself move the buffer.
        const char16_t *buffer = text.data();
        exact_text::normalizeLineBreaks(text);
        EXPECT_EQ(text, row.normalized);
        EXPECT_EQ(text.data(), buffer);
    }
}

} // namespace
