// How far a conversion is, on one line of the error stream that each update overwrites
// ("korvane: story.txt: 42% (1234 of 2938 pieces)"), shown only once the conversion has run for
// the console's progress delay, so that quick ones print nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/console.h"

namespace korvane::cli {

class ProgressLine {
public:
    // `pieces`: say how many pieces of how many (a picture's progress is its rows, not pieces).
    ProgressLine(const Console& console, std::string file, bool pieces);
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(uint64_t done, uint64_t total);

    // Ends the line, if one is shown: a terminal's is wiped, so that the prompt or a message
    // takes its place; elsewhere (a log) it stays, ended with a newline.
    void End();

private:
    using Clock = std::chrono::steady_clock;
    const Console& console_;
    std::string file_;
    bool pieces_;
    Clock::time_point start_ = Clock::now();
    bool shown_ = false;
    int percent_ = -1;
    size_t width_ = 0;
};

// A reporter for a conversion that may be showing its progress line: the line ends first.
class ConversionReporter final : public ConsoleReporter {
public:
    ConversionReporter(const Console& console, std::string file, ProgressLine* progress)
        : ConsoleReporter(console, std::move(file)), progress_(progress) {}

protected:
    void Tell(std::string_view message, std::string_view detail) override {
        if (progress_ != nullptr) progress_->End();
        ConsoleReporter::Tell(message, detail);
    }

private:
    ProgressLine* progress_;
};

}  // namespace korvane::cli
