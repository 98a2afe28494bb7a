#include "cli/interrupt.h"

#include <csignal>

#include "base/file_io.h"

namespace korvane::cli {
namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int number) {
    if (g_interrupted.exchange(true)) {
        RemoveTemporaryFilesNow();
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
}

}  // namespace

std::atomic<bool>& CatchInterrupts() {
    HandleInterrupts(OnInterrupt);
    return g_interrupted;
}

}  // namespace korvane::cli
