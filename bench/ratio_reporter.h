// A console reporter that also remembers each benchmark's time, so a benchmark program can print
// the ratios that matter (work against its floor, measured in the same run) when it is done.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvane::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                seconds_[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime() * TimeUnitFactor(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double Seconds(const std::string& name) const {
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }

    // Prints "label: a / b = ratio" for each pair of names present.
    void PrintRatios(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& ratios) const {
        std::printf("\nRatios (same run):\n");
        for (const auto& [label, names] : ratios) {
            const double a = Seconds(names.first), b = Seconds(names.second);
            if (a > 0 && b > 0) {
                std::printf("  %-58s %9.4f s / %9.4f s = %.3f\n", label.c_str(), a, b, a / b);
            }
        }
    }

private:
    static double TimeUnitFactor(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-9;
            case benchmark::kMicrosecond: return 1e-6;
            case benchmark::kMillisecond: return 1e-3;
            default: return 1.0;
        }
    }
    std::map<std::string, double> seconds_;
};

}  // namespace korvane::bench
