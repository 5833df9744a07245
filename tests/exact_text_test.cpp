// The exact text's positions: caret places, code points, words and lines.
#include "main_window/text_view/exact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using exact_text::Span;

TEST(exact_text, lines_and_paragraphs_around_a_place)
{
    struct Row {
        const char *name;
        std::u16string text;
        std::size_t at;
        Span line;
        Span paragraph;
    };
    const std::vector<Row> table = {
        {"empty text", u"", 0, {0, 0}, {0, 0}},
        {"first line", u"ab\r\ncd", 1, {0, 2}, {0, 4}},
        {"end of the first line", u"ab\r\ncd", 2, {0, 2}, {0, 4}},
        {"inside the line break", u"ab\r\ncd", 3, {0, 2}, {0, 4}},
        {"start of the last line", u"ab\r\ncd", 4, {4, 6}, {4, 6}},
        {"empty line after a closing break", u"ab\r\n", 4, {4, 4}, {4, 4}},
        {"empty line between breaks", u"a\r\n\r\nb", 3, {3, 3}, {3, 5}},
        {"lone CR and LF are no breaks", u"a\rb\nc", 2, {0, 5}, {0, 5}},
        {"past the end", u"ab", 5, {0, 2}, {0, 2}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exact_text::LineAround(row.text, row.at), row.line);
        EXPECT_EQ(exact_text::ParagraphAround(row.text, row.at), row.paragraph);
        // The overload that writes through two references has to agree with the one returning a
        // Span.
        std::size_t begin = 0;
        std::size_t end = 0;
        exact_text::LineAround(row.text, row.at, begin, end);
        EXPECT_EQ((Span{begin, end}), row.line);
    }
}

TEST(exact_text, qstring_and_view_share_every_unit)
{
    // A leading U+FEFF and a lone surrogate are units like any other here.
    const std::u16string units = u"\uFEFFa\xD800\U0001F600";
    const QString text = exact_text::ToQString(units);
    // Five units: U+FEFF, "a", the lone surrogate, and two for U+1F600.
    EXPECT_EQ(text.size(), 5);
    EXPECT_EQ(exact_text::ToView(text), units);
    // The same address on both sides means the view points into the QString's own buffer, so it is
    // valid while that string lives and stays unchanged.
    EXPECT_EQ(exact_text::ToView(text).data(), reinterpret_cast<const char16_t *>(text.utf16()));
}

} // namespace
