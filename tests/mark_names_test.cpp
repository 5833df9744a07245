// The shared table of mark names: every code unit through the window's names and the
// filter's, which must agree, and the set of marks against Qt's own character data.
#include "convert/messages.h"
#include "mark_names/mark_names.h"
#include "text_view/layout/invisible_marks.h"

#include <QChar>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Code(unsigned unit)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unit);
    return text;
}

TEST(mark_names, every_unit_is_named_alike_by_the_window_and_the_filter)
{
    for (unsigned u = 0; u < 0x10000; ++u) {
        const auto unit = static_cast<char16_t>(u);
        const QChar::Category category = QChar::category(static_cast<char32_t>(u));
        const bool qtMark = category == QChar::Other_Control || category == QChar::Other_Format
                            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
                            || u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC || u == 0x034F;
        ASSERT_EQ(mark_names::isMark(unit), qtMark) << Code(u);
        ASSERT_EQ(marks::isMark(unit), qtMark) << Code(u);
        if (u >= 0xD800 && u < 0xE000)
            continue; // a lone surrogate is never a character of the filter's input
        const std::string window = marks::label(unit).toStdString();
        const std::string filter = convert::NameOf(static_cast<char32_t>(u));
        if (qtMark) {
            ASSERT_FALSE(window.empty()) << Code(u);
            ASSERT_EQ(filter, window + " (" + Code(u) + ")");
            ASSERT_EQ(marks::tooltip(unit).toStdString(), filter);
        } else {
            ASSERT_TRUE(window.empty()) << Code(u);
            ASSERT_TRUE(filter == Code(u) || filter.starts_with("\u201C")) << filter;
        }
    }
}

TEST(mark_names, format_characters_without_an_abbreviation_are_named_by_their_code)
{
    for (const char16_t unit : {u'\u0600', u'\u06DD', u'\u070F', u'\u206F'}) {
        EXPECT_EQ(mark_names::find(unit), nullptr);
        EXPECT_EQ(mark_names::label(unit), Code(unit).substr(unit < 0x1000 ? 3 : 2));
    }
    EXPECT_EQ(mark_names::label(u'\u202E'), "RLO");
    EXPECT_EQ(mark_names::label(u'a'), "");
}

} // namespace
