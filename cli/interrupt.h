// Ctrl+C and SIGTERM during a conversion: the first asks the conversion under way to stop (its
// temporary file is removed and any old output stays), a second ends the program at once, removing
// the temporary names still pending first. The one place the program meets the system's interrupts.
#pragma once

#include <atomic>

namespace korvane::cli {

// From this call on, the first Ctrl+C or SIGTERM sets the returned flag instead of ending the program.
std::atomic<bool>& CatchInterrupts();

// What each system does: has `handler` called on Ctrl+C and on SIGTERM (interrupt_posix.cpp,
// interrupt_win32.cpp).
void HandleInterrupts(void (*handler)(int));

}  // namespace korvane::cli
