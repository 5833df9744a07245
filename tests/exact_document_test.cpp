// The exact text with no widget: edits, program writes, and the strings a whole-text edit
// takes over rather than copies.
#include "text_view/document/exact_document.h"
#include "text_view/document/text_counts.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Long enough for the store to take its buffer over rather than copy it.
std::u16string Long(char16_t unit)
{
    return std::u16string(BlockText::MaxBlock * 3, unit);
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
        EXPECT_EQ(document.text().runAt(0).data(), firstBuffer); // into the empty text: no copy
        EXPECT_TRUE(first.empty());

        std::u16string second = Long(u'b');
        const char16_t *secondBuffer = second.data();
        ASSERT_TRUE(edit(0, document.size(), second));
        EXPECT_EQ(document.text().runAt(0).data(), secondBuffer);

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
    // Built by appends: g++ 12 at -O3 takes `u"a" + Long(u'x')` for an overlapping copy.
    std::u16string expected(1, u'a');
    expected += Long(u'x');
    expected += u'c';
    EXPECT_EQ(document.text(), expected);
    EXPECT_EQ(middle, Long(u'x'));
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.text(), u"abc");
}

// An observer that finds no memory once the text has changed (its layout of a long paste):
// the edit is recorded all the same, so that a take-back or an undo puts the text back.
TEST(exact_document, an_edit_whose_observer_finds_no_memory_can_be_taken_back)
{
    struct Failing : ExactDocument::Observer {
        bool fail = false;
        void aboutToReplace(const ExactDocument::Replacement &, std::u16string_view) override { }
        void replaced(const ExactDocument::Replacement &) override
        {
            if (fail)
                throw std::bad_alloc();
        }
    };
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole text taken over" : "continued paste");
        ExactDocument document;
        Failing observer;
        document.setObserver(&observer);
        ASSERT_TRUE(document.replace(0, 0, u"kept", EditHistory::Kind::Other));
        ASSERT_TRUE(document.replace(0, document.size(), u"paste", EditHistory::Kind::Other));
        observer.fail = true;
        std::u16string more = Long(u'x');
        EXPECT_THROW(whole ? document.replace(0, document.size(), more, EditHistory::Kind::Other, &more)
                           : document.replace(document.size(), document.size(), more, EditHistory::Kind::Continued),
                     std::bad_alloc);
        EXPECT_EQ(document.size(), Long(u'x').size() + (whole ? 0 : 5));
        observer.fail = false;
        // A continued paste is one step with what it put in before.
        ASSERT_TRUE(document.takeBack());
        EXPECT_EQ(document.text(), whole ? u"paste" : u"kept");
    }
}

// Runs of units below 0x80 are passed many at a time: an underlined unit is counted and
// found wherever it stands among them, with a unit above 0x80 that is not underlined beside.
TEST(exact_document, an_underlined_unit_is_found_at_every_offset_of_a_long_run)
{
    for (std::size_t at = 0; at < 48; ++at) {
        SCOPED_TRACE(at);
        ExactDocument document;
        document.setWarningTest([](char16_t u) { return u == u'\u03A9'; });
        std::u16string text(48, u'a');
        text[at] = u'\u03A9';
        text[(at + 21) % 48] = u'\u00E9';
        document.replace(0, 0, text, EditHistory::Kind::Other);
        EXPECT_EQ(document.warningCount(), 1u);
        EXPECT_EQ(document.firstWarning(), TextPos{at});
    }
}

