// What a command writes to and knows of the world around it: its two streams, whether each is a
// terminal a person reads, how long a conversion runs before its progress line shows, and the flag
// Ctrl+C sets. The program hands over the process's own (Console::Standard()); a test hands over
// files of its own and runs a command in its own process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/reporter.h"
#include "convert/conversion.h"

namespace korvane::cli {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;        // a conversion or check failed
inline constexpr int kUsage = 2;         // the command line was wrong
inline constexpr int kInterrupted = 130;  // as a shell reports a command ended by Ctrl+C

struct Console {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool outIsTerminal = false;  // extract refuses to pour a payload onto one
    bool errIsTerminal = false;  // the progress line shows there unless told otherwise, and is wiped at its end
    // A conversion shorter than this prints no progress at all.
    std::chrono::milliseconds progressDelay{kProgressDelayMs};
    // Set to ask the conversion under way to stop. When none is given, convert catches Ctrl+C and
    // SIGTERM itself (CatchInterrupts) for as long as it runs.
    std::atomic<bool>* interrupted = nullptr;

    // The process's standard streams, asked whether they are terminals; the progress delay from
    // KORVANE_PROGRESS_DELAY_MS when set (the tests of the real program use 0).
    static Console Standard();
};

// Prints "korvane: FILE: message" on the console's error stream, the detail in brackets behind it.
void PrintReport(const Console& console, std::string_view file, std::string_view message, std::string_view detail);

// A usage error: the message, and where to find help. Returns kUsage.
int UsageError(const Console& console, std::string_view command, std::string_view message);

// Reports on the console's error stream, naming the file each message is about.
class ConsoleReporter : public Reporter {
public:
    ConsoleReporter(const Console& console, std::string file) : console_(console), file_(std::move(file)) {}

protected:
    void Tell(std::string_view message, std::string_view detail) override;

    const Console& console_;
    std::string file_;
};

}  // namespace korvane::cli
