// Tests of the visual lines: after any sequence of edits, finished lines equal a whole wrap of
// the same text, and no line ever starts where a caret cannot stand.
#include "text_view/document/atoms.h"
#include "text_view/layout/visual_lines.h"

#include "text_view/layout/line_layout_cache.h"
#include "text_view/layout/text_boundaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::vector<std::size_t> Starts(const VisualLines &lines)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lines.count().index; ++i)
        starts.push_back(lines.start(LineNo{i}).at);
    return starts;
}

std::vector<std::size_t> WholeWrap(std::u16string_view text, qreal width)
{
    VisualLines lines;
    lines.setWidth(width);
    lines.reset(text);
    return Starts(lines);
}

void FinishWrap(VisualLines &lines, std::u16string_view text)
{
    for (int slices = 0; !lines.isComplete(); ++slices) {
        ASSERT_LT(slices, 100000) << "the wrap never finishes";
        lines.continueWrap(text, 7);
    }
}

// Every start rises and lies where a caret can stand; what the lines say of themselves holds.
void ExpectSound(VisualLines &lines, std::u16string_view text, const std::string &step)
{
    const std::vector<std::size_t> starts = Starts(lines);
    ASSERT_FALSE(starts.empty()) << step;
    ASSERT_EQ(starts.front(), 0u) << step;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        ASSERT_FALSE(exact_text::isInsideAtom(text, starts[i]))
            << step << ": line " << i << " starts inside an atom at " << starts[i];
        if (i > 0) {
            ASSERT_LT(starts[i - 1], starts[i]) << step << ": line " << i;
        }
    }
    const std::string fault = lines.checkInvariant(text);
    ASSERT_TRUE(fault.empty()) << step << ": " << fault;
}

// Pieces of text drawn so that the awkward places come often: line breaks and their halves,
// surrogate pairs and their halves, marks, spaces, runs of equal words that pass a word down
// from line to line, long words.
std::u16string Piece(std::mt19937 &random)
{
    static const std::u16string pieces[] = {
        u"a"s,
        u"w"s,
        u" "s,
        u"-"s,
        u"\r\n"s,
        u"\r"s,
        u"\n"s,
        u"\t"s,
        u"\u00AD"s,
        u"\u6771"s,
        u"\U0001F600"s,
        u"\xD83D"s,
        u"\xDE00"s,
        u"e\u0301"s,
        u"\u00A0"s,
        u"  "s,
        u"abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd "s,
        u"word "s,
        u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"s,
    };
    return pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
}

std::u16string RandomText(std::mt19937 &random, std::size_t pieces)
{
    std::u16string text;
    for (std::size_t i = 0; i < pieces; ++i)
        text += Piece(random);
    return text;
}

struct Edit {
    std::size_t position;
    std::size_t removed;
    std::u16string inserted;
};

// Program writes (long and short), deletions, and writes at the edges of line breaks.
Edit RandomEdit(std::mt19937 &random, std::u16string_view text)
{
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    std::size_t position = below(text.size());
    const std::size_t kind = below(9);
    if (kind == 0) {
        // Next to a CR or an LF, where a break can be made or split.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t at = (position + i) % text.size();
            if (text[at] == u'\r' || text[at] == u'\n') {
                position = at + below(1);
                break;
            }
        }
        static const std::u16string edges[] = {u"\r"s, u"\n"s, u"\r\n"s, u"x"s, u""s};
        return {position, below(1) && position < text.size() ? 1u : 0u, edges[below(std::size(edges) - 1)]};
    }
    const std::size_t room = text.size() - position;
    switch (kind) {
    case 1: return {position, std::min(room, below(3)), {}}; // a few units deleted
    case 2: return {position, room == 0 ? 0 : below(room), {}}; // a long deletion
    case 3: return {0, below(std::min<std::size_t>(room, 40)), {}}; // at the start
    case 4: return {position, 0, RandomText(random, 20 + below(200))}; // a long write
    case 5: return {position, std::min(room, below(200)), RandomText(random, below(40))};
    default: return {position, std::min(room, below(2)), Piece(random)};
    }
}

