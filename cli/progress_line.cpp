/*
 * Redraws one line in place: the first drawing waits until the console's delay has passed since
 * construction, later ones wait for a new percent, and once End has closed the line the next
 * Update draws it again at once.
 */
#include "cli/progress_line.h"

namespace korvane::cli {

ProgressLine::ProgressLine(const Console& console, std::string file, bool pieces)
    : console_(console), file_(std::move(file)), pieces_(pieces) {}

void ProgressLine::Update(uint64_t done, uint64_t total) {
    if (!shown_ && Clock::now() - start_ < console_.progressDelay) return;
    // No steps at all count as finished, which also avoids a division by zero; otherwise the
    // percent rounds down, so 2 of 3 gives 66.
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (shown_ && percent == percent_) return;  // at most one line per percent
    std::string line = "korvane: " + file_ + ": " + std::to_string(percent) + "%";
    if (pieces_) line += " (" + std::to_string(done) + " of " + std::to_string(total) + " pieces)";
    // Spaces over what is left of a longer line before.
    const size_t width = line.size();
    if (line.size() < width_) line.append(width_ - line.size(), ' ');
    std::fprintf(console_.err, "\r%s", line.c_str());
    std::fflush(console_.err);
    // The length without padding, so that one long line does not widen all later ones.
    width_ = width;
    percent_ = percent;
    shown_ = true;
}

void ProgressLine::End() {
    if (!shown_) return;
    if (console_.errIsTerminal) {
        std::fprintf(console_.err, "\r%*s\r", static_cast<int>(width_), "");
    } else {
        std::fputc('\n', console_.err);
    }
    std::fflush(console_.err);
    shown_ = false;
}

}  // namespace korvane::cli
