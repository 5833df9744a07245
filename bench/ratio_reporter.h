// The console report of a benchmark program that ends with ratios between its own runs:
// it keeps the median real time of each benchmark (or of its single run).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                m_times[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    // The time of a benchmark by its name and argument ("BM_Left/512"), in seconds; 0 if
    // it did not run.
    double time(const std::string &name) const
    {
        const auto it = m_times.find(name);
        return it == m_times.end() ? 0 : it->second;
    }

    // One line of the ratios: `label`, then the time of `name` over that of `baseline`.
    void printRatio(const std::string &label, const std::string &name, const std::string &baseline) const
    {
        std::printf("  %s: %.2fx\n", label.c_str(), time(name) / time(baseline));
    }

    static void printHeading() { std::printf("\nRatios (medians of this run):\n"); }

private:
    std::map<std::string, double> m_times;
};

} // namespace bench
