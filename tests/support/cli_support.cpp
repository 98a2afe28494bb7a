#include "tests/support/cli_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "cli/run.h"

namespace korvane::testing {
namespace {

// What was written to a temporary stream, and the stream closed.
std::string TakeText(std::FILE* file) {
    std::string text;
    if (file == nullptr) return text;
    std::fflush(file);
    std::rewind(file);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    return text;
}

}  // namespace

Result RunCommand(const std::filesystem::path& dir, const std::vector<std::string>& args, cli::Console console) {
    std::atomic<bool> interrupted{false};
    console.out = TemporaryStream();
    console.err = TemporaryStream();
    EXPECT_TRUE(console.out != nullptr && console.err != nullptr) << "no temporary stream";
    if (console.interrupted == nullptr) console.interrupted = &interrupted;  // the test process keeps its Ctrl+C
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    Result result;
    if (console.out != nullptr && console.err != nullptr) result.status = cli::Run(args, console);
    std::filesystem::current_path(before);
    result.out = TakeText(console.out);
    result.err = TakeText(console.err);
    return result;
}

}  // namespace korvane::testing
