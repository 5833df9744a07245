// The visual lines' cost of one keystroke: one unit written at the start of the text and
// taken away again, at 100 MiB and at 1 KiB, of prose and of one line, in the same run. An
// edit that the wrap catches up with soon must cost the same at any length of text. One word
// with no place to wrap never catches up: each keystroke wraps a bounded number of lines and
// leaves the rest as an estimate, which must cost the same at 100 MiB as at 1 MiB (at 1 KiB
// there are fewer lines than the bound).
//
//   cmake --preset release && cmake --build --preset release -j 6 --target visual_lines_bench
//   build/release/bench/visual_lines_bench --benchmark_repetitions=5
//
// Sizes are of UTF-16 text: 1 KiB = 512 units, 1 MiB = 524,288 units, 100 MiB = 52,428,800 units. Ends with the
// ratios of the medians (or of the single runs without repetitions).
#include "bench_support.h"
#include "main_window/text_view/visual_lines.h"
#include "ratio_reporter.h"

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

enum class Kind { Prose, OneLine, OneWord };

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
        else
            prepared->units += MakeText(length, kind == Kind::Prose ? Shape::Prose : Shape::OneLine);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(13);
        prepared->lines.setFont(font);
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

BENCHMARK(BM_ProseEditAtStart)->Arg(KiB1)->Arg(MiB100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneLineEditAtStart)->Arg(KiB1)->Arg(MiB100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneWordEditAtStart)->Arg(MiB1)->Arg(MiB100)->Unit(benchmark::kMicrosecond);

void PrintRatios(const RatioReporter &reporter)
{
    RatioReporter::printHeading();
    for (const std::string name : {"BM_ProseEditAtStart", "BM_OneLineEditAtStart"})
        reporter.printRatio(name + " at 100 MiB / at 1 KiB", name + "/" + std::to_string(MiB100),
                            name + "/" + std::to_string(KiB1));
    const std::string word = "BM_OneWordEditAtStart";
    reporter.printRatio(word + " at 100 MiB / at 1 MiB", word + "/" + std::to_string(MiB100),
                        word + "/" + std::to_string(MiB1));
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
