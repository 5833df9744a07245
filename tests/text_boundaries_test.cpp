// The exact text's positions: caret places, code points, words and lines.
#include "text_view/document/positions.h"
#include "text_view/layout/text_boundaries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using exact_text::Span;

// Text used by several tables.
const std::u16string Family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"; // 8 units, one cluster
// Each flag is two regional indicators, and each indicator is a surrogate pair, so caret places
// lie at 0, 4 and 8 only. The indicators pair up from the start of the run: a search that began at
// unit 2 would join the first flag's second half to the second flag's first.
const std::u16string Flags = u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"; // two flags, 4 units each
// One cluster longer than the first window a step looks in, and one far longer.
const std::u16string LongCluster = u"x" + std::u16string(300, u'\u0301');
// 5,001 units with one caret place at each end, so a step has to widen its search many times or
// give a place inside the cluster.
const std::u16string LongerCluster = u"x" + std::u16string(5000, u'\u0301');

// One step of a caret or word function: called with `text` and `from`, it must give `to`. Both are
// offsets in UTF-16 units, so an emoji outside the BMP counts as 2.
struct Move {
    const char *name;
    std::u16string text;
    std::size_t from;
    std::size_t to;
};

// Runs a table through any function that takes a text and a place and gives a place, so the caret
// and word tests share one loop. The text is handed over as a TextRef made from the row's string,
// which lives in the table until the call is over.
void Check(const std::vector<Move> &table, std::size_t (*move)(TextRef, std::size_t))
{
    for (const Move &row : table) {
        // The EXPECT below is one source line for all rows, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(move(row.text, row.from), row.to);
    }
}

// A step from the end stays there, and a place past the end gives the end: 7 in a text of 2 units
// gives 2. The long rows put the cluster far from the text's start or make it longer than one
// look: 1 unit before it and 5,001 in it take the caret from 1 to 5002.
TEST(exact_text, next_caret_position_passes_one_grapheme_cluster)
{
    Check(
        {
            {"ASCII letter", u"ab", 0, 1},
            {"at the end", u"ab", 2, 2},
            {"past the end", u"ab", 7, 2},
            {"CR LF is one", u"a\r\nb", 1, 3},
            {"lone CR", u"a\rb", 1, 2},
            {"surrogate pair", u"a\U0001F600b", 1, 3},
            {"letter and combining accent", u"e\u0301x", 0, 2},
            {"letter and two accents", u"e\u0301\u0302x", 0, 3},
            {"emoji ZWJ sequence", Family + u"x", 0, 8},
            {"first of two flags", Flags, 0, 4},
            {"second of two flags", Flags, 4, 8},
            {"skin tone modifier", u"\U0001F44D\U0001F3FDx", 0, 4},
            {"keycap", u"1\uFE0F\u20E3x", 0, 3},
            {"Hebrew letter and point", u"\u05D0\u05D1\u05B8\u05D2", 1, 3},
            {"tab", u"\tx", 0, 1},
            {"soft hyphen", u"a\u00ADb", 1, 2},
            {"lone high surrogate",
             u"a\xD800"
             u"b",
             1, 2},
            {"accent far into a long text", std::u16string(10000, u'x') + u"e\u0301y", 10000, 10002},
            {"accent after a long non-ASCII run", std::u16string(1000, u'\u05D0') + u"e\u0301y", 1000, 1002},
            {"pair after a leading vowel sign, where Qt's finder splits it", u"\u0C40\n\U0001F600\U0001F600", 2, 4},
            {"300 accents on one letter", LongCluster + u"y", 0, 301},
            {"5,000 accents on one letter, after non-ASCII", u"\u05D0" + LongerCluster + u"\u05D1", 1, 5002},
        },
        exact_text::nextCaretPosition);
}

