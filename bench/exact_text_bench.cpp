// The exact text's caret, word and counting steps, at 1 KiB and at 10 MiB of one line,
// against a baseline in the same run: a caret step must cost the same at any length (it
// looks at a bounded window), and counting the code points of a whole text (the report
// line's positions, at each converting tick while a box holds characters outside the code
// page) must cost about one plain pass over it (std::count of the same units). The line
// around a place costs the same in one line of 100 MiB as in one of 1 MiB. The store: an
// edit at the start right after one at the end costs the same in 100 MiB as in 1 KiB (it
// moves one block, never the text), reading a text in its blocks unit by unit costs about
// what reading one string does, and the line starts' gap moved across 100 MiB of prose.
// Ends with the ratios of the medians (or of the single runs without repetitions).
#include "ratio_reporter.h"
#include "text_view/document/block_text.h"
#include "text_view/document/line_starts.h"
#include "text_view/document/text_counts.h"
#include "text_view/layout/text_boundaries.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr std::size_t KiB1 = 512; // units
constexpr std::size_t MiB1 = 524288; // units
constexpr std::size_t MiB10 = 5 * 1048576; // units
constexpr std::size_t MiB100 = 50 * 1048576; // units

// One line of Hebrew words with vowel points (no ASCII pair in it, so every caret step
// asks the grapheme finder), an emoji sequence now and then, spaces between.
const std::u16string &Pointed(std::size_t length)
{
    static std::map<std::size_t, std::u16string> texts;
    std::u16string &text = texts[length];
    if (text.empty()) {
        static constexpr std::u16string_view words[] = {
            u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", u"\u05E2\u05D5\u05B9\u05DC\u05B8\u05DD",
            u"\U0001F468\u200D\U0001F469\u200D\U0001F467",
            u"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA"};
        for (std::size_t i = 0; text.size() < length; ++i) {
            text += words[(i * 5 + i / 7) % std::size(words)];
            text += u' ';
        }
        text.resize(length);
    }
    return text;
}

template <std::size_t (*Step)(std::u16string_view, std::size_t)> void CaretSteps(benchmark::State &state)
{
    const std::u16string &text = Pointed(static_cast<std::size_t>(state.range(0)));
    // Twenty steps from the same place of both texts (their starts are the same), as a
    // held arrow key makes them; short of the ends of the 1 KiB text, where a step would
    // cost nothing.
    for (auto _ : state) {
        std::size_t at = KiB1 / 2;
        for (int i = 0; i < 20; ++i)
            at = Step(text, at);
        benchmark::DoNotOptimize(at);
    }
}

std::size_t Right(std::u16string_view text, std::size_t at)
{
    return exact_text::nextCaretPosition(text, at);
}
std::size_t Left(std::u16string_view text, std::size_t at)
{
    return exact_text::previousCaretPosition(text, at);
}
std::size_t WordRight(std::u16string_view text, std::size_t at)
{
    return exact_text::nextWordStart(text, at);
}
std::size_t WordLeft(std::u16string_view text, std::size_t at)
{
    return exact_text::previousWordStart(text, at);
}

void BM_Right(benchmark::State &state)
{
    CaretSteps<Right>(state);
}
void BM_Left(benchmark::State &state)
{
    CaretSteps<Left>(state);
}
void BM_WordRight(benchmark::State &state)
{
    CaretSteps<WordRight>(state);
}
void BM_WordLeft(benchmark::State &state)
{
    CaretSteps<WordLeft>(state);
}

// The line around the middle of one line, as a triple-click drag asks at each move and a
// screen reader for its paragraph: it looks at a bounded stretch, so it costs the same in a
// line of 100 MiB as in one of 1 MiB.
void BM_LineAround(benchmark::State &state)
{
    const std::u16string &text = Pointed(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(exact_text::lineAround(text, text.size() / 2));
}

void BM_CodePoints(benchmark::State &state)
{
    const std::u16string &text = Pointed(MiB10);
    for (auto _ : state)
        benchmark::DoNotOptimize(exact_text::codePoints(text));
}

void BM_CountBaseline(benchmark::State &state)
{
    const std::u16string &text = Pointed(MiB10);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(text.begin(), text.end(), u' '));
}

