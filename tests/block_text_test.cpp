// The block store against a plain string, and the look at a text in pieces.
#include "text_view/document/block_text.h"
#include "text_view/document/text_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Block = BlockText::MaxBlock;

std::u16string Random(std::mt19937 &random, std::size_t n)
{
    std::u16string s;
    s.resize(n);
    for (char16_t &unit : s)
        unit = static_cast<char16_t>(u'a' + random() % 4);
    return s;
}

// The look at the text reads as `model` through every way in: its pieces either way, its
// units in order and at random, and its parts.
void ExpectReadsAs(const BlockText &text, const std::u16string &model, std::mt19937 &random)
{
    ASSERT_EQ(text.checkInvariant(), "");
    ASSERT_EQ(text.size(), model.size());
    const TextRef ref = text.ref();
    ASSERT_TRUE(ref == TextRef(model));
    std::u16string backward;
    ref.forEachPieceBackward(0, ref.size(), [&](std::u16string_view piece) { backward.insert(0, piece); });
    ASSERT_EQ(backward, model);
    const std::size_t pos = random() % (model.size() + 1);
    const std::size_t n = random() % (3 * Block);
    ASSERT_EQ(ref.copy(pos, n), model.substr(pos, n));
    const TextRef part = ref.sub(pos, n);
    for (std::size_t i = 0; i < part.size(); ++i)
        ASSERT_EQ(part[i], model[pos + i]) << pos + i;
    for (int probe = 0; probe < 20 && !model.empty(); ++probe) {
        const std::size_t i = random() % model.size();
        ASSERT_EQ(text[i], model[i]);
    }
    bool contiguous = false;
    const std::u16string_view piece = ref.piece(pos, 5, contiguous);
    if (contiguous) {
        ASSERT_EQ(piece, std::u16string_view(model).substr(pos, 5));
    }
}

// Edits anywhere of every length (some spanning many blocks), long strings taken over, and
// whole new texts now and then: the store keeps its invariant and reads as the string the
// same edits make.
TEST(block_text, random_edits_read_as_a_plain_string)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        BlockText text;
        std::u16string model;
        for (int step = 0; step < 700; ++step) {
            SCOPED_TRACE(step);
            const bool big = random() % 12 == 0;
            const std::size_t begin = random() % (model.size() + 1);
            const std::size_t reach = big ? 6 * Block : 9;
            const std::size_t end = begin + random() % (std::min(model.size() - begin, reach) + 1);
            std::u16string with = Random(random, random() % (big ? 5 * Block : 6));
            // Keep the text about a few dozen blocks long.
            if (model.size() > 40 * Block)
                with.clear();
            if (random() % 100 == 0) {
                std::u16string old = with;
                model.swap(old);
                std::u16string taken = with;
                text.swap(taken);
                ASSERT_EQ(taken, old);
            } else if (random() % 6 == 0) {
                model.replace(begin, end - begin, with);
                if (random() % 2 == 0)
                    with.reserve(with.size() + random() % Block);
                text.replaceTaking(begin, end, with);
                ASSERT_TRUE(with.empty());
            } else {
                model.replace(begin, end - begin, with);
                text.replace(begin, end, with);
            }
            ExpectReadsAs(text, model, random);
        }
    }
}