// The mirror of the step forward, with two cases of its own. A place past the end counts as the
// end, so 9 in "ab" gives 1, the same as from 2. A place inside a cluster goes to that cluster's
// start: in x, e and two accents, 3 lies between the accents and gives 1.
TEST(exact_text, previous_caret_position_passes_one_grapheme_cluster)
{
    Check(
        {
            {"ASCII letter", u"ab", 2, 1},
            {"at the start", u"ab", 0, 0},
            {"past the end", u"ab", 9, 1},
            {"CR LF is one", u"a\r\nb", 3, 1},
            {"surrogate pair", u"a\U0001F600b", 3, 1},
            {"letter and combining accent", u"xe\u0301", 3, 1},
            {"emoji ZWJ sequence", u"x" + Family, 9, 1},
            {"second of two flags", Flags, 8, 4},
            {"first of two flags", Flags, 4, 0},
            {"keycap", u"x1\uFE0F\u20E3", 4, 1},
            {"from inside a cluster", u"xe\u0301\u0302", 3, 1},
            {"accent far into a long text", std::u16string(10000, u'x') + u"e\u0301", 10002, 10000},
            {"pair after a leading vowel sign, where Qt's finder splits it", u"\u0C40\n\U0001F600\U0001F600", 6, 4},
            {"300 accents on one letter", u"y" + LongCluster, 302, 1},
            {"5,000 accents on one letter, before non-ASCII", u"\u05D0" + LongerCluster + u"\u05D1", 5002, 1},
        },
        exact_text::previousCaretPosition);
}

// Both ends of a text are caret places. CR LF is one unit for the caret only in that order, so LF
// followed by CR has a place between them.
TEST(exact_text, caret_places_are_between_clusters)
{
    struct Row {
        const char *name;
        std::u16string text;
        std::size_t at;
        bool caret;
    };
    const std::vector<Row> table = {
        {"start", u"ab", 0, true},
        {"end", u"ab", 2, true},
        {"between letters", u"ab", 1, true},
        {"inside CR LF", u"a\r\nb", 2, false},
        {"after CR LF", u"a\r\nb", 3, true},
        {"between lone LF and CR", u"\n\r", 1, true},
        {"inside a surrogate pair", u"\U0001F600", 1, false},
        {"before a combining accent", u"e\u0301", 1, false},
        {"inside a ZWJ sequence", Family, 3, false},
        {"between two flags", Flags, 4, true},
        {"inside a flag", Flags, 2, false},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exact_text::isCaretPosition(row.text, row.at), row.caret);
    }
}

// A step passes one word, or one run of separators, and then the white space after it, but it
// stops at a CR LF, which takes a step of its own. In "one  \r\ntwo" the step from 0 passes the
// two spaces and stops at 5, before the break; in "one\r\ntwo" the step from 3 passes only the
// break, to 5.
TEST(exact_text, next_word_start_by_qt_word_rules)
{
    Check(
        {
            {"word and space", u"one two", 0, 4},
            {"from inside a word", u"one two", 1, 4},
            {"from the space", u"one two", 3, 4},
            {"last word to the end", u"one two", 4, 7},
            {"tab passed with the word", u"one\ttwo", 0, 4},
            {"spaces and tabs passed", u"one \t two", 0, 6},
            {"soft hyphen inside the word", u"soft\u00ADhyphen next", 0, 12},
            {"zero-width joiner inside the word", u"a\u200Db c", 0, 4},
            {"stops before a separator", u"a.b", 0, 1},
            {"a separator is a word", u"a.b", 1, 2},
            {"a run of separators is one word", u"a...b", 1, 4},
            {"separators and the spaces after", u"end.  next", 3, 6},
            {"stops before a line break", u"one\r\ntwo", 0, 3},
            {"spaces up to the line break only", u"one  \r\ntwo", 0, 5},
            {"goes over the line break", u"one\r\ntwo", 3, 5},
            {"from inside the line break", u"one\r\ntwo", 4, 5},
            {"accent inside the word", u"e\u0301b c", 0, 4},
            {"never inside a cluster", u"x-\u0301y", 1, 3},
            {"emoji is a word", u"\U0001F600 b", 0, 3},
            {"lone CR is white space", u"a\rb", 0, 2},
            {"at the end", u"ab", 2, 2},
        },
        exact_text::nextWordStart);
}

// Going back, the white space before the place is passed first and then the word before it: in
// "one two" the step from 4 passes the space at 3 and ends at 0. A line break again stops the
// step: from 7 in "one\r\n  two" only the two spaces are passed, to 5, and from 5 in "one\r\ntwo"
// only the break, to 3.
TEST(exact_text, previous_word_start_by_qt_word_rules)
{
    Check(
        {
            {"to the last word's start", u"one two", 7, 4},
            {"over the space to the word before", u"one two", 4, 0},
            {"from inside a word", u"one two", 6, 4},
            {"tab passed with the word", u"one\ttwo", 4, 0},
            {"soft hyphen inside the word", u"soft\u00ADhyphen", 11, 0},
            {"a run of separators is one word", u"a...b", 4, 1},
            {"word before separators", u"a...b", 1, 0},
            {"from a line's start over the break", u"one\r\ntwo", 5, 3},
            {"from a line's end to its first word", u"one\r\ntwo", 3, 0},
            {"spaces at a line's start stop there", u"one\r\n  two", 7, 5},
            {"from inside the line break", u"one\r\ntwo", 4, 3},
            {"spaces at the text's start", u"  one", 2, 0},
            {"emoji word", u"a \U0001F600", 4, 2},
            {"at the start", u"ab", 0, 0},
        },
        exact_text::previousWordStart);
}