// A key at the end, then one at the start: each edit far from the last.
void BM_FarEdits(benchmark::State &state)
{
    BlockText store;
    std::u16string text = Pointed(static_cast<std::size_t>(state.range(0)));
    store.swap(text);
    for (auto _ : state) {
        store.replace(store.size(), store.size(), u"a");
        store.replace(0, 0, u"b");
    }
    benchmark::DoNotOptimize(store.size());
}

// Every unit of 10 MiB read in order through operator[], as the layout and the line breaks
// read: in the store's blocks, and in one string.
void ReadInOrder(benchmark::State &state, TextRef text)
{
    for (auto _ : state) {
        // As a caller that got the look from the document: nothing of it known here.
        benchmark::DoNotOptimize(text);
        std::size_t spaces = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            spaces += text[i] == u' ' ? 1U : 0U;
        benchmark::DoNotOptimize(spaces);
    }
}

void BM_ReadBlocks(benchmark::State &state)
{
    BlockText store;
    store.replace(0, 0, Pointed(MiB10));
    store.replace(MiB10 / 2, MiB10 / 2, u"x"); // not one taken string: blocks of their own
    ReadInOrder(state, store.ref());
}

void BM_ReadString(benchmark::State &state)
{
    ReadInOrder(state, TextRef(Pointed(MiB10)));
}

void BM_CodePointsInBlocks(benchmark::State &state)
{
    BlockText store;
    store.replace(0, 0, Pointed(MiB10));
    for (auto _ : state)
        benchmark::DoNotOptimize(exact_text::codePoints(store.ref()));
}

// The line starts of 100 MiB of prose, about 1.2 M visual lines: a line changed at the
// start right after one at the end moves the gap across all of them.
void BM_LineStartsFarShift(benchmark::State &state)
{
    LineStarts starts;
    const auto lines = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < lines; ++i)
        starts.push_back(i * 42);
    for (auto _ : state) {
        starts.shift(lines - 1, 1);
        starts.shift(1, 1);
    }
    benchmark::DoNotOptimize(starts.back());
}

BENCHMARK(BM_Right)->Arg(KiB1)->Arg(MiB10);
BENCHMARK(BM_Left)->Arg(KiB1)->Arg(MiB10);
BENCHMARK(BM_WordRight)->Arg(KiB1)->Arg(MiB10);
BENCHMARK(BM_WordLeft)->Arg(KiB1)->Arg(MiB10);
BENCHMARK(BM_LineAround)->Arg(MiB1)->Arg(MiB100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodePoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarEdits)->Arg(KiB1)->Arg(MiB100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodePointsInBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineStartsFarShift)->Arg(12000)->Arg(1200000)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RatioReporter &reporter)
{
    bench::RatioReporter::printHeading();
    for (const std::string name : {"BM_Right", "BM_Left", "BM_WordRight", "BM_WordLeft"})
        reporter.printRatio(name + " at 10 MiB / at 1 KiB", name + "/" + std::to_string(MiB10),
                            name + "/" + std::to_string(KiB1));
    reporter.printRatio("BM_LineAround at 100 MiB / at 1 MiB", "BM_LineAround/" + std::to_string(MiB100),
                        "BM_LineAround/" + std::to_string(MiB1));
    reporter.printRatio("codePoints of 10 MiB / one std::count pass", "BM_CodePoints", "BM_CountBaseline");
    reporter.printRatio("two far edits in the store at 100 MiB / at 1 KiB", "BM_FarEdits/" + std::to_string(MiB100),
                        "BM_FarEdits/" + std::to_string(KiB1));
    reporter.printRatio("10 MiB read in order in blocks / in one string", "BM_ReadBlocks", "BM_ReadString");
    reporter.printRatio("codePoints of 10 MiB in blocks / in one string", "BM_CodePointsInBlocks", "BM_CodePoints");
    reporter.printRatio("line starts' gap across 1.2 M lines / across 12 K", "BM_LineStartsFarShift/1200000",
                        "BM_LineStartsFarShift/12000");
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
}
