// EncryptText and DecryptText on 1 MiB of Western prose (2^20 UTF-16 units), against
// memcpy of the same buffer and iconv UTF-16LE -> CP1252 of the same text, in one run.
// Ends with the ratios of the medians (or of the single runs without repetitions).
#include "cipher/shift_cipher.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLength = std::size_t{1} << 20;

// Prose with CR LF line breaks, accented letters, curly quotes, dashes and the euro sign:
// sentences drawn in a fixed pseudo-random order, so that no short period repeats.
const cipher::Text &Prose()
{
    static const cipher::Text text = [] {
        const std::u16string sentences[] = {
            u"The meeting ran long, as they always do on a Monday. ",
            u"Nobody had read the minutes from last week, so we read them again. ",
            u"\u201cWe can\u2019t ship this before the audit,\u201d said Maria. ",
            u"The budget for the spring fair is 12,500 \u20ac, a little more than last year. ",
            u"After lunch the printer jammed twice and the coffee machine gave up entirely. ",
            u"Fran\u00e7ois brought cr\u00e8me br\u00fbl\u00e9e from the caf\u00e9 on the corner. ",
            u"In K\u00f6ln the trains were late again \u2013 nothing new there. ",
            u"J\u00fcrgen wrote the summary; Se\u00f1or Pe\u00f1a checked the figures. ",
            u"It\u2019s a long way from the station to the office, about twenty minutes on foot. ",
            u"Please send the r\u00e9sum\u00e9s to the committee by Friday at the latest. ",
            u"Tickets cost 45 \u20ac each, or 160 \u20ac for a group of four. ",
            u"She said she\u2019d think about it\u2026 and then said yes. ",
            u"The report has three parts: the survey, the results and the recommendations. ",
            u"Most of the data came from the regional offices in the north and the east. ",
            u"A few numbers were missing, so we used the averages of the previous quarter. ",
            u"The na\u00efve plan was to finish everything by the end of the month. ",
        };
        std::uint32_t state = 20261222;
        const auto next = [&state](std::uint32_t bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 16) % bound;
        };
        cipher::Text prose;
        prose.reserve(kLength + 256);
        while (prose.size() < kLength) {
            for (std::uint32_t n = 3 + next(4); n > 0; --n)
                prose += sentences[next(std::size(sentences))];
            prose += u"\r\n";
        }
        prose.resize(kLength);
        return prose;
    }();
    return text;
}

// The share of units that are not in the ranges shifted by plain addition, in percent.
double SpecialPercent(const cipher::Text &text)
{
    std::size_t special = 0;
    for (const char16_t unit : text)
        special += unit > 0xFF || (unit >= 0x80 - cipher::Shift && unit < 0xA0) || unit > 0xFF - cipher::Shift;
    return 100.0 * static_cast<double>(special) / static_cast<double>(text.size());
}

// The same prose with straight quotes, hyphens and "E" for the euro sign: only
// characters that shift by plain addition, which shows what the specials cost.
const cipher::Text &StraightProse()
{
    static const cipher::Text text = [] {
        cipher::Text straight = Prose();
        for (char16_t &unit : straight) {
            switch (unit) {
            case u'\u2018':
            case u'\u2019': unit = u'\''; break;
            case u'\u201c':
            case u'\u201d': unit = u'"'; break;
            case u'\u2013':
            case u'\u2014': unit = u'-'; break;
            case u'\u2026': unit = u'.'; break;
            case u'\u20ac': unit = u'E'; break;
            default: break;
            }
        }
        return straight;
    }();
    return text;
}

const cipher::Text &EncryptedProse()
{
    static const cipher::Text text = cipher::EncryptText(Prose()).value();
    return text;
}

void SetBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLength * sizeof(char16_t)));
}

void BM_EncryptText(benchmark::State &state)
{
    const cipher::Text &plain = Prose();
    for (auto _ : state) {
        auto result = cipher::EncryptText(plain);
        benchmark::DoNotOptimize(result);
    }
    SetBytes(state);
    state.counters["special_%"] = SpecialPercent(plain);
}

