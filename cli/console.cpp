/*
 * Builds the Console for the process's own streams and formats what goes to a console's error
 * stream, about a file or about a wrong command line.
 */
#include "cli/console.h"

#include <cstdlib>

#include "cli/terminal.h"

namespace korvane::cli {

Console Console::Standard() {
    Console console;
    console.outIsTerminal = IsTerminal(stdout);
    console.errIsTerminal = IsTerminal(stderr);
    const char* delay = std::getenv("KORVANE_PROGRESS_DELAY_MS");
    // Unset or empty keeps the default; strtoul reads leading digits only, so "250ms" gives 250
    // and "abc" gives 0, no delay.
    if (delay != nullptr && *delay != '\0') console.progressDelay = std::chrono::milliseconds(std::strtoul(delay, nullptr, 10));
    return console;
}

void PrintReport(const Console& console, std::string_view file, std::string_view message, std::string_view detail) {
    // A string_view need not end in a NUL, so each length goes along as the precision, which must
    // be an int.
    std::fprintf(console.err, "korvane: %.*s: %.*s", static_cast<int>(file.size()), file.data(),
                 static_cast<int>(message.size()), message.data());
    if (!detail.empty()) std::fprintf(console.err, " (%.*s)", static_cast<int>(detail.size()), detail.data());
    std::fputc('\n', console.err);
}

int UsageError(const Console& console, std::string_view command, std::string_view message) {
    // With "convert" the hint reads 'korvane convert --help'; an empty command drops the space
    // too, giving 'korvane --help'.
    std::fprintf(console.err, "korvane: %.*s\nTry 'korvane %.*s%s--help' for more information.\n",
                 static_cast<int>(message.size()), message.data(), static_cast<int>(command.size()), command.data(),
                 command.empty() ? "" : " ");
    return kUsage;
}

// console_ is a reference, so the Console must outlive this reporter.
void ConsoleReporter::Tell(std::string_view message, std::string_view detail) {
    PrintReport(console_, file_, message, detail);
}

}  // namespace korvane::cli
