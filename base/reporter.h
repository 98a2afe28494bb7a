// Where failures go. Every operation that can fail tells a Reporter what went wrong and returns
// false (or an empty result); the desktop program shows the text in a modal box captioned
// "Fatal Error", the command line prints it to stderr. Nothing below the programs prints on its own.
//
// A report is the system's own message, a short sentence that begins with "Unable to" and is shown
// exactly as written, and an optional detail that travels beside it: the system's reason for a failed
// open, read or write ("No such file or directory"), a library's own text ("Unsupported JPEG data
// precision 12"), or the place in a damaged file ("record 3 at offset 180: ..."). The command line
// prints the detail in brackets on the same line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class Reporter {
public:
    virtual ~Reporter() = default;
    void Report(std::string_view message, std::string_view detail = {}) { Tell(message, detail); }

protected:
    virtual void Tell(std::string_view message, std::string_view detail) = 0;
};

// Drops every message; for callers that only want the result.
class SilentReporter final : public Reporter {
protected:
    void Tell(std::string_view, std::string_view) override {}
};

// Keeps every message in order, with its detail beside it; used by tests and by callers that decide
// later what to show.
class CollectingReporter final : public Reporter {
public:
    std::vector<std::string> messages;
    std::vector<std::string> details;

protected:
    void Tell(std::string_view message, std::string_view detail) override {
        messages.emplace_back(message);
        details.emplace_back(detail);
    }
};

}  // namespace korvane