void BM_EncryptText_straight(benchmark::State &state)
{
    const cipher::Text &plain = StraightProse();
    for (auto _ : state) {
        auto result = cipher::EncryptText(plain);
        benchmark::DoNotOptimize(result);
    }
    SetBytes(state);
    state.counters["special_%"] = SpecialPercent(plain);
}

void BM_DecryptText(benchmark::State &state)
{
    const cipher::Text &encrypted = EncryptedProse();
    for (auto _ : state) {
        auto result = cipher::DecryptText(encrypted);
        benchmark::DoNotOptimize(result);
    }
    SetBytes(state);
}

// The floor for any per-character map: copying the UTF-16 buffer into a ready one.
void BM_Memcpy(benchmark::State &state)
{
    const cipher::Text &plain = Prose();
    std::vector<char16_t> copy(plain.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), plain.data(), plain.size() * sizeof(char16_t));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

#if defined(__SSE2__)
// For reference: the floor of a map that writes its result into the cache, a new string
// filled by 16-byte loads and stores. (memcpy of a buffer this size streams its stores
// past the cache.)
void BM_CopyLoop(benchmark::State &state)
{
    const cipher::Text &plain = Prose();
    for (auto _ : state) {
        cipher::Text copy;
        const std::size_t size = plain.size();
        copy.resize_and_overwrite(size, [&plain, size](char16_t *out, std::size_t) {
            for (std::size_t i = 0; i + 8 <= size; i += 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(plain.data() + i)));
            }
            return size;
        });
        benchmark::DoNotOptimize(copy);
    }
    SetBytes(state);
}
BENCHMARK(BM_CopyLoop)->Unit(benchmark::kMicrosecond);
#endif

// The stock way to get the codes; it does only half of the work (no shift, no way back).
void BM_Iconv(benchmark::State &state)
{
    iconv_t converter = iconv_open("CP1252", "UTF-16LE");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv has no CP1252");
        return;
    }
    const cipher::Text &plain = Prose();
    std::string input(reinterpret_cast<const char *>(plain.data()), plain.size() * sizeof(char16_t));
    std::string output(plain.size(), '\0');
    for (auto _ : state) {
        char *in = input.data();
        std::size_t inLeft = input.size();
        char *out = output.data();
        std::size_t outLeft = output.size();
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            state.SkipWithError("iconv refused the text");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    iconv_close(converter);
    SetBytes(state);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncryptText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecryptText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncryptText_straight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Iconv)->Unit(benchmark::kMicrosecond);

// The console report, keeping each benchmark's median real time (or its only run).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
    }

    void PrintRatios() const
    {
        const auto time = [this](const char *name) {
            const auto found = times_.find(name);
            return found == times_.end() ? 0.0 : found->second;
        };
        const double memcpyTime = time("BM_Memcpy");
        const double copyLoopTime = time("BM_CopyLoop");
        const double iconvTime = time("BM_Iconv");
        std::printf("\nRatios (%s real times):\n", medians_.empty() ? "single-run" : "median");
        for (const char *name : {"BM_EncryptText", "BM_DecryptText", "BM_EncryptText_straight"}) {
            const double t = time(name);
            if (t <= 0)
                continue;
            const bool goal = std::strcmp(name, "BM_EncryptText_straight") != 0;
            if (memcpyTime > 0)
                std::printf("  %-20s / memcpy: %6.2fx%s\n", name + 3, t / memcpyTime,
                            goal ? "  (goal: at most 2x)" : "");
            if (iconvTime > 0)
                std::printf("  iconv / %-20s: %6.2fx%s\n", name + 3, iconvTime / t,
                            goal ? "  (goal: at least 10x)" : "");
            if (copyLoopTime > 0)
                std::printf("  %-20s / copy loop: %6.2fx\n", name + 3, t / copyLoopTime);
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
