// Tests of the counts of code points in the exact text.
#include "text_view/document/text_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::u16string Family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"; // 8 units, one cluster

TEST(exact_text, code_points_count_a_surrogate_pair_once)
{
    struct Row {
        const char *name;
        std::u16string text;
        std::size_t count;
    };
    const std::vector<Row> table = {
        {"empty", u"", 0},
        {"ASCII", u"abc", 3},
        {"emoji", u"\U0001F600", 1},
        {"emoji between letters", u"a\U0001F600b", 3},
        {"ZWJ sequence: three emoji, two joiners", Family, 5},
        {"lone high surrogate", u"\xD800", 1},
        {"low before high is two", u"\xDC00\xD800", 2},
        {"CR LF is two characters", u"\r\n", 2},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exact_text::codePoints(row.text), row.count);
    }
}

} // namespace
