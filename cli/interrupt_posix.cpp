// POSIX: sigaction, so that a read blocked on a pipe returns (EINTR) and the conversion sees the flag.
#include <signal.h>

#include "cli/interrupt.h"

namespace korvane::cli {

void HandleInterrupts(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace korvane::cli
