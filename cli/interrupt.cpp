#include "cli/interrupt.h"

#include <csignal>

#include "base/file_io.h"

namespace korvane::cli {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_heldForCopy{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int number) {
    if (!g_interrupted.exchange(true)) return;
    // Ending now would leave a target copied into in place half new and half old: the copy goes
    // on, and the command ends as after the first interrupt once it is complete.
    if (CopyingIntoPlaceNow()) {
        g_heldForCopy.store(true);
        return;
    }
    RemoveTemporaryFilesNow();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

}  // namespace

std::atomic<bool>& CatchInterrupts() {
    HandleInterrupts(OnInterrupt);
    return g_interrupted;
}

std::atomic<bool>& InterruptFlag(const Console& console) {
    return console.interrupted != nullptr ? *console.interrupted : CatchInterrupts();
}

void TellWrittenDespiteInterrupt(const Console& console, const std::string& output) {
    PrintReport(console, output, "stopped after the new file was complete; it holds the new content",
                g_heldForCopy.load() ? "a second interrupt waited for the copy into the file, which it would have cut in half"
                                     : "");
}

}  // namespace korvane::cli
