// Tests of the edit history on a plain text: which edits join one step, what undo and redo
// give back, and how much text the steps hold.
#include "text_view/document/edit_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;
using Kind = EditHistory::Kind;

namespace {

// A text and its history, edited as the view edits: the edit is made, then recorded.
struct Document {
    std::u16string text;
    EditHistory history;

    // The budget limits how many units of text the history holds; a test passes a small one to
    // make it forget steps after a few short edits.
    explicit Document(std::u16string start = {}, std::size_t budget = EditHistory::DefaultBudget)
        : text(std::move(start))
        , history(budget)
    {
    }

    // Position and length count UTF-16 code units in the text as it stands before this edit.
    void edit(Kind kind, std::size_t position, std::size_t length, std::u16string_view with)
    {
        // The removed text must be copied out before the replace below, as afterwards the document
        // no longer has it. Of the new text only the length is recorded here, since the units
        // themselves can be read from the document for as long as the edit stands.
        TextEdit edit{position, text.substr(position, length), with.size(), {}};
        text.replace(position, length, with);
        history.record(kind, std::move(edit));
    }
    void undo()
    {
        // Undo gets a reader as well as a writer: the inserted text is about to leave the
        // document, and redo will need it, so it has to be read out first.
        history.undo([this](std::size_t p, std::size_t n) { return text.substr(p, n); },
                     [this](std::size_t p, std::size_t n, std::u16string_view with) { text.replace(p, n, with); });
    }
    void takeBack()
    {
        // With no reader passed, the text being taken out cannot be copied, which fits a call that
        // leaves no redo behind.
        history.takeBack([this](std::size_t p, std::size_t n, std::u16string_view with) { text.replace(p, n, with); });
    }
    void redo()
    {
        history.redo([this](std::size_t p, std::size_t n, std::u16string_view with) { text.replace(p, n, with); });
    }
    // Returns how many undos were possible, which can be fewer than stepCount() gave beforehand:
    // each undo holds the text it takes out, and that can push the oldest steps over the budget.
    std::size_t undoAll()
    {
        std::size_t steps = 0;
        for (; history.canUndo(); ++steps)
            undo();
        return steps;
    }
};

// One scripted edit, with the arguments of Document::edit. Its position refers to the text as left
// by the edits before it in the list.
struct Edit {
    Kind kind;
    std::size_t position;
    std::size_t length;
    std::u16string with;
};

struct JoinCase {
    const char *name;
    std::u16string start;
    std::vector<Edit> edits;
    // Steps expected once all the edits are made, before any undo.
    std::size_t steps;
    // Text expected when just the latest step is undone, which shows where that step began as well
    // as that it exists.
    std::u16string afterOneUndo;
};

TEST(edit_history, edits_join_by_kind)
{
    // Position decides joining as well as kind. Typing goes on where the last unit ended (0, 1,
    // 2), backspaces each start one unit lower (3, 2, 1), and deletes stay at one position (1, 1,
    // 1). In the selection case "xy" becomes "axy", then "ab", then "abc": the middle edit removes
    // text, so it joins neither the typing before it nor the typing after it, and one undo gives
    // "ab".
    const JoinCase cases[] = {
        {"typing in a row is one step",
         u"",
         {{Kind::Typing, 0, 0, u"a"}, {Kind::Typing, 1, 0, u"b"}, {Kind::Typing, 2, 0, u"c"}},
         1,
         u""},
        {"typing elsewhere starts a step",
         u"",
         {{Kind::Typing, 0, 0, u"a"}, {Kind::Typing, 1, 0, u"b"}, {Kind::Typing, 0, 0, u"c"}},
         2,
         u"ab"},
        {"typing over a selection is a step of its own",
         u"xy",
         {{Kind::Typing, 0, 0, u"a"}, {Kind::Typing, 1, 2, u"b"}, {Kind::Typing, 2, 0, u"c"}},
         3,
         u"ab"},
        {"backspaces in a row are one step",
         u"abcd",
         {{Kind::Backspace, 3, 1, u""}, {Kind::Backspace, 2, 1, u""}, {Kind::Backspace, 1, 1, u""}},
         1,
         u"abcd"},
        {"a backspace elsewhere starts a step",
         u"abcd",
         {{Kind::Backspace, 3, 1, u""}, {Kind::Backspace, 0, 1, u""}},
         2,
         u"abc"},
        {"deletes in a row are one step",
         u"abcd",
         {{Kind::Delete, 1, 1, u""}, {Kind::Delete, 1, 1, u""}, {Kind::Delete, 1, 1, u""}},
         1,
         u"abcd"},
        {"a delete after a backspace starts a step",
         u"abcd",
         {{Kind::Backspace, 2, 1, u""}, {Kind::Delete, 2, 1, u""}},
         2,
         u"abd"},
        {"typing after a backspace starts a step",
         u"abcd",
         {{Kind::Backspace, 3, 1, u""}, {Kind::Typing, 3, 0, u"x"}},
         2,
         u"abc"},
        {"pastes never join", u"", {{Kind::Other, 0, 0, u"one"}, {Kind::Other, 3, 0, u"two"}}, 2, u"one"},
        {"typing never joins a paste", u"", {{Kind::Other, 0, 0, u"one"}, {Kind::Typing, 3, 0, u"x"}}, 2, u"one"},
        {"program writes anywhere join",
         u"abcdef",
         {{Kind::ProgramWrite, 0, 1, u"A"}, {Kind::ProgramWrite, 5, 1, u"F"}, {Kind::ProgramWrite, 2, 2, u""}},
         1,
         u"abcdef"},
        {"a program write never joins typing",
         u"",
         {{Kind::Typing, 0, 0, u"a"}, {Kind::ProgramWrite, 1, 0, u"b"}},
         2,
         u"a"},
        {"typing never joins a program write",
         u"",
         {{Kind::ProgramWrite, 0, 0, u"a"}, {Kind::Typing, 1, 0, u"b"}},
         2,
         u"a"},
        {"program writes around a paste are two steps",
         u"",
         {{Kind::ProgramWrite, 0, 0, u"a"}, {Kind::Other, 1, 0, u"b"}, {Kind::ProgramWrite, 2, 0, u"c"}},
         3,
         u"ab"},
    };
    for (const JoinCase &c : cases) {
        Document document(c.start);
        for (const Edit &e : c.edits) {
            document.edit(e.kind, e.position, e.length, e.with);
            // Checked after each edit, so that a failure points at the edit that broke the history
            // and not at a later undo.
            ASSERT_EQ(document.history.checkInvariant(), "") << c.name;
        }
        EXPECT_EQ(document.history.stepCount(), c.steps) << c.name;
        const std::u16string after = document.text;
        document.undo();
        EXPECT_EQ(document.text, c.afterOneUndo) << c.name;
        document.redo();
        EXPECT_EQ(document.text, after) << c.name << ", redone";
        EXPECT_EQ(document.history.checkInvariant(), "") << c.name;
    }
}

TEST(edit_history, an_undo_ends_joining)
{
    Document document;
    document.edit(Kind::Typing, 0, 0, u"a");
    document.edit(Kind::Typing, 1, 0, u"b");
    document.undo();
    document.redo();
    // Position 2 is right behind the redone "ab", so by position and kind this would join; the
    // undo and redo in between are what keep it apart.
    document.edit(Kind::Typing, 2, 0, u"c");
    EXPECT_EQ(document.history.stepCount(), 2u);
    document.undo();
    EXPECT_EQ(document.text, u"ab");
}

TEST(edit_history, an_edit_after_an_undo_forgets_the_redo_and_what_it_held)
{
    Document document(u"0123456789");
    document.edit(Kind::Other, 0, 10, u"");
    document.undo();
    EXPECT_EQ(document.history.heldUnits(), 10u) << "the removed text is in the text again; held for redo";
    // This edit removes nothing, so the zero expected below can be reached only if the ten units
    // kept for the undone deletion are let go together with the redo.
    document.edit(Kind::Typing, 10, 0, u"x");
    EXPECT_FALSE(document.history.canRedo());
    EXPECT_EQ(document.history.heldUnits(), 0u);
    EXPECT_EQ(document.history.checkInvariant(), "");
}

// A given-up paste is taken back: the text and the steps before it are as they were, with
// no redo of it and nothing of it held, and the joining of typing before it is ended.
TEST(edit_history, a_take_back_leaves_the_steps_before_it_and_no_redo)
{
    Document document(u"ab");
    document.edit(Kind::Typing, 2, 0, u"c");
    // Replaces the "b" of "abc", giving "a0123456789c", so the take-back has to both remove ten
    // units and put one back.
    document.edit(Kind::Other, 1, 1, u"0123456789");
    document.takeBack();
    EXPECT_EQ(document.text, u"abc");
    EXPECT_FALSE(document.history.canRedo());
    EXPECT_EQ(document.history.stepCount(), 1u);
    // The step that remains only inserted "c", which is still in the text, so there is nothing to
    // hold.
    EXPECT_EQ(document.history.heldUnits(), 0u);
    EXPECT_EQ(document.history.checkInvariant(), "");
    // Directly behind the typed "c", where typing would otherwise continue that step.
    document.edit(Kind::Typing, 3, 0, u"d");
    document.undo();
    EXPECT_EQ(document.text, u"abc") << "typing after a take-back is a step of its own";
    document.undo();
    EXPECT_EQ(document.text, u"ab");
}

// The conversion rewrites the other box at every tick; joined into one step, those writes
// keep what the box held before the first of them, once, however many there are.
TEST(edit_history, joined_program_writes_keep_one_copy_of_the_text_before_them)
{
    const std::u16string original(1000, u'o');
    Document document(original);
    for (int tick = 0; tick < 50; ++tick) {
        // Even ticks write 1000 units or more, odd ticks write nothing, so the box is filled and
        // emptied in turn. Tick 48 writes 1048 units and tick 49 empties the box, so the redo at
        // the end has to arrive at an empty text.
        const std::u16string whole(tick % 2 ? 0 : 1000 + static_cast<std::size_t>(tick),
                                   static_cast<char16_t>(u'a' + tick % 26));
        document.edit(Kind::ProgramWrite, 0, document.text.size(), whole);
        // Only the first write replaces original text. Later ones replace what the same step
        // wrote, and holding that too would break this bound by tick 2, which replaces nothing, or
        // soon after, at tick 3.
        ASSERT_LE(document.history.heldUnits(), original.size()) << "tick " << tick;
    }
    const std::u16string last = document.text;
    EXPECT_EQ(document.history.stepCount(), 1u);
    document.undo();
    EXPECT_EQ(document.text, original);
    document.redo();
    EXPECT_EQ(document.text, last);
}

// Writes anywhere, touching, inside and around each other: one undo gives the text before
// the first, one redo the text after the last, and the step never holds more than the text
// it replaced.
TEST(edit_history, joined_program_writes_anywhere_undo_and_redo_exactly)
{
    for (unsigned seed = 1; seed <= 200; ++seed) {
        // Seeding with the loop counter makes a failing run repeatable from the seed in its
        // message, given the same standard library.
        std::mt19937 random(seed);
        // Both ends are included: below(25) picks one of 26 letters, and below(size) can pick the
        // position just past the last unit.
        auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
        std::u16string original;
        // The original is in capitals and the writes are in small letters, so a wrong text after
        // the undo shows which units came from where.
        for (std::size_t i = below(40); i > 0; --i)
            original += static_cast<char16_t>(u'A' + below(25));
        Document document(original);
        for (int write = 0; write < 30; ++write) {
            const std::size_t position = below(document.text.size());
            // Position is at most the size, so the subtraction cannot wrap, and the length never
            // runs past the end. Zero is possible, which makes the write a pure insertion.
            const std::size_t length = below(std::min<std::size_t>(document.text.size() - position, 8));
            std::u16string with;
            for (std::size_t i = below(6); i > 0; --i)
                with += static_cast<char16_t>(u'a' + below(25));
            document.edit(Kind::ProgramWrite, position, length, with);
            ASSERT_EQ(document.history.checkInvariant(), "") << "seed " << seed << " write " << write;
            // Units written earlier in the step and then overwritten are not part of the text
            // before it, so they must not add to what is held.
            ASSERT_LE(document.history.heldUnits(), original.size()) << "seed " << seed << " write " << write;
        }
        const std::u16string last = document.text;
        ASSERT_EQ(document.history.stepCount(), 1u);
        document.undo();
        ASSERT_EQ(document.text, original) << "seed " << seed;
        document.redo();
        ASSERT_EQ(document.text, last) << "seed " << seed;
        ASSERT_EQ(document.history.checkInvariant(), "") << "seed " << seed;
    }
}

// Undo and redo of a large paste, again and again, while the other box's writes join: the
// held text comes back to the same amount after every cycle.
TEST(edit_history, undo_and_redo_cycles_hold_no_more_text)
{
    const std::u16string paste(100000, u'p');
    Document box(u"");
    Document other(u"");
    box.edit(Kind::Other, 0, 0, paste);
    other.edit(Kind::ProgramWrite, 0, 0, box.text);
    // Both documents have only inserted so far, so this is zero: inserted text counts as held once
    // it has been undone, not while it stands in the document.
    const std::size_t held = box.history.heldUnits() + other.history.heldUnits();
    for (int cycle = 0; cycle < 20; ++cycle) {
        box.undo();
        other.edit(Kind::ProgramWrite, 0, other.text.size(), box.text);
        // The undo above made the box hold the 100000 pasted units for this redo. They are back in
        // the text now, and if they were still held the total would grow in the first cycle.
        box.redo();
        other.edit(Kind::ProgramWrite, 0, other.text.size(), box.text);
        ASSERT_EQ(box.history.heldUnits() + other.history.heldUnits(), held) << "cycle " << cycle;
        ASSERT_EQ(other.text, paste);
    }
    // The first write and two in each of 20 cycles make 41 writes, and this single undo has to
    // reverse them all.
    other.undo();
    EXPECT_EQ(other.text, u"") << "the other box's writes are one step back to its first text";
}

struct BudgetCase {
    const char *name;
    // In the units that heldUnits() counts.
    std::size_t budget;
    std::vector<std::size_t> removed; // units each paste replaces
    std::size_t steps; // steps kept
};

TEST(edit_history, past_its_budget_the_history_forgets_its_oldest_steps)
{
    // Budget 75 keeps the last two steps, as 30 + 40 = 70 fits and 20 more would not. Budget 50
    // keeps just the 40. The first case has 110 and not 100 because undoing also holds the one
    // unit each paste inserted, up to 104 in all.
    const BudgetCase cases[] = {
        {"within the budget every step stays", 110, {10, 20, 30, 40}, 4},
        {"the oldest go first", 50, {10, 20, 30, 40}, 1},
        {"as many of the latest as fit", 75, {10, 20, 30, 40}, 2},
        {"the latest step stays even alone over the budget", 5, {10, 20, 30, 40}, 1},
    };
    for (const BudgetCase &c : cases) {
        Document document(std::u16string(200, u'.'), c.budget);
        // Entry i is the text before paste i, and the last entry is the text after all of them.
        std::vector<std::u16string> texts{document.text};
        for (std::size_t i = 0; i < c.removed.size(); ++i) {
            document.edit(Kind::Other, 0, c.removed[i], std::u16string(1, static_cast<char16_t>(u'a' + i)));
            texts.push_back(document.text);
            ASSERT_EQ(document.history.checkInvariant(), "") << c.name;
        }
        EXPECT_EQ(document.history.stepCount(), c.steps) << c.name;
        EXPECT_EQ(document.undoAll(), c.steps) << c.name;
        // With two of four steps kept, this is entry 5 - 1 - 2 = 2, the text after the second
        // paste, whose own step has been forgotten.
        EXPECT_EQ(document.text, texts[texts.size() - 1 - c.steps]) << c.name << ": undone as far as the kept steps go";
    }
}

TEST(edit_history, undoing_past_the_budget_forgets_the_oldest_step_then_the_farthest_redo)
{
    // Each undo holds the pasted text for redo; the step just undone always stays.
    Document document(u"", 15);
    // Each paste goes at the end and removes nothing, so all three steps fit: nothing is held
    // until the first undo.
    for (int i = 0; i < 3; ++i)
        document.edit(Kind::Other, document.text.size(), 0, std::u16string(10, static_cast<char16_t>(u'a' + i)));
    document.undo();
    // The first undo holds 10 units, within 15; this one makes it 20. Forgetting the step of the
    // "a" paste frees nothing, so the redo of the "c" paste has to go as well, leaving 10 units
    // for the redo of "b".
    document.undo();
    EXPECT_EQ(document.history.checkInvariant(), "");
    EXPECT_LE(document.history.heldUnits(), 15u);
    EXPECT_EQ(document.text, std::u16string(10, u'a'));
    EXPECT_FALSE(document.history.canUndo());
    document.redo();
    EXPECT_EQ(document.text, std::u16string(10, u'a') + std::u16string(10, u'b'));
    EXPECT_FALSE(document.history.canRedo());
}

// Every kind of edit, undone to the start and redone to the end, on a plain string.
TEST(edit_history, undo_all_and_redo_all_round_trip)
{
    const Kind kinds[] = {Kind::Typing, Kind::Backspace, Kind::Delete, Kind::Other, Kind::ProgramWrite};
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
        // Odd seeds run on the default budget and even ones on 40 units, few enough for steps to
        // be forgotten along the way.
        Document document(u"start text"s, seed % 2 ? EditHistory::DefaultBudget : 40);
        std::vector<std::u16string> texts{document.text};
        for (int i = 0; i < 40; ++i) {
            // The upper end is included, hence the - 1 to stay inside the array.
            const Kind kind = kinds[below(std::size(kinds) - 1)];
            std::size_t position = below(document.text.size());
            std::size_t length = 0;
            std::u16string with;
            switch (kind) {
            case Kind::Typing: with = std::u16string(1, static_cast<char16_t>(u'a' + below(25))); break;
            case Kind::Backspace:
                // Nothing lies before the start of the text, so this round makes no edit; the
                // continue belongs to the for loop, not the switch.
                if (position == 0)
                    continue;
                // A backspace is recorded at the start of the unit it removes, one before the
                // caret.
                --position;
                length = 1;
                break;
            case Kind::Delete:
                if (position == document.text.size())
                    continue;
                length = 1;
                break;
            default:
                length = below(std::min<std::size_t>(5, document.text.size() - position));
                with = std::u16string(below(4), u'#');
            }
            // Pastes and program writes can draw zero for both lengths; such an empty edit is not
            // recorded.
            if (length == 0 && with.empty())
                continue;
            document.edit(kind, position, length, with);
            ASSERT_EQ(document.history.checkInvariant(), "") << "seed " << seed << " edit " << i;
            texts.push_back(document.text);
        }
        const std::u16string last = document.text;
        // On a small budget, undo and redo go as far as the kept steps, to a text the
        // document had.
        const bool kept = seed % 2 == 1;
        // A weaker check for the small budget: which step the undo or redo stops at is left open,
        // but the text must be one the document really had, not a mixture of two.
        auto had = [&] { return std::find(texts.begin(), texts.end(), document.text) != texts.end(); };
        document.undoAll();
        ASSERT_EQ(document.history.checkInvariant(), "") << "seed " << seed;
        ASSERT_TRUE(kept ? document.text == texts.front() : had()) << "seed " << seed;
        // On the small budget the farthest redo steps may have been dropped during the undos, so
        // this can end before the last text.
        while (document.history.canRedo())
            document.redo();
        ASSERT_EQ(document.history.checkInvariant(), "") << "seed " << seed;
        ASSERT_TRUE(kept ? document.text == last : had()) << "seed " << seed;
    }
}

} // namespace
