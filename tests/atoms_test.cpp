// Tests of the atoms: a CR LF and a surrogate pair are one each.
#include "text_view/document/atoms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::u16string Family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"; // 8 units, one cluster

TEST(exact_text, backspace_takes_one_code_point)
{
    struct Row {
        const char *name;
        std::u16string text;
        std::size_t at;
        std::size_t length; // of the atom before `at`
    };
    // Offsets and lengths count UTF-16 units. An atom can be smaller than a visible character: the
    // accent after "e" goes alone with length 1, and from offset 8 of Family only units 6 and 7
    // go, leaving the joiner before them. At offset 0 there is nothing to take, so the length is
    // 0.
    const std::vector<Row> table = {
        {"letter", u"ab", 2, 1},
        {"combining accent alone", u"e\u0301", 2, 1},
        {"CR LF whole", u"a\r\n", 3, 2},
        {"surrogate pair whole", u"a\U0001F600", 3, 2},
        {"last emoji of a ZWJ sequence", Family, 8, 2},
        {"lone LF", u"\n", 1, 1},
        {"at the start", u"ab", 0, 0},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exact_text::atomLengthBefore(row.text, row.at), row.length);
    }
}

TEST(exact_text, no_caret_place_inside_an_atom)
{
    const std::u16string text = u"a\r\n\U0001F600b";
    // One entry for each caret offset, the end included: CR LF holds units 1 and 2, the pair units
    // 3 and 4.
    const std::vector<bool> inside = {false, false, true, false, true, false, false};
    for (std::size_t i = 0; i < inside.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(exact_text::isInsideAtom(text, i), inside[i]);
        // An offset inside moves forward, 2 to 3 and 4 to 5.
        EXPECT_EQ(exact_text::snap(text, i), inside[i] ? i + 1 : i);
    }
    EXPECT_EQ(exact_text::atomLengthAfter(text, 1), 2u);
    EXPECT_EQ(exact_text::atomLengthAfter(text, 3), 2u);
    EXPECT_EQ(exact_text::atomLengthAfter(text, 5), 1u);
    EXPECT_EQ(exact_text::atomLengthAfter(text, 6), 0u);
}

} // namespace
