// The visual lines' cost of one keystroke: one unit written at the start of the text and
// taken away again, at 100 MiB and at 1 KiB, of prose and of one line, in the same run. An
// edit that the wrap catches up with soon must cost the same at any length of text. One word
// with no place to wrap never catches up: each keystroke wraps a bounded number of lines and
// leaves the rest as an estimate, which must cost the same at 100 MiB as at 1 MiB (at 1 KiB
// there are fewer lines than the bound). A line of Devanagari, whose every line the wrap
// shapes, keeps the first rule at 10 MiB; its whole wrap is set against a Latin one's.
//
//   cmake --preset release && cmake --build --preset release -j 6 --target visual_lines_bench
//   build/release/bench/visual_lines_bench --benchmark_repetitions=5
//
// Sizes are of UTF-16 text: 1 KiB = 512 units, 1 MiB = 524,288 units, 100 MiB = 52,428,800 units. Ends with the
// ratios of the medians (or of the single runs without repetitions).
#include "bench_support.h"
#include "ratio_reporter.h"
#include "text_view/layout/visual_lines.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

using namespace bench;

namespace {

constexpr std::size_t MiB100 = 100 * MiB1;
constexpr qreal Width = 360; // about the wrap width of a box of the main window

enum class Kind { Prose, OneLine, OneWord, Marked };

QFont Font()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    return font;
}

// One line of Devanagari words, exactly `length` units: vowel signs, a virama and nasal
// marks in every word, so that the wrap shapes each of its lines.
std::u16string MarkedText(std::size_t length)
{
    static constexpr std::u16string_view words[] = {u"\u0938\u092D\u0940",
                                                    u"\u092E\u0928\u0941\u0937\u094D\u092F\u094B\u0902",
                                                    u"\u0915\u094B",
                                                    u"\u0917\u094C\u0930\u0935",
                                                    u"\u0905\u0927\u093F\u0915\u093E\u0930\u094B\u0902",
                                                    u"\u0915\u0947",
                                                    u"\u092E\u093E\u092E\u0932\u0947",
                                                    u"\u0938\u094D\u0935\u0924\u0902\u0924\u094D\u0930\u0924\u093E"};
    std::u16string text;
    text.reserve(length + 16);
    for (std::size_t i = 0; text.size() < length; ++i) {
        text += words[(i * 5 + i / 3) % std::size(words)];
        text += u' ';
    }
    text.resize(length, u' ');
    return text;
}

// The text with the unit that the edit writes before it, and its lines without the unit.
struct Prepared {
    std::u16string units;
    VisualLines lines;
};

Prepared &PreparedText(Kind kind, std::size_t length)
{
    static std::map<std::pair<Kind, std::size_t>, std::unique_ptr<Prepared>> cache;
    std::unique_ptr<Prepared> &prepared = cache[{kind, length}];
    if (!prepared) {
        prepared = std::make_unique<Prepared>();
        prepared->units.reserve(length + 1);
        prepared->units += u'x';
        if (kind == Kind::OneWord)
            prepared->units.append(length, u'w');
        else if (kind == Kind::Marked)
            prepared->units += MarkedText(length);
        else
            prepared->units += MakeText(length, kind == Kind::Prose ? Shape::Prose : Shape::OneLine);
        prepared->lines.setFont(Font());
        prepared->lines.setWidth(Width);
        prepared->lines.reset(std::u16string_view(prepared->units).substr(1));
    }
    return *prepared;
}

// A key typed at the start and a backspace after it: the lines end as they began, so every
// iteration costs the same.
void EditAtStart(benchmark::State &state, Kind kind)
{
    Prepared &prepared = PreparedText(kind, static_cast<std::size_t>(state.range(0)));
    const std::u16string_view typed(prepared.units);
    const std::u16string_view untyped = typed.substr(1);
    state.counters["lines"] = static_cast<double>(prepared.lines.count().index);
    for (auto _ : state) {
        benchmark::DoNotOptimize(prepared.lines.edited(typed, 0, 0, 1));
        benchmark::DoNotOptimize(prepared.lines.edited(untyped, 0, 1, 0));
    }
    if (!prepared.lines.isComplete())
        state.SkipWithError("the lines did not end complete");
}

void BM_ProseEditAtStart(benchmark::State &state)
{
    EditAtStart(state, Kind::Prose);
}
void BM_OneLineEditAtStart(benchmark::State &state)
{
    EditAtStart(state, Kind::OneLine);
}

void BM_OneWordEditAtStart(benchmark::State &state)
{
    EditAtStart(state, Kind::OneWord);
}

// Every line of it is shaped by the wrap; a keystroke that the wrap catches up with soon
// costs the same at 10 MiB as at 1 KiB (a whole wrap of 100 MiB of it takes minutes).
void BM_MarkedEditAtStart(benchmark::State &state)
{
    EditAtStart(state, Kind::Marked);
}

// A whole wrap, as a new width or font makes: of the Devanagari line, whose every line the
// wrap shapes, against the same length of the Latin one.
void WholeWrap(benchmark::State &state, Kind kind)
{
    const std::u16string_view text = std::u16string_view(PreparedText(kind, MiB1).units).substr(1);
    VisualLines lines;
    lines.setFont(Font());
    lines.setWidth(Width);
    for (auto _ : state) {
        lines.reset(text);
        benchmark::DoNotOptimize(lines.count());
    }
}

void BM_WholeWrapOneLine(benchmark::State &state)
{
    WholeWrap(state, Kind::OneLine);
}
void BM_WholeWrapMarked(benchmark::State &state)
{
    WholeWrap(state, Kind::Marked);
}

BENCHMARK(BM_ProseEditAtStart)->Arg(KiB1)->Arg(MiB100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneLineEditAtStart)->Arg(KiB1)->Arg(MiB100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneWordEditAtStart)->Arg(MiB1)->Arg(MiB100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkedEditAtStart)->Arg(KiB1)->Arg(MiB10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeWrapOneLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeWrapMarked)->Unit(benchmark::kMillisecond);

void PrintRatios(const RatioReporter &reporter)
{
    RatioReporter::printHeading();
    for (const std::string name : {"BM_ProseEditAtStart", "BM_OneLineEditAtStart"})
        reporter.printRatio(name + " at 100 MiB / at 1 KiB", name + "/" + std::to_string(MiB100),
                            name + "/" + std::to_string(KiB1));
    const std::string word = "BM_OneWordEditAtStart";
    reporter.printRatio(word + " at 100 MiB / at 1 MiB", word + "/" + std::to_string(MiB100),
                        word + "/" + std::to_string(MiB1));
    const std::string marked = "BM_MarkedEditAtStart";
    reporter.printRatio(marked + " at 10 MiB / at 1 KiB", marked + "/" + std::to_string(MiB10),
                        marked + "/" + std::to_string(KiB1));
    reporter.printRatio(marked + " / BM_OneLineEditAtStart at 1 KiB", marked + "/" + std::to_string(KiB1),
                        "BM_OneLineEditAtStart/" + std::to_string(KiB1));
    reporter.printRatio("a whole wrap of 1 MiB, Devanagari / Latin", "BM_WholeWrapMarked", "BM_WholeWrapOneLine");
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts need a GUI application; the offscreen platform needs no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
}
