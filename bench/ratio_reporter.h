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

// benchmark::Initialize with the benchmarks taking turns, repetition by repetition, so that
// whatever else the machine does meanwhile falls on all of them alike (a ratio against a floor
// measured in the same run stays fair).
inline void InitializeInterleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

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

    struct Ratio {
        std::string label;
        std::string work;                // the benchmark measured
        std::vector<std::string> floor;  // benchmarks whose times add up to the floor
        double goal = 0;                 // the ratio to stay under, 0 when there is none
    };

    // Prints "label: work / floor = ratio" for each ratio whose benchmarks all ran.
    void PrintRatios(const std::vector<Ratio>& ratios) const {
        std::printf("\nRatios (same run):\n");
        for (const Ratio& r : ratios) {
            const double work = Seconds(r.work);
            double floor = 0;
            bool complete = work > 0;
            for (const auto& name : r.floor) {
                complete = complete && Seconds(name) > 0;
                floor += Seconds(name);
            }
            if (!complete) continue;
            std::printf("  %-62s %8.4f s / %8.4f s = %.3f", r.label.c_str(), work, floor, work / floor);
            if (r.goal > 0) std::printf("  (goal < %.2f: %s)", r.goal, work / floor < r.goal ? "met" : "NOT MET");
            std::printf("\n");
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
