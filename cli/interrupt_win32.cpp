// Windows: the C runtime turns the console's Ctrl+C into SIGINT (on a thread of its own).
#include <csignal>

#include "cli/interrupt.h"

namespace korvane::cli {

void HandleInterrupts(void (*handler)(int)) {
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

}  // namespace korvane::cli