// A long write before a paragraph leaves estimated starts inside it; a deletion from one of
// them into the paragraph left that start standing at the deletion, taken for proof of the
// lines after it, so the finished lines kept starts that a whole wrap does not have.
TEST(visual_lines, regression_a_start_at_a_deletion_proves_nothing)
{
    constexpr qreal Width = 400;
    std::u16string paragraph;
    for (std::size_t i = 0; i < 300; ++i)
        paragraph += std::u16string(1 + i % 7, u'a') + u' ';
    std::u16string write;
    for (int i = 0; i < 60; ++i)
        write += std::u16string(20, u'y') + u"\r\n";
    std::u16string text = u"x\r\n" + paragraph;
    VisualLines lines;
    lines.setWidth(Width);
    lines.reset(text);
    text.insert(3, write);
    lines.edited(text, 3, 0, write.size(), 1);
    ASSERT_FALSE(lines.isComplete());
    const std::vector<std::size_t> whole = WholeWrap(text, Width);
    const std::vector<std::size_t> starts = Starts(lines);
    const std::size_t writeEnd = 3 + write.size();
    int tried = 0;
    for (std::size_t line = lines.exactLines().index; line < starts.size() && starts[line] < writeEnd; ++line) {
        // An estimated start that a fresh wrap meets, deleted from up to just before the start
        // of a line of the paragraph.
        const std::size_t at = starts[line];
        if (!std::binary_search(whole.begin(), whole.end(), at))
            continue;
        const auto next = std::upper_bound(starts.begin(), starts.end(), writeEnd + 10);
        ASSERT_NE(next, starts.end());
        const std::size_t removed = *next - 2 - at;
        VisualLines edited = lines;
        std::u16string after = text;
        after.erase(at, removed);
        edited.edited(after, at, removed, 0, 1);
        EXPECT_EQ(edited.checkInvariant(after), "") << "deletion at " << at;
        FinishWrap(edited, after);
        EXPECT_EQ(Starts(edited), WholeWrap(after, Width)) << "deletion at " << at;
        ++tried;
    }
    EXPECT_GT(tried, 0) << "no estimated start inside the write is a start of the whole wrap";
}