// A line leaves out its closing CR LF and a paragraph takes it in, so for "ab\r\ncd" they are [0,
// 2) and [0, 4). A place between CR and LF belongs to the line they end; the place after LF starts
// the next line, even an empty one.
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
        EXPECT_EQ(exact_text::lineAround(row.text, row.at), row.line);
        EXPECT_EQ(exact_text::paragraphAround(row.text, row.at), row.paragraph);
        std::size_t begin = 0;
        std::size_t end = 0;
        // The overload that writes to two references must agree with the one that returns a Span.
        exact_text::lineAround(row.text, row.at, begin, end);
        // The parentheses around the Span keep the macro from taking the comma inside the braces
        // as one between its arguments.
        EXPECT_EQ((Span{begin, end}), row.line);
    }
}

// A line is found by looking at most LinePiece units either side of a place, so that a
// triple click or a screen reader's paragraph costs the same in a line of 100 MiB: a longer
// line is seen in pieces that start at multiples of LinePiece, never inside a surrogate pair.
TEST(exact_text, a_long_line_is_seen_in_pieces)
{
    constexpr std::size_t Piece = exact_text::LinePiece;
    // A short first line makes the long one start at 4, not at a multiple of LinePiece. Pieces are
    // counted from the text's start, so the long line's first piece is [4, Piece), 4 units short.
    const std::u16string head = u"ab\r\n";
    std::u16string text = head + std::u16string(3 * Piece, u'x') + u"\r\ncd";
    // The place of the CR. It is 4 units past 3 * Piece, so the line's last piece holds just 4
    // units.
    const std::size_t lineEnd = head.size() + 3 * Piece;
    // A surrogate pair across the start of the third piece goes with the third.
    text[2 * Piece - 1] = u'\xD83D';
    // The low half stands exactly on the multiple, so the cut moves back one unit: the second
    // piece ends at 2 * Piece - 1 and the third has Piece + 1 units.
    text[2 * Piece] = u'\xDE00';
    struct Row {
        const char *name;
        std::size_t at;
        Span line;
    };
    // A place on a cut belongs to the piece it starts, while the line's end belongs to the last
    // piece.
    const std::vector<Row> table = {
        {"in the first piece, from the line's start", head.size() + 10, {head.size(), Piece}},
        {"at the start of a piece", Piece, {Piece, 2 * Piece - 1}},
        {"at the end of the second piece", 2 * Piece - 2, {Piece, 2 * Piece - 1}},
        {"at a surrogate pair across two pieces", 2 * Piece - 1, {2 * Piece - 1, 3 * Piece}},
        {"in the last piece, up to the line's end", 3 * Piece + 2, {3 * Piece, lineEnd}},
        {"at the line's end", lineEnd, {3 * Piece, lineEnd}},
        {"a short line after a long one", lineEnd + 3, {lineEnd + 2, lineEnd + 4}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exact_text::lineAround(text, row.at), row.line);
    }
    // A paragraph holds its line break only in the piece that ends the line.
    EXPECT_EQ(exact_text::paragraphAround(text, 2 * Piece), (Span{2 * Piece - 1, 3 * Piece}));
    // The last piece of the paragraph goes 2 units past lineEnd, over CR and LF.
    EXPECT_EQ(exact_text::paragraphAround(text, lineEnd), (Span{3 * Piece, lineEnd + 2}));
    // A line of exactly one piece is one line.
    const std::u16string one = std::u16string(Piece, u'y') + u"\r\n";
    // This place is both a multiple of LinePiece and the line's end. It must give the whole line,
    // not an empty piece [Piece, Piece).
    EXPECT_EQ(exact_text::lineAround(one, Piece), (Span{0, Piece}));
    EXPECT_EQ(exact_text::lineAround(one, 0), (Span{0, Piece}));
}

} // namespace