// The pair count, the underlined units' count and the first of them follow every edit and
// undo (pairs split and joined at its edges included), as a look at the whole text gives them;
// the caches behind them hold their invariant after every step, and so does the changed range.
TEST(exact_document, counts_follow_every_edit)
{
    const std::u16string pieces[] = {u"\U0001F600", u"\xD83D", u"\xDE00", u"a", u"\r\n", u""};
    ExactDocument document;
    // Rare, so that most edits fall before the first one.
    auto underlined = [](char16_t u) { return u == u'\u03A9'; };
    document.setWarningTest(underlined);
    std::uint32_t seed = 20261225;
    auto next = [&seed](std::size_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return bound == 0 ? 0 : (seed >> 8) % bound;
    };
    std::u16string atLastTake;
    for (int step = 0; step < 3000; ++step) {
        const std::size_t size = document.size();
        const std::size_t begin = next(size + 1);
        const std::size_t end = begin + next(std::min<std::size_t>(size - begin, 4) + 1);
        std::u16string with = pieces[next(std::size(pieces))] + pieces[next(std::size(pieces))];
        if (step % 97 == 0)
            with = std::u16string(5000, u'x') + u"\U0001F600"; // long: counted at the next look
        if (step % 41 == 0)
            with += u'\u03A9';
        if (step % 2 == 0) // clear of warnings whenever it is, as a conversion's result says
            document.write(begin, end, with, nullptr, with.find(u'\u03A9') == std::u16string::npos);
        else
            document.replace(begin, end, with, EditHistory::Kind::Other);
        if (step % 11 == 0)
            document.undo();
        ASSERT_EQ(document.checkInvariant(atLastTake), "") << "step " << step;
        const TextRef text = document.text();
        std::size_t pairs = 0;
        std::size_t marked = 0;
        std::optional<TextPos> first;
        for (std::size_t i = 0; i < text.size(); ++i) {
            pairs += i + 1 < text.size() && (text[i] & 0xFC00) == 0xD800 && (text[i + 1] & 0xFC00) == 0xDC00 ? 1U : 0U;
            marked += underlined(text[i]) ? 1U : 0U;
            if (!first && underlined(text[i]))
                first = TextPos{i};
        }
        ASSERT_EQ(document.surrogatePairCount(), pairs) << "step " << step;
        const std::size_t place = step % 5 == 0 ? next(text.size() + 1) : (first ? first->at : text.size());
        ASSERT_EQ(document.codePointsBefore(TextPos{place}), exact_text::codePoints(text.sub(0, place)))
            << "step " << step << ", before " << place;
        if (step % 3 == 0) { // not at every step, so that the counts go stale over several edits
            ASSERT_EQ(document.warningCount(), marked) << "step " << step;
            ASSERT_EQ(document.firstWarning(), first) << "step " << step;
        }
        ASSERT_EQ(document.checkInvariant(atLastTake), "") << "after the looks, step " << step;
        if (step % 7 == 0) {
            document.takeChangedRange();
            atLastTake = document.text().copy(0, document.size());
        }
        if (document.size() > 20000)
            document.write(0, document.size(), u"");
    }
}

// A long program write that is clear of warnings (a conversion's result) leaves the count
// known when it replaces the whole text or the text held none; else it is made at the next
// look, as for any long write.
TEST(exact_document, a_long_write_clear_of_warnings_needs_no_recount)
{
    struct Row {
        const char *name;
        std::u16string text;
        bool whole;
        bool clear;
        bool counted; // known without a look
        std::size_t count;
    };
    const std::u16string omega = u"\u03A9";
    const std::vector<Row> table = {
        {"the whole text, which held some", u"ab" + omega, true, true, true, 0},
        {"a part of a text that held none", u"abcd", false, true, true, 0},
        {"a part of a text that held some", omega + u"abcd", false, true, false, 1},
        {"not said to be clear", u"abcd", false, false, false, 0},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        ExactDocument document;
        document.setWarningTest([](char16_t u) { return u == u'\u03A9'; });
        document.replace(0, 0, row.text, EditHistory::Kind::Other);
        std::u16string converted(BlockText::MaxBlock, u'c');
        const std::size_t begin = row.whole ? 0 : document.size() - 2;
        document.write(begin, document.size(), converted, &converted, row.clear);
        EXPECT_EQ(document.mayHaveWarnings(), !row.counted || row.count > 0);
        EXPECT_EQ(document.warningCount(), row.count);
        EXPECT_EQ(document.checkInvariant(TextRef()), "");
    }
}

} // namespace
