// The database writer on a disk that fills, simulated with a file-size limit in a child process
// (POSIX's fork() and setrlimit()).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// A full disk: the write fails part-way.
TEST(WriteDatabase, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string out = dir / "old.hdb";
    const std::vector<uint8_t> old(3000, 0x5A);
    WriteBytes(out, old);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        CollectingReporter reporter;
        const bool ok = WriteDatabase("n", "Text", testing::RandomBytes(100000), out, reporter);
        const std::string message = reporter.messages.empty() ? "" : reporter.messages[0];
        (void)!write(pipeFds[1], message.data(), message.size());
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    char text[256] = {};
    (void)!read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_STREQ(text, "Unable to write output file");
    EXPECT_EQ(ReadBytes(out), old);
    EXPECT_EQ(std::distance(testing::fs::directory_iterator(dir.path()), testing::fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace korvane
