// EncryptText and DecryptText on 1 MiB of Western prose (2^20 UTF-16 units), against
// memcpy of the same buffer and iconv UTF-16LE -> CP1252 of the same text, in one run.
// Ends with the ratios of the medians (or of the single runs without repetitions).
#include "cipher/shift_cipher.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLength = std::size_t{1} << 20;

// Prose with CR LF line breaks, accented letters, curly quotes, dashes and the euro sign.
const cipher::Text &Prose()
{
    static const cipher::Text text = [] {
        const std::u16string paragraphs[] = {
            u"The caf\u00e9 on the corner served cr\u00e8me br\u00fbl\u00e9e for 4,50 \u20ac, "
            u"and the waiter said \u201cit\u2019s the best in town\u201d \u2013 nobody argued.\r\n",
            u"In K\u00f6ln we met J\u00fcrgen and Fran\u00e7oise; their na\u00efve plan "
            u"\u2018to walk to M\u00fcnchen\u2019 lasted exactly one afternoon\u2026\r\n",
            u"Se\u00f1or Pe\u00f1a paid 1.200 \u20ac for the pi\u00f1ata, a r\u00e9sum\u00e9 "
            u"of fa\u00e7ades, and a sm\u00f6rg\u00e5sbord \u2014 \u201cworth every cent.\u201d\r\n\r\n",
            u"Plain lines matter too: most of any letter is ASCII, with commas, "
            u"full stops, (brackets) and numbers like 1984 or 2026.\r\n",
        };
        cipher::Text prose;
        prose.reserve(kLength + 256);
        for (std::size_t i = 0; prose.size() < kLength; ++i)
            prose += paragraphs[i % std::size(paragraphs)];
        prose.resize(kLength);
        return prose;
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLength
                                                      * sizeof(char16_t)));
}

void BM_EncryptText(benchmark::State &state)
{
    const cipher::Text &plain = Prose();
    for (auto _ : state) {
        auto result = cipher::EncryptText(plain);
        benchmark::DoNotOptimize(result);
    }
    SetBytes(state);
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

// The stock way to get the codes; it does only half of the work (no shift, no way back).
void BM_Iconv(benchmark::State &state)
{
    iconv_t converter = iconv_open("CP1252", "UTF-16LE");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv has no CP1252");
        return;
    }
    const cipher::Text &plain = Prose();
    std::string input(reinterpret_cast<const char *>(plain.data()),
                      plain.size() * sizeof(char16_t));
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
BENCHMARK(BM_Iconv)->Unit(benchmark::kMicrosecond);

// The console report, keeping each benchmark's median real time (or its only run).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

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
        const double iconvTime = time("BM_Iconv");
        std::printf("\nRatios (%s real times):\n",
                    medians_.empty() ? "single-run" : "median");
        for (const char *name : {"BM_EncryptText", "BM_DecryptText"}) {
            const double t = time(name);
            if (t <= 0)
                continue;
            if (memcpyTime > 0)
                std::printf("  %-15s / memcpy: %6.2fx  (goal: at most 2x)\n", name + 3,
                            t / memcpyTime);
            if (iconvTime > 0)
                std::printf("  iconv / %-15s: %6.2fx  (goal: at least 10x)\n", name + 3,
                            iconvTime / t);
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
