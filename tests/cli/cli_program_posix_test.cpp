// The real korvane and POSIX signals: what only a process of its own can show.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "base/file_io_system.h"
#include "cli/interrupt.h"
#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

// 32 MiB of incompressible bytes, so that a conversion takes a while.
std::vector<uint8_t> BigSource() {
    std::vector<uint8_t> big(size_t{32} << 20);
    uint64_t x = 88172645463325252u;
    for (uint8_t& b : big) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<uint8_t>(x >> 24);
    }
    return big;
}

struct Interrupted {
    std::string err;         // what the program wrote on standard error
    int status = 0;          // as waitpid gives it
    bool signalled = false;  // the marker was seen and the signals sent
    bool started = false;    // the pipe was made and the program forked
};

// Runs `korvane convert big.txt --progress -j 1` in `dir` and sends it `signals` SIGINTs as soon as
// its standard error shows `marker`.
Interrupted ConvertAndInterrupt(const fs::path& dir, const char* marker, int signals) {
    Interrupted result;
    int err[2];
    if (::pipe(err) != 0) return result;
    ::setenv("KORVANE_PROGRESS_DELAY_MS", "0", 1);  // the line shows at once: the signal goes once it does
    const pid_t child = ::fork();
    result.started = child >= 0;
    if (child == 0) {
        ::dup2(err[1], STDERR_FILENO);
        ::close(err[0]);
        ::close(err[1]);
        if (::chdir(dir.c_str()) == 0) {
            ::execl(KORVANE_BINARY_DIR "/korvane", "korvane", "convert", "big.txt", "--progress", "-j", "1",
                    static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    ::unsetenv("KORVANE_PROGRESS_DELAY_MS");
    ::close(err[1]);
    char chunk[256];
    ssize_t n;
    while ((n = ::read(err[0], chunk, sizeof chunk)) > 0) {
        result.err.append(chunk, static_cast<size_t>(n));
        if (!result.signalled && result.err.find(marker) != std::string::npos) {
            for (int i = 0; i < signals; ++i) ::kill(child, SIGINT);
            result.signalled = true;
        }
    }
    ::close(err[0]);
    if (child > 0) ::waitpid(child, &result.status, 0);
    return result;
}

// Ctrl+C once the progress line is up: the conversion stops, the temporary file goes, the old
// output stays byte for byte, and the status is 130.
// One Ctrl+C stops the conversion (exit 130); a second ends the program at once. Either way the
// old output stays and no temporary file is left beside it.
TEST(CliProgram, InterruptKeepsTheOldOutput) {
    TempDir dir;
    WriteBytes(dir / "big.txt", BigSource());
    const std::vector<uint8_t> old = {4, 5, 6};
    WriteBytes(dir / "big.hdb", old);

    for (const int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        const Interrupted run = ConvertAndInterrupt(dir.path(), "%", signals);
        ASSERT_TRUE(run.started);
        const std::string& text = run.err;
        const int status = run.status;
        const bool signalled = run.signalled;
        EXPECT_TRUE(signalled) << text;
        // A second signal that came after the first had already stopped everything changes nothing.
        const bool endedAtOnce = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT && signals == 2;
        EXPECT_TRUE(endedAtOnce || (WIFEXITED(status) && WEXITSTATUS(status) == 130)) << text;
        EXPECT_EQ(text.find("100%"), std::string::npos) << text;
        EXPECT_EQ(ReadBytes(dir / "big.hdb"), old);
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().rfind(".korvane-", 0), std::string::npos) << entry.path();
        }
    }
}

// A second Ctrl+C while a new file is copied into its target in place (a target with two names)
// does not end the program in the middle of the copy: the copy goes on, and the command ends as
// after the first.
TEST(CliProgram, ASecondInterruptWaitsForACopyIntoPlace) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::atomic<bool>& interrupted = cli::CatchInterrupts();
        {
            const file_system::InPlaceCopy copying;
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::raise(SIGTERM);
        }
        ::_exit(interrupted ? 42 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
}

// The same with the real program: two Ctrl+C as the last block is compressed, while the file is
// finished and copied into a target with two names. Whatever the moment, the target holds the old
// bytes or the whole new database, never part of each.
TEST(CliProgram, InterruptsNeverTearATargetWithTwoNames) {
    TempDir dir;
    const std::vector<uint8_t> big = BigSource();
    WriteBytes(dir / "big.txt", big);
    const std::vector<uint8_t> old = {4, 5, 6};
    WriteBytes(dir / "big.hdb", old);
    fs::create_hard_link(dir / "big.hdb", dir / "other.hdb");
    const Interrupted run = ConvertAndInterrupt(dir.path(), "100%", 2);
    ASSERT_TRUE(run.started);
    const std::string& text = run.err;
    const std::vector<uint8_t> now = ReadBytes(dir / "big.hdb");
    EXPECT_EQ(ReadBytes(dir / "other.hdb"), now);
    if (now != old) {
        CollectingReporter reporter;
        const auto db = ReadDatabase(dir / "big.hdb", reporter);
        ASSERT_TRUE(db.has_value()) << "torn: " << ::testing::PrintToString(reporter.details) << text;
        EXPECT_TRUE(db->payload == big);
    }
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".korvane-", 0), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace korvane
