// Ctrl+C and SIGTERM while a command writes a file: the first asks the work under way to stop (its
// temporary file is removed and any old output stays), a second ends the program at once, removing
// the temporary names still pending first. A second that comes while a new file is being copied
// into its target in place (a target with several names) waits for the copy to end, so that the
// file is never left half new and half old. The one place the program meets the system's interrupts.
#pragma once

#include <atomic>

#include "cli/console.h"

namespace korvane::cli {

// From this call on, the first Ctrl+C or SIGTERM sets the returned flag instead of ending the program.
std::atomic<bool>& CatchInterrupts();

// The flag a command that writes a file looks at: the console's own when it has one (a test's),
// else the process's, caught from now on (CatchInterrupts).
std::atomic<bool>& InterruptFlag(const Console& console);

// For a command that was interrupted but whose file was put in place whole first (the interrupt
// came during the last step, or a second one waited for a copy into place): says on the console
// that `output` holds the new content.
void TellWrittenDespiteInterrupt(const Console& console, const std::string& output);

// What each system does: has `handler` called on Ctrl+C and on SIGTERM (interrupt_posix.cpp,
// interrupt_win32.cpp).
void HandleInterrupts(void (*handler)(int));

}  // namespace korvane::cli
