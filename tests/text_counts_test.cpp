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

// Long runs are passed many units at a time: a pair, a lone half and a pair cut by a piece's
// end are each found wherever they stand in a run of 16, 4 or 1.
TEST(exact_text, surrogate_pairs_are_found_at_every_offset_of_a_long_run)
{
    const std::u16string run(48, u'a');
    for (std::size_t at = 0; at + 2 <= run.size(); ++at) {
        SCOPED_TRACE(at);
        std::u16string text = run;
        text.replace(at, 2, u"\U0001F600");
        EXPECT_EQ(exact_text::surrogatePairs(text, 0, text.size()), 1u);
        EXPECT_EQ(exact_text::surrogatePairs(text, at + 1, text.size()), 0u); // its first unit is before
        text[at + 1] = u'b'; // a lone high surrogate
        EXPECT_EQ(exact_text::surrogatePairs(text, 0, text.size()), 0u);
        // The pair's halves in two pieces, the cut at the run's place.
        // (Built by appends: g++ 12 at -O3 warns falsely of `u"..." + s`, -Wrestrict.)
        std::u16string head = run.substr(0, at);
        head += u'\xD83D';
        std::u16string tail(1, u'\xDE00');
        tail.append(run, at + 2);
        EXPECT_EQ(exact_text::surrogatePairs(TextRef(head, tail), 0, head.size() + tail.size()), 1u);
    }
}

} // namespace
