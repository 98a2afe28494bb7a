// Running the command line from the tests: in this process through cli::Run (most tests), or as
// the real program (what only a process shows: its standard streams, the exit status of a signal,
// what a library would print on its own).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/console.h"

namespace korvane::testing {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs one command in this process with `dir` as the working folder for its time; what it writes
// to its two streams comes back in the result. `console` sets what the command is told of its
// terminal and progress delay; its streams and interrupt flag are the test's own.
Result RunCommand(const std::filesystem::path& dir, const std::vector<std::string>& args, cli::Console console = {});

// Starts the real korvane in `dir` and captures its exit status and both streams; standard input
// comes from `input` (a path relative to `dir`; none by default). `output` sends standard output
// elsewhere instead (a device such as NUL), and the result's `out` stays empty.
Result RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& args, const std::string& input = {},
                  const std::string& output = {});

// A temporary stream for reading and writing, deleted when closed: std::tmpfile() on POSIX. On
// Windows the runtime's tmpfile() names its files in one folder after a count that starts alike in
// every process, so that test programs run side by side now and then take the same name and one
// of them gets no stream; there the name is the process's own.
std::FILE* TemporaryStream();

// The system's words for a failure the file layer passes on: POSIX's text, or on Windows the
// system's message for the error code.
std::string SystemReason(const char* posix, unsigned long windowsCode);

}  // namespace korvane::testing
