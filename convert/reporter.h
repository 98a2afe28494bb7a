// Where failures go. Every operation that can fail tells a Reporter what went wrong and returns
// false (or an empty result); the desktop program shows the text in a modal box captioned
// "Fatal Error", the command line prints it to stderr. Messages are short sentences that begin
// with "Unable to".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void Report(std::string_view message) = 0;
};

// Drops every message; for callers that only want the result.
class SilentReporter final : public Reporter {
public:
    void Report(std::string_view) override {}
};

// Keeps every message in order; used by tests and by callers that decide later what to show.
class CollectingReporter final : public Reporter {
public:
    void Report(std::string_view message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

}  // namespace korvane