// Typing at the start of a long text right after typing at its end moves no more than the
// block typed into: every other block's units stay where they were.
TEST(block_text, an_edit_far_from_the_last_moves_no_other_block)
{
    std::u16string text(100 * Block, u'x');
    BlockText store;
    store.swap(text);
    store.replace(store.size(), store.size(), u"end");
    const std::vector<std::size_t> probes = {2 * Block, 50 * Block, store.size() - 2 * Block};
    std::vector<const char16_t *> before;
    for (const std::size_t at : probes)
        before.push_back(store.ref().runAt(at).data());
    for (int i = 0; i < 3 * static_cast<int>(Block); ++i) {
        store.replace(0, 0, u"a"); // Ctrl+Home and typing, enough to split the first block
        if (i % 1000 == 0)
            store.replace(store.size(), store.size(), u"z");
    }
    EXPECT_EQ(store.checkInvariant(), "");
    for (std::size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(store.ref().runAt(probes[i] + 3 * Block).data(), before[i]) << probes[i];
    // A long removal across many blocks and an insert in the middle keep the rest too.
    const char16_t *last = store.ref().runAt(store.size() - Block).data();
    store.replace(10 * Block, 40 * Block, u"cut");
    store.replace(20 * Block, 20 * Block, std::u16string(3 * Block, u'm'));
    EXPECT_EQ(store.ref().runAt(store.size() - Block).data(), last);
    EXPECT_EQ(store.checkInvariant(), "");
}

// A long string written in is taken over, not copied: its blocks view its buffer, and the
// store holds the text about once, also after typing at both ends. Once most of it is gone,
// what is left is copied out and the string goes.
TEST(block_text, a_long_string_is_taken_over_and_let_go)
{
    constexpr std::size_t Size = 200 * Block;
    BlockText store;
    std::u16string paste(Size, u'p');
    const char16_t *buffer = paste.data();
    store.replaceTaking(0, 0, paste);
    EXPECT_TRUE(paste.empty());
    EXPECT_EQ(store.ref().runAt(0).data(), buffer);
    EXPECT_EQ(store.ref().runAt(Size / 2).data(), buffer + Size / 2);
    for (int i = 0; i < 100; ++i) {
        store.replace(0, 0, u"a");
        store.replace(store.size(), store.size(), u"z");
    }
    EXPECT_EQ(store.checkInvariant(), "");
    EXPECT_LE(store.unitsHeld(), store.size() + 2 * Block);

    // A conversion written over the middle: the old middle goes with the string it viewed
    // only once little of that string is left.
    std::u16string middle(Size / 2, u'm');
    const char16_t *middleBuffer = middle.data();
    store.replaceTaking(Size / 4, Size / 4 + Size / 2, middle);
    EXPECT_EQ(store.ref().runAt(Size / 4 + 100).data(), middleBuffer + 100);
    EXPECT_EQ(store.checkInvariant(), "");
    EXPECT_LE(store.unitsHeld(), store.size() + Size / 2 + 2 * Block);
    store.replace(0, Size / 4 + 100, u"");
    store.replace(Size / 2 - 100, store.size(), u"");
    EXPECT_EQ(store.checkInvariant(), "");
    EXPECT_LE(store.unitsHeld(), store.size() + 2 * Block);
    EXPECT_EQ(store.ref().copy(), std::u16string(Size / 2 - 100, u'm'));
}

// A text taken whole and left as it was comes back as the same buffer; one edited comes
// back as a copy, in one piece.
TEST(block_text, swap_gives_the_taken_buffer_back)
{
    BlockText store;
    std::u16string text(10 * Block, u'y');
    const char16_t *buffer = text.data();
    store.swap(text);
    EXPECT_TRUE(text.empty());
    std::u16string back(5 * Block, u'w');
    store.swap(back);
    EXPECT_EQ(back.data(), buffer);
    EXPECT_EQ(back.size(), 10 * Block);

    store.replace(10, 20, u"z");
    std::u16string edited;
    store.swap(edited);
    EXPECT_EQ(edited, std::u16string(10, u'w') + u"z" + std::u16string(5 * Block - 20, u'w'));
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.checkInvariant(), "");
}

// The old text a swap gives back is the text, unit for unit, whatever room its string got:
// an edited short text once came back with the string's spare capacity after it.
TEST(block_text, swap_gives_an_edited_text_back_exactly)
{
    for (std::size_t n = 1; n <= 40; ++n) {
        BlockText store;
        std::u16string text(n, u'a');
        store.swap(text);
        store.replace(n / 2, n / 2, u"XYZWV");
        std::u16string expected(n, u'a');
        expected.insert(n / 2, u"XYZWV");
        std::u16string next = u"q";
        store.swap(next);
        EXPECT_EQ(next, expected) << n << " units";
    }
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
TEST(text_ref, common_ends_across_two_pieces)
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

// A look at many pieces: reads in order and at random, either way through the pieces, and
// walks that stop early, against the text joined.
TEST(text_ref, many_pieces_read_as_the_text_joined)
{
    const std::vector<std::u16string> parts = {u"ab", u"cde", u"f", u"ghij", u"k"};
    std::vector<std::u16string_view> pieces;
    std::vector<std::size_t> starts = {0};
    std::u16string joined;
    for (const std::u16string &part : parts) {
        pieces.push_back(part);
        joined += part;
        starts.push_back(joined.size());
    }
    const TextPieces table{pieces.data(), starts.data(), pieces.size()};
    const TextRef text(table);
    ASSERT_EQ(text.size(), joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i)
        EXPECT_EQ(text[i], joined[i]);
    for (const std::size_t i : {10u, 0u, 5u, 4u, 6u, 2u})
        EXPECT_EQ(text[i], joined[i]);
    for (std::size_t pos = 0; pos <= joined.size(); ++pos) {
        for (std::size_t n = 0; pos + n <= joined.size() + 1; ++n) {
            const std::u16string expected = joined.substr(pos, n);
            EXPECT_EQ(text.copy(pos, n), expected);
            EXPECT_TRUE(text.sub(pos, n) == TextRef(expected));
            std::u16string backward;
            text.sub(pos, n).forEachPieceBackward(0, n, [&](std::u16string_view p) { backward.insert(0, p); });
            EXPECT_EQ(backward, expected);
            bool contiguous = false;
            const std::u16string_view one = text.piece(pos, n, contiguous);
            if (contiguous) {
                EXPECT_EQ(one, expected);
            }
        }
    }
    std::u16string upToG;
    text.forEachPiece(1, 100, [&](std::u16string_view p) {
        upToG += p;
        return p.find(u'g') == std::u16string_view::npos;
    });
    EXPECT_EQ(upToG, u"bcdefghij");
    EXPECT_EQ(text.runAt(3), u"de");
    EXPECT_EQ(exact_text::commonPrefix(text, u"abcdefgX"), 7u);
    EXPECT_EQ(exact_text::commonSuffix(text, u"Xfghijk", 100), 6u);
}

} // namespace