// The wrap adds cached advances, a combining mark as 0, while each line is shaped whole:
// a line whose shaping came out wider than the advances said ran past the right edge.
// Every shaped line fits, in scripts whose marks and joining the advances do not see.
TEST(visual_lines, regression_every_shaped_line_fits_the_width)
{
    struct Row {
        const char *name;
        std::u16string paragraph;
    };
    const std::vector<Row> table = {
        {"Devanagari",
         u"\u0938\u092D\u0940 \u092E\u0928\u0941\u0937\u094D\u092F\u094B\u0902 \u0915\u094B "
         u"\u0917\u094C\u0930\u0935 \u0914\u0930 \u0905\u0927\u093F\u0915\u093E\u0930\u094B\u0902 "
         u"\u0915\u0947 \u092E\u093E\u092E\u0932\u0947 \u092E\u0947\u0902 \u091C\u0928\u094D\u092E\u091C\u093E\u0924 "
         u"\u0938\u094D\u0935\u0924\u0902\u0924\u094D\u0930\u0924\u093E \u0914\u0930 "
         u"\u0938\u092E\u093E\u0928\u0924\u093E \u092A\u094D\u0930\u093E\u092A\u094D\u0924 \u0939\u0948\u0964 "s},
        {"Thai without spaces", u"\u0E21\u0E19\u0E38\u0E29\u0E22\u0E4C\u0E17\u0E31\u0E49\u0E07\u0E2B\u0E25\u0E32\u0E22"
                                u"\u0E40\u0E01\u0E34\u0E14\u0E21\u0E32\u0E21\u0E35\u0E2D\u0E34\u0E2A\u0E23\u0E30"
                                u"\u0E41\u0E25\u0E30\u0E40\u0E2A\u0E21\u0E2D\u0E20\u0E32\u0E04\u0E01\u0E31\u0E19"
                                u"\u0E43\u0E19\u0E28\u0E31\u0E01\u0E14\u0E34\u0E4C\u0E28\u0E23\u0E35 "s},
        {"Vietnamese with combining marks",
         u"Ta\u0302\u0301t ca\u0309 mo\u0323i ngu\u031Bo\u031B\u0300i "
         u"sinh ra \u0111e\u0302\u0300u \u0111u\u031Bo\u031B\u0323c tu\u031B\u0323 do "
         u"va\u0300 bi\u0300nh \u0111a\u0306\u0309ng ve\u0302\u0300 pha\u0309m gia\u0301 "s},
        {"Arabic",
         u"\u064A\u0648\u0644\u062F \u062C\u0645\u064A\u0639 \u0627\u0644\u0646\u0627\u0633 "
         u"\u0623\u062D\u0631\u0627\u0631\u064B\u0627 \u0645\u062A\u0633\u0627\u0648\u064A\u0646 "
         u"\u0641\u064A \u0627\u0644\u0643\u0631\u0627\u0645\u0629 \u0648\u0627\u0644\u062D\u0642\u0648\u0642\u060C "s},
        {"Latin, Devanagari and Arabic words in turn",
         u"word \u0905\u0927\u093F\u0915\u093E\u0930\u094B\u0902 \u0627\u0644\u0646\u0627\u0633 "
         u"Tie\u0302\u0301ng \u092E\u0928\u0941\u0937\u094D\u092F \u0E21\u0E19\u0E38\u0E29\u0E22\u0E4C "s},
    };
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    for (const Row &row : table) {
        std::u16string text;
        for (int i = 0; i < 12; ++i)
            text += row.paragraph;
        // The same paragraph once more as one word, which wraps anywhere, and after a line break.
        std::u16string word = row.paragraph;
        std::erase(word, u' ');
        text += word + word + u"\r\n" + row.paragraph;
        for (const qreal width : {377.0, 121.0, 45.0}) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(width) + " px");
            VisualLines lines;
            lines.setFont(font);
            lines.setWidth(width);
            lines.reset(text);
            ASSERT_EQ(lines.checkInvariant(text), "");
            for (std::size_t i = 0; i < lines.count().index; ++i) {
                const std::size_t begin = lines.start(LineNo{i}).at;
                // Spaces hang past the edge, as in Qt's own wrap.
                std::size_t end = lines.contentEnd(text, LineNo{i}).at;
                while (end > begin && text[end - 1] == u' ')
                    --end;
                // One character wider than the line stands alone.
                if (exact_text::nextCaretPosition(text, begin) >= end)
                    continue;
                const qreal shaped =
                    LineLayoutCache::shape(font, text, TextPos{begin}, TextPos{end})->lineAt(0).naturalTextWidth();
                EXPECT_LE(shaped, width) << "line " << i << " of " << lines.count().index << ", units [" << begin
                                         << ", " << end << ")";
            }
        }
    }
}

// A CR written over the unit before an estimated start at an LF (or a high surrogate before
// one at a low surrogate) made one unit of the two, and the start was kept inside it.
TEST(visual_lines, regression_no_estimated_start_inside_a_unit)
{
    struct Case {
        const char *name;
        char16_t run; // the unit of a long write of them
        char16_t joinsBefore; // written over the unit before a start, it makes one atom with it
    };
    const Case cases[] = {
        {"a CR before an LF", u'\n', u'\r'},
        {"a high surrogate before a low one", u'\xDE00', u'\xD83D'},
    };
    for (const Case &c : cases) {
        std::u16string text = u"x\r\n"s;
        for (int i = 0; i < 100; ++i)
            text += u"one two three ";
        VisualLines lines;
        lines.setWidth(120);
        lines.reset(text);
        const std::u16string write(2000, c.run);
        text.insert(3, write);
        lines.edited(text, 3, 0, write.size(), 1);
        ASSERT_FALSE(lines.isComplete()) << c.name;
        const std::vector<std::size_t> starts = Starts(lines);
        int tried = 0;
        for (std::size_t line = lines.exactLines().index; line < starts.size() && starts[line] < 3 + write.size();
             ++line) {
            const std::size_t at = starts[line];
            if (at <= 4)
                continue;
            VisualLines edited = lines;
            std::u16string after = text;
            after[at - 1] = c.joinsBefore;
            edited.edited(after, at - 1, 1, 1, 1);
            EXPECT_EQ(edited.checkInvariant(after), "") << c.name << ", at " << at;
            FinishWrap(edited, after);
            EXPECT_EQ(Starts(edited), WholeWrap(after, 120)) << c.name << ", at " << at;
            ++tried;
        }
        EXPECT_GT(tried, 0) << c.name;
    }
}

