// The exact text with no widget: edits, program writes, and the strings a whole-text edit
// takes over rather than copies.
#include "main_window/text_view/exact_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Longer than any string held inside its own object, so that its buffer has an address.
std::u16string Long(char16_t unit)
{
    return std::u16string(4096, unit);
}

TEST(exact_document, a_whole_text_edit_takes_the_given_string_over)
{
    for (const bool byProgram : {false, true}) {
        SCOPED_TRACE(byProgram ? "program write" : "user edit");
        ExactDocument document;
        auto edit = [&](std::size_t begin, std::size_t end, std::u16string &with) {
            return byProgram ? document.write(begin, end, with, &with)
                             : document.replace(begin, end, with, EditHistory::Kind::Other, &with);
        };
        std::u16string first = Long(u'a');
        const char16_t *firstBuffer = first.data();
        ASSERT_TRUE(edit(0, 0, first));
        EXPECT_EQ(document.text().data(), firstBuffer); // into the empty text: no copy
        EXPECT_TRUE(first.empty());

        std::u16string second = Long(u'b');
        const char16_t *secondBuffer = second.data();
        ASSERT_TRUE(edit(0, document.size(), second));
        EXPECT_EQ(document.text().data(), secondBuffer);

        // Undo and redo give each text back whole.
        ASSERT_TRUE(document.undo());
        EXPECT_EQ(document.text(), byProgram ? u"" : Long(u'a'));
        if (!byProgram) {
            ASSERT_TRUE(document.undo());
        }
        EXPECT_EQ(document.text(), u"");
        ASSERT_TRUE(document.redo());
        if (!byProgram) {
            ASSERT_TRUE(document.redo());
        }
        EXPECT_EQ(document.text(), Long(u'b'));
    }
}

TEST(exact_document, a_part_edit_copies_and_leaves_the_given_string_alone)
{
    ExactDocument document;
    std::u16string text = u"abc";
    ASSERT_TRUE(document.replace(0, 0, text, EditHistory::Kind::Other, &text));
    std::u16string middle = Long(u'x');
    ASSERT_TRUE(document.replace(1, 2, middle, EditHistory::Kind::Other, &middle));
    EXPECT_EQ(document.text(), u"a" + Long(u'x') + u"c");
    EXPECT_EQ(middle, Long(u'x'));
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.text(), u"abc");
}

} // namespace
