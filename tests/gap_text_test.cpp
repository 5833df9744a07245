// The gap buffer against a plain string, and the two-piece look at it.
#include "text_view/document/gap_text.h"
#include "text_view/document/text_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::u16string Random(std::mt19937 &random, std::size_t n)
{
    std::u16string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char16_t>(u'a' + random() % 4);
    return s;
}

// Every edit, anywhere, of every length, and whole new texts now and then: the buffer
// reads as the string the same edits make, unit by unit and through its look.
TEST(gap_text, random_edits_read_as_a_plain_string)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        GapText gap;
        std::u16string model;
        for (int step = 0; step < 1500; ++step) {
            const std::size_t begin = random() % (model.size() + 1);
            const std::size_t end = begin + random() % (model.size() - begin + 1) % (random() % 40 == 0 ? 9000 : 9);
            const std::size_t n = random() % 40 == 0 ? random() % 9000 : random() % 6;
            std::u16string with = Random(random, n);
            if (random() % 200 == 0) {
                std::u16string old = with;
                model.swap(old);
                std::u16string taken = with;
                gap.swap(taken);
                ASSERT_EQ(taken, old);
            } else if (random() % 20 == 0) {
                model.replace(begin, end - begin, with);
                // Now and then with room for the whole text, taken over then.
                if (random() % 2 == 0)
                    with.reserve(model.size() + random() % 9000);
                gap.replaceTaking(begin, end, with);
                ASSERT_TRUE(with.empty());
            } else {
                model.replace(begin, end - begin, with);
                gap.replace(begin, end, with);
            }
            ASSERT_EQ(gap.size(), model.size());
            const TextRef ref = gap.ref();
            ASSERT_EQ(ref.copy(), model);
            ASSERT_TRUE(ref == TextRef(model));
            const std::size_t probe = random() % (model.size() + 1);
            ASSERT_EQ(ref.copy(probe, 7), model.substr(probe, 7));
            if (probe < model.size()) {
                ASSERT_EQ(gap[probe], model[probe]);
            }
        }
    }
}

// Typing at one place moves no text: the gap is there already.
TEST(gap_text, typing_at_one_place_keeps_the_gap_there)
{
    GapText gap;
    std::u16string text(100000, u'x');
    gap.swap(text);
    gap.replace(500, 500, u"a");
    const char16_t *before = gap.ref().tail().data();
    for (std::size_t i = 1; i < 1000; ++i)
        gap.replace(500 + i, 500 + i, u"b");
    EXPECT_EQ(gap.ref().tail().data(), before); // the text after the caret stayed where it was
    EXPECT_EQ(gap.ref().head().size(), 1500u);
}

// A buffer that grows reserved as much again as the text: 100 MiB in a box held 200 MiB
// once the first key at its start had moved the text across the gap. It gets an eighth
// of the text more than the edit needs, and typing still copies a bounded amount a unit.
TEST(gap_text, growth_reserves_an_eighth_of_the_text)
{
    constexpr std::size_t Size = 800000;
    GapText gap;
    std::u16string text(Size, u'x');
    gap.swap(text);
    gap.replace(0, 0, u"a"); // Ctrl+Home and a key
    EXPECT_GE(gap.gap(), Size / 8 - 1);
    EXPECT_LE(gap.size() + gap.gap(), Size + Size / 8 + 1);

    // Typing 2 Size units one at a time, at the start and at the end by turns.
    std::size_t copied = 0;
    const char16_t *buffer = gap.ref().head().data();
    for (std::size_t typed = 1; typed < 2 * Size; ++typed) {
        const std::size_t at = typed / 1000 % 2 == 0 ? 0 : gap.size();
        gap.replace(at, at, u"b");
        if (gap.ref().head().data() != buffer) {
            buffer = gap.ref().head().data();
            copied += gap.size();
        }
        ASSERT_LE(gap.size() + gap.gap(), gap.size() + gap.size() / 8 + 4096 + 1);
    }
    EXPECT_LE(copied, 9 * 2 * Size + Size);
    EXPECT_EQ(gap.size(), 3 * Size);
}

// A long conversion written into the middle of a box made the box copy it into a new
// buffer while it still held it: the text is built in the written string's own buffer
// when that has room, and the old buffer goes.
TEST(gap_text, replace_taking_builds_the_text_in_the_string)
{
    GapText gap;
    std::u16string text = u"abc" + std::u16string(5000, u'x') + u"def";
    gap.swap(text);
    std::u16string with(100000, u'w');
    with.reserve(120000);
    const char16_t *buffer = with.data();
    gap.replaceTaking(3, 5003, with);
    EXPECT_TRUE(with.empty());
    EXPECT_EQ(gap.ref().head().data(), buffer);
    EXPECT_EQ(gap.ref().copy(), u"abc" + std::u16string(100000, u'w') + u"def");
    EXPECT_EQ(gap.ref().head().size(), 100003u); // the gap stands after what went in

    // A string without room is copied as replace() does.
    std::u16string small(200000, u's');
    small.shrink_to_fit();
    gap.replaceTaking(0, 0, small);
    EXPECT_TRUE(small.empty());
    EXPECT_EQ(gap.size(), 300006u);
    EXPECT_EQ(gap[199999], u's');
    EXPECT_EQ(gap[200000], u'a');
}

// A taken text gives its buffer: no copy of a long paste into an empty box.
TEST(gap_text, swap_takes_the_buffer_over)
{
    GapText gap;
    std::u16string text(50000, u'y');
    const char16_t *buffer = text.data();
    gap.swap(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(gap.ref().head().data(), buffer);
    gap.replace(10, 20, u"z");
    std::u16string back;
    gap.swap(back);
    EXPECT_EQ(back.size(), 49991u);
    EXPECT_EQ(back[10], u'z');
}

struct Split {
    const char *name;
    std::u16string a; // split at `at` into two pieces
    std::size_t at;
    std::u16string b;
    std::size_t prefix;
    std::size_t suffix;
};

// The common ends of a split text and a plain one, wherever the split falls.
TEST(text_ref, common_ends_across_the_pieces)
{
    const std::u16string longA(600, u'a');
    const std::vector<Split> table = {
        {"equal, split in the middle", u"abcdef", 3, u"abcdef", 6, 6},
        {"differ in the head", u"abXdef", 3, u"abcdef", 2, 3},
        {"differ in the tail", u"abcdXf", 3, u"abcdef", 4, 1},
        {"differ at the split", u"abcXef", 3, u"abcdef", 3, 2},
        {"empty head", u"abc", 0, u"abd", 2, 0},
        {"empty tail", u"abc", 3, u"xbc", 0, 2},
        {"long runs either side", longA + u"b" + longA, 300, longA + u"c" + longA, 600, 600},
        {"plain one shorter", u"abcabc", 2, u"abc", 3, 3},
    };
    for (const Split &row : table) {
        SCOPED_TRACE(row.name);
        const TextRef a(std::u16string_view(row.a).substr(0, row.at), std::u16string_view(row.a).substr(row.at));
        EXPECT_EQ(exact_text::commonPrefix(a, row.b), row.prefix);
        EXPECT_EQ(exact_text::commonSuffix(a, row.b, std::u16string::npos), row.suffix);
        EXPECT_EQ(a == TextRef(row.b), row.a == row.b);
        bool contiguous = true;
        a.piece(0, row.a.size(), contiguous);
        EXPECT_EQ(contiguous, row.at == 0 || row.at == row.a.size());
    }
}

} // namespace