struct Sequence {
    unsigned seed;
    qreal width;
    std::size_t budget;
};

class VisualLinesProperty : public testing::TestWithParam<Sequence>
{
};

TEST_P(VisualLinesProperty, finished_lines_equal_a_whole_wrap_and_every_start_is_a_caret_place)
{
    const Sequence run = GetParam();
    std::mt19937 random(run.seed);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    std::u16string text = RandomText(random, below(60));
    VisualLines lines;
    qreal width = run.width;
    lines.setWidth(width);
    lines.reset(text);
    for (int step = 0; step < 300; ++step) {
        const std::string name = "seed " + std::to_string(run.seed) + " step " + std::to_string(step);
        const std::size_t what = below(19);
        if (what == 0) {
            // A new width wraps the whole text anew, as the view does.
            width = 20.0 + static_cast<qreal>(below(400));
            lines.setWidth(width);
            lines.reset(text);
        } else if (what <= 3) {
            lines.continueWrap(text, 1 + below(run.budget));
        } else if (what <= 5) {
            // The view wraps the lines it shows on their own, far below the exact ones.
            lines.wrapLocally(text, LineNo{below(lines.count().index)}, 1 + below(12));
        } else {
            const Edit edit = RandomEdit(random, text);
            const std::vector<std::size_t> before = Starts(lines);
            text.replace(edit.position, edit.removed, edit.inserted);
            const std::size_t budget = 1 + below(run.budget);
            const VisualLines::Change change =
                lines.edited(text, edit.position, edit.removed, edit.inserted.size(), budget);
            const std::vector<std::size_t> after = Starts(lines);
            // The lines before the change are the same lines; the count adds up.
            ASSERT_LE(change.first.index, before.size()) << name;
            ASSERT_EQ(after.size(), before.size() - change.removed + change.added) << name;
            ASSERT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(change.first.index),
                                   after.begin()))
                << name << ": a line before the change moved";
        }
        ExpectSound(lines, text, name);
        if (below(15) == 0) {
            FinishWrap(lines, text);
            ASSERT_EQ(Starts(lines), WholeWrap(text, width)) << name << ", finished";
        }
    }
    FinishWrap(lines, text);
    EXPECT_EQ(Starts(lines), WholeWrap(text, width)) << "seed " << run.seed << ", finished at the end";
}

std::vector<Sequence> Sequences()
{
    std::vector<Sequence> runs;
    // TEVRIN_VISUAL_LINES_SEEDS=2000 for a longer search.
    const unsigned count = qEnvironmentVariableIsSet("TEVRIN_VISUAL_LINES_SEEDS")
                               ? static_cast<unsigned>(qEnvironmentVariableIntValue("TEVRIN_VISUAL_LINES_SEEDS"))
                               : 60;
    for (unsigned seed = 1; seed <= count; ++seed)
        runs.push_back({seed, 40.0 + 37.0 * (seed % 9), seed % 3 == 0 ? 600 : 1 + seed % 6});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(random_edits, VisualLinesProperty, testing::ValuesIn(Sequences()),
                         [](const testing::TestParamInfo<Sequence> &suite) {
                             return "seed_" + std::to_string(suite.param.seed);
                         });

} // namespace
