/*
 * Checks how files are read and written on a POSIX system: whole and partial reads from files,
 * pipes and devices, writes that must either finish or leave the old content, and the comparison
 * of files by identity. The table tests set up each case in a fresh folder and run it in a forked
 * child, so its changes to user, limits, umask and standard input end with it. Reported turns the
 * collected messages into a Result, InChild carries that back, and the parent compares it and then
 * looks at what is left on disk. Cases run as nobody need the test to start as root.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file_io.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// What one case ends with: success, or the message and detail that were reported.
struct Result {
    // Left implicit so that a table row can write its expected result as {true} or {false, "Unable
    // to open"}.
    Result(bool succeeded, std::string what = {}, std::string why = {})
        : ok(succeeded), message(std::move(what)), detail(std::move(why)) {}
    // What the tested call returned, or false when the case itself could not be run.
    bool ok;
    // Trouble in the test's own steps also goes here, as "no pipe" or "still root", and so cannot
    // match an expected result.
    std::string message;
    std::string detail;
    // Message and detail count as well: a row that expects {false, "Unable to hold so much"} also
    // demands an empty detail.
    bool operator==(const Result&) const = default;
};
// GoogleTest finds this by name and uses it to show both results when a comparison fails.
void PrintTo(const Result& r, std::ostream* out) {
    *out << (r.ok ? "ok" : "failed") << " \"" << r.message << "\" (" << r.detail << ")";
}

// A failure should be told once, so a second report turns the result into a failure whatever ok
// says. A success that reported something keeps its message and thus differs from {true}.
Result Reported(bool ok, const CollectingReporter& reporter) {
    if (reporter.messages.size() > 1) return {false, "more than one report", reporter.messages[1]};
    if (reporter.messages.empty()) return {ok, "", ""};
    return {ok, reporter.messages[0], reporter.details[0]};
}

// Drops root for the nobody user, as the programs are run by users: root ignores the write bits
// that several cases depend on.
bool BecomeNobody() { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; }

// Runs `action` in a child process, which may change its standard input, limits and user freely,
// and brings its result back through a pipe.
Result InChild(const std::function<Result()>& action) {
    // fds[0] is the end the parent reads and fds[1] the end the child writes.
    int fds[2];
    if (pipe(fds) != 0) return {false, "no pipe", ""};
    const pid_t child = fork();
    if (child < 0) return {false, "no fork", ""};
    if (child == 0) {
        close(fds[0]);
        // With the signal ignored, a write to a pipe nobody reads returns an error, which ends a
        // Feeder's loop instead of killing the child.
        signal(SIGPIPE, SIG_IGN);
        // By default a write beyond RLIMIT_FSIZE kills the process. Ignored, it fails with EFBIG,
        // which is how the full-disk cases get an error to report.
        signal(SIGXFSZ, SIG_IGN);
        const Result r = action();
        // One digit for ok, the message up to the first newline, then the detail. The message must
        // therefore hold no newline, while the detail may.
        const std::string text = (r.ok ? "1" : "0") + r.message + '\n' + r.detail;
        (void)!write(fds[1], text.data(), text.size());
        // Leaves without running the exit handlers or flushing the output buffers copied from the
        // parent, and without unwinding into the parent's test code, where the TempDir destructor
        // would run a second time.
        _exit(0);
    }
    // The read below sees the end of the pipe only when no write end is open, so the parent has to
    // give up its own copy first.
    close(fds[1]);
    std::string text;
    char chunk[512];
    // Reading comes before waitpid: a child whose text overfills the pipe would otherwise wait for
    // a reader while the parent waits for the child.
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const size_t newline = text.find('\n');
    // A child killed by a signal, or gone before it wrote its text, leaves no usable result. The
    // exit code itself is not looked at.
    if (!WIFEXITED(status) || newline == std::string::npos) return {false, "the child process died", ""};
    // For "0Unable to open\nPermission denied" the newline is at 15, so substr(1, 14) is the
    // message and substr(16) the detail.
    return {text[0] == '1', text.substr(1, newline - 1), text.substr(newline + 1)};
}

// Writes bytes into a pipe on a thread of its own.
class Feeder {
public:
    // Takes over fd and closes it when done, which is what gives the reader its end of file. A
    // thread is needed because a pipe holds far less than the larger cases write, and one thread
    // could not both fill and drain it.
    explicit Feeder(std::vector<uint8_t> bytes, int fd)
        : thread_([bytes = std::move(bytes), fd] {
              size_t done = 0;
              while (done < bytes.size()) {
                  // A write to a pipe may take only part of the bytes, so done keeps the position
                  // for the next round.
                  const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                  if (n <= 0) break;  // the reader stopped early
                  done += static_cast<size_t>(n);
              }
              close(fd);
          }) {}
    // Waits for the writer, since destroying a std::thread that is still joinable ends the
    // program.
    ~Feeder() { thread_.join(); }

private:
    std::thread thread_;
};

// Each kind of failure has a message of its own, so a row can tell which one was reported. Tests
// that need limits or a cancel flag set them on a copy.
const ReadPolicy kPolicy{"Unable to open", "Unable to read", "Unable to hold so much", "Unable to allocate"};

TEST(ReadWholeFile, ReadsEveryKindOfSourceOrSaysWhy) {
    // The first four make their source from random bytes; kPath reads something that is already
    // there, or is missing.
    enum class From { kFile, kPipe, kStandardInputPipe, kStandardInputFile, kPath };
    const uint64_t none = kNoSizeLimit;
    const struct {
        const char* what;
        From from;
        // Sizes such as (3 << 20) + 5 = 3145733 are not whole pages, so a mapping of the file
        // would end in a partly filled page.
        size_t size;       // bytes put in the file or pipe
        std::string path;  // From::kPath: read this, relative to a fresh folder
        // The limit is inclusive and holds for files and pipes alike: 100 bytes pass a limit of
        // 100, 101 do not, and a pipe of 5000 is refused at 4096.
        uint64_t maxSize;
        // Binds pipes and devices but not regular files: a file of 5000 bytes passes with 4096
        // here, while a pipe of 4097 is refused.
        uint64_t maxStreamSize;
        bool asNobody;
        Result expected;
    } cases[] = {
        {"regular file, large enough to be mapped", From::kFile, (3 << 20) + 5, "", none, none, false, {true}},
        {"small regular file", From::kFile, 100, "", none, none, false, {true}},
        {"empty file", From::kFile, 0, "", none, none, false, {true}},
        {"file at the limit", From::kFile, 100, "", 100, none, false, {true}},
        {"file over the limit", From::kFile, 101, "", 100, none, false, {false, "Unable to hold so much"}},
        {"file over the stream limit, which is for streams only", From::kFile, 5000, "", none, 4096, false, {true}},
        {"unreadable file", From::kFile, 10, "", none, none, true, {false, "Unable to open", "Permission denied"}},
        {"/proc file that says its size is 0", From::kPath, 0, "/proc/version", none, none, false, {true}},
        {"/sys file that says 4096 bytes and holds fewer", From::kPath, 0, "/sys/devices/system/cpu/online", none, none,
         false, {true}},
        {"pipe, growing past the mapping threshold", From::kPipe, (5 << 20) + 3, "", none, none, false, {true}},
        {"pipe at the stream limit", From::kPipe, 4096, "", none, 4096, false, {true}},
        {"pipe over the stream limit", From::kPipe, 4097, "", none, 4096, false, {false, "Unable to hold so much"}},
        {"pipe over the limit", From::kPipe, 5000, "", 4096, none, false, {false, "Unable to hold so much"}},
        {"endless device", From::kPath, 0, "/dev/zero", none, 1 << 20, false, {false, "Unable to hold so much"}},
        {"\"-\" from a piped standard input", From::kStandardInputPipe, 100000, "-", none, none, false, {true}},
        {"\"-\" from a standard input file read in part", From::kStandardInputFile, 5000, "-", none, none, false, {true}},
        {"folder", From::kPath, 0, ".", none, none, false, {false, "Unable to open", "Is a directory"}},
        {"missing file", From::kPath, 0, "missing", none, none, false, {false, "Unable to open", "No such file or directory"}},
        {"\"-\" is a name unless asked", From::kPath, 0, "-", none, none, false,
         {false, "Unable to open", "No such file or directory"}},
    };
    struct stat proc {};
    ASSERT_EQ(stat("/proc/version", &proc), 0);
    // The /proc row is only worth running if the system really gives a size of 0 for a file that
    // has content.
    ASSERT_EQ(proc.st_size, 0);

    for (const auto& c : cases) {
        TempDir dir;
        const Result result = InChild([&]() -> Result {
            // Relative names such as "in", "missing" and "-" then resolve in the case's empty
            // folder, and the parent's working folder stays as it was.
            if (chdir(dir.path().c_str()) != 0) return {false, "no chdir", ""};
            std::vector<uint8_t> expected = testing::RandomBytes(c.size);
            std::string path = c.path;
            // Declared out here so that the writer outlives the switch and is joined when the
            // lambda returns, after the read is over.
            std::optional<Feeder> feeder;
            int fds[2];
            switch (c.from) {
                case From::kFile:
                    path = "in";
                    WriteBytes(path, expected);
                    // Done while still root, the file's owner, so that nobody is refused when it
                    // opens the file.
                    if (c.asNobody) chmod(path.c_str(), 0600);
                    break;
                case From::kPipe:
                case From::kStandardInputPipe:
                    if (pipe(fds) != 0) return {false, "no pipe", ""};
                    if (c.from == From::kPipe) {
                        // Names the open descriptor as a path. fds[0] itself stays open in this
                        // process, so a Feeder would not get an error if the reader stopped early;
                        // the rows that are refused write at most 5000 bytes, which fit in the
                        // pipe's buffer.
                        path = "/dev/fd/" + std::to_string(fds[0]);
                    } else {
                        dup2(fds[0], STDIN_FILENO);
                        // Standard input is now the only read end left in this process.
                        close(fds[0]);
                    }
                    feeder.emplace(expected, fds[1]);
                    break;
                case From::kStandardInputFile: {
                    WriteBytes("in", expected);
                    const int fd = open("in", O_RDONLY);
                    uint8_t skipped[1000];
                    // Moves the file position to 1000. dup2 shares that position, so standard
                    // input starts there too.
                    if (fd < 0 || read(fd, skipped, sizeof skipped) != sizeof skipped) return {false, "no file", ""};
                    dup2(fd, STDIN_FILENO);
                    // Of the 5000 bytes only those from 1000 on are still to come, 4000 in all: a
                    // reader that went back to the start of the file would fail here.
                    expected.erase(expected.begin(), expected.begin() + sizeof skipped);
                    break;
                }
                case From::kPath:
                    // Only rows that succeed have content to compare; /dev/zero would not end and
                    // "missing" cannot be read.
                    if (c.expected.ok) expected = ReadBytes(path);
                    break;
            }
            // Comes after the setup, which needs root's rights, and before the read that is being
            // tested.
            if (c.asNobody && !BecomeNobody()) return {false, "still root", ""};
            ReadPolicy policy = kPolicy;
            policy.maxSize = c.maxSize;
            policy.maxStreamSize = c.maxStreamSize;
            // The last row leaves this false, so its "-" is looked up as a file name and not
            // found.
            policy.dashIsStandardInput = c.from == From::kStandardInputPipe || c.from == From::kStandardInputFile;
            CollectingReporter reporter;
            const std::optional<ByteBuffer> bytes = ReadWholeFile(path, policy, reporter);
            // The form with four iterators also compares the lengths, so a result that is short or
            // has extra bytes is caught.
            if (bytes && !std::equal(expected.begin(), expected.end(), bytes->data(), bytes->data() + bytes->size())) {
                return {false, "different bytes", std::to_string(bytes->size()) + " read"};
            }
            return Reported(bytes.has_value(), reporter);
        });
        // Compared in the parent, because a failed expectation in the child would be lost with
        // that process.
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

// A file that really becomes shorter under the reader is refused, and the detail says so.
TEST(FileReader, SaysAFileBecameShorter) {
    TempDir dir;
    // Of these 10000 bytes the reader takes 100 and expects 9900 more.
    WriteBytes(dir / "in", std::vector<uint8_t>(10000, 'x'));
    {
        FileReader reader;
        CollectingReporter reporter;
        ASSERT_TRUE(reader.Open(dir / "in", kPolicy, reporter));
        std::vector<uint8_t> first(100);
        ASSERT_TRUE(reader.Read(first));
        // The new end, 50, lies before the 100 bytes already read, so nothing of the rest can be
        // delivered.
        ASSERT_EQ(::truncate((dir / "in").c_str(), 50), 0);
        EXPECT_FALSE(reader.ReadRest().has_value());
        EXPECT_EQ(Reported(false, reporter), Result(false, "Unable to read", "the file became shorter while it was read"));
    }
}

// The WebAssembly module has one thread and no signals to wake a waiting read with.
#ifndef __EMSCRIPTEN__
TEST(FileReader, StopsReadingAPipeThatNeverEndsWhenCancelled) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<bool> cancel{false};
    ReadPolicy policy = kPolicy;
    // The reader gets the address of the flag, which is declared before it and so outlives it.
    policy.cancel = &cancel;
    FileReader reader;
    CollectingReporter reporter;
    ASSERT_TRUE(reader.Open("/dev/fd/" + std::to_string(fds[0]), policy, reporter));
    // The reader waits on the pipe, whose writer never closes it, until a signal comes after the flag.
    const pthread_t self = ::pthread_self();
    struct sigaction action {}, old {};
    // An empty handler is enough. The default action would end the process and an ignored signal
    // would not wake the read; as sa_flags is 0, without SA_RESTART, the waiting read returns with
    // EINTR.
    action.sa_handler = [](int) {};
    ::sigaction(SIGUSR1, &action, &old);
    std::thread canceller([&] {
        (void)!::write(fds[1], "some", 4);
        // Set before the first signal, so that a reader woken by it finds the flag already true.
        cancel = true;
        while (cancel) {
            ::pthread_kill(self, SIGUSR1);
            // One signal could arrive just before the read starts to wait and have no effect, so
            // it is sent again every 10 ms until the test thread clears the flag.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Kept for later instead of checked here, as the thread has to be joined first.
    const bool read = reader.ReadRest().has_value();
    // Here the flag tells the canceller to stop. It is joined before the old handler returns,
    // since a late SIGUSR1 would then meet whatever action was there before.
    cancel = false;
    canceller.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(read);
    // Being cancelled is not an error to tell the user about: the read fails without a message.
    EXPECT_TRUE(reporter.messages.empty());
}
#endif

// Where an OutputFile sends its bytes, for each kind of target a user has tried.
TEST(ReplaceFile, EveryKindOfTargetGetsTheNewContentOrKeepsTheOld) {
    const WriteMessages messages{"Unable to create", "Unable to write"};
    // 3000 bytes, shorter than the new image, so a write in place makes the file grow and a failed
    // one has to shrink it again.
    const std::vector<uint8_t> old(3000, 0x5A);
    const std::vector<uint8_t> header{'h', 'e', 'a', 'd', 'e', 'r', ' ', 'w', 'r', 'i', 't', 't', 'e', 'n', ' ', '!'};
    // With the 16 bytes of the header the image is 100016 bytes long.
    const std::vector<uint8_t> body = testing::RandomBytes(100000);
    std::vector<uint8_t> image = header;
    image.insert(image.end(), body.begin(), body.end());

    // How the case writes: a whole image (ReplaceFile), streamed with its header written last into
    // room kept for it, dropped before Commit, or on a disk that fills while writing or at Commit.
    enum class How { kWhole, kStreamed, kAbandoned, kFullWhileWriting, kFullAtCommit };
    const Result done{true};
    const Result created{false, "Unable to create", ""};
    // The text for EFBIG. The file size limit plays the full disk, so the detail is this and not
    // the one for a lack of space.
    const Result full{false, "Unable to write", "File too large"};
    const Result overSource{false, std::string(kUnableToWriteOverSource), ""};

    // Gives the whole stat record, as the checks also need the owner and the number of links. If
    // stat fails it is all zeros.
    auto modeOf = [](const fs::path& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st;
    };
    // chmod sets the mode exactly, whatever the umask was when the file was made.
    auto withOld = [&](const fs::path& p, mode_t mode = 0644) {
        WriteBytes(p, old);
        chmod(p.c_str(), mode);
        return p.string();
    };
    auto openFolder = [](const fs::path& p) {
        fs::create_directory(p);
        // create_directory is subject to the umask; nobody needs the write right to make files
        // here.
        chmod(p.c_str(), 0777);
        return p;
    };
    // A FIFO and the reader on its far end.
    struct {
        fs::path path;
        std::thread thread;
        std::vector<uint8_t> bytes;
    } fifo;
    auto startFifo = [&](const fs::path& p) {
        mkfifo(p.c_str(), 0666);
        fifo.path = p;
        fifo.bytes.clear();
        // Opening a FIFO to read waits for a writer, so this has to happen on a thread. It belongs
        // to the parent; the child's writer is the other end.
        fifo.thread = std::thread([&fifo] { fifo.bytes = ReadBytes(fifo.path); });
        return p.string();
    };
    auto fifoReceived = [&]() {
        // A reader still waiting for a writer that never came gets one that ends at once.
        const int fd = open(fifo.path.c_str(), O_WRONLY | O_NONBLOCK);
        // Usually there is no reader left by now, and the open fails at once with ENXIO instead of
        // waiting.
        if (fd >= 0) close(fd);
        // The join also makes bytes safe to read here, as the thread fills it.
        fifo.thread.join();
        return fifo.bytes;
    };

    const struct {
        const char* what;
        // Runs in the parent before the fork, as root, so the files it makes belong to root even
        // when the case writes as nobody.
        std::function<std::string(const fs::path& dir)> setup;  // returns the path to write
        How how;
        bool asNobody;
        // The source the target must not overwrite; empty for rows that have none.
        std::string protect;  // relative to the folder
        Result expected;
        // Runs in the parent after the child has ended. The FIFO rows need theirs, because it
        // joins the reading thread.
        std::function<void(const fs::path& dir)> check;
    } cases[] = {
        {"new file: mode 0666 less the umask", [&](auto& d) { return (d / "new.hdb").string(); }, How::kStreamed, false, "",
         done, [&](auto& d) { EXPECT_EQ(modeOf(d / "new.hdb").st_mode & 07777, 0640u); }},
        {"old file: replaced, keeping its mode", [&](auto& d) { return withOld(d / "old.hdb", 0604); }, How::kWhole, false, "",
         done, [&](auto& d) { EXPECT_EQ(modeOf(d / "old.hdb").st_mode & 07777, 0604u); }},
        {"old file, streamed", [&](auto& d) { return withOld(d / "old.hdb"); }, How::kStreamed, false, "", done, nullptr},
        {"writable file in a folder that takes no new file: written in place",
         [&](auto& d) {
             // The folder is root's, so nobody can neither add a file to it nor rename one over
             // the old; the file's own mode 0666 still lets it write.
             fs::create_directory(d / "locked");
             return withOld(d / "locked/out.hdb", 0666);
         },
         How::kStreamed, true, "", done,
         [&](auto& d) {
             EXPECT_EQ(modeOf(d / "locked/out.hdb").st_uid, 0u);  // the same file, not a new one
             EXPECT_EQ(modeOf(d / "locked/out.hdb").st_mode & 07777, 0666u);
         }},
        {"same, as a whole image",
         [&](auto& d) {
             fs::create_directory(d / "locked");
             return withOld(d / "locked/out.hdb", 0666);
         },
         How::kWhole, true, "", done, nullptr},
        {"another user's writable file in a sticky folder such as /tmp: written in place",
         [&](auto& d) {
             openFolder(d / "sticky");
             // In a sticky folder only the owner of a file or of the folder may rename over or
             // remove it, so nobody can create files here but not replace root's.
             chmod((d / "sticky").c_str(), 01777);
             return withOld(d / "sticky/out.hdb", 0666);
         },
         How::kStreamed, true, "", done, [&](auto& d) { EXPECT_EQ(modeOf(d / "sticky/out.hdb").st_uid, 0u); }},
        {"read-only file: refused", [&](auto& d) { return withOld(openFolder(d / "open") / "out.hdb", 0444); },
         How::kWhole, true, "", {false, "Unable to create", "Permission denied"}, nullptr},
        {"file with two names: both see the new content",
         [&](auto& d) {
             withOld(d / "a.hdb");
             fs::create_hard_link(d / "a.hdb", d / "b.hdb");
             return (d / "a.hdb").string();
         },
         How::kStreamed, false, "", done,
         [&](auto& d) {
             EXPECT_EQ(ReadBytes(d / "b.hdb"), image);
             // Renaming a new file over a.hdb would leave b.hdb with the old bytes and a link
             // count of 1.
             EXPECT_EQ(modeOf(d / "b.hdb").st_nlink, 2u);
         }},
        {"/dev/null", [](auto&) { return std::string("/dev/null"); }, How::kStreamed, false, "", done, nullptr},
        {"FIFO, whole image", [&](auto& d) { return startFifo(d / "fifo"); }, How::kWhole, false, "", done,
         [&](auto&) { EXPECT_EQ(fifoReceived(), image); }},
        {"FIFO, header written last", [&](auto& d) { return startFifo(d / "fifo"); }, How::kStreamed, false, "", done,
         [&](auto&) { EXPECT_EQ(fifoReceived(), image); }},
        {"link to a missing file: the file is made, the link stays",
         [&](auto& d) {
             fs::create_directory(d / "real");
             // The link's text is resolved from the folder the link is in, so it means
             // real/new.hdb under the case's folder, not under the working folder.
             fs::create_symlink("real/new.hdb", d / "link.hdb");
             return (d / "link.hdb").string();
         },
         How::kWhole, false, "", done,
         [&](auto& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link.hdb"));
             EXPECT_EQ(ReadBytes(d / "real/new.hdb"), image);
             EXPECT_EQ(modeOf(d / "real/new.hdb").st_mode & 07777, 0640u);
         }},
        {"link to a file: the file is replaced, the link stays",
         [&](auto& d) {
             withOld(d / "a.hdb", 0600);
             // The check afterwards wants 0600 on a.hdb, the mode of the file behind the link.
             fs::create_symlink("a.hdb", d / "link.hdb");
             return (d / "link.hdb").string();
         },
         How::kStreamed, false, "", done,
         [&](auto& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link.hdb"));
             EXPECT_EQ(ReadBytes(d / "a.hdb"), image);
             EXPECT_EQ(modeOf(d / "a.hdb").st_mode & 07777, 0600u);
         }},
        {"the source itself", [&](auto& d) { return withOld(d / "a.hdb"); }, How::kWhole, false, "a.hdb", overSource, nullptr},
        {"the source by another name (hard link)",
         [&](auto& d) {
             withOld(d / "a.hdb");
             // b.hdb is written while a.hdb is protected: the paths differ, so only the identity
             // of the file can reveal the clash.
             fs::create_hard_link(d / "a.hdb", d / "b.hdb");
             return (d / "b.hdb").string();
         },
         How::kWhole, false, "a.hdb", overSource, nullptr},
        {"the source through a symbolic link",
         [&](auto& d) {
             withOld(d / "a.hdb");
             fs::create_symlink("a.hdb", d / "link.hdb");
             return (d / "link.hdb").string();
         },
         How::kStreamed, false, "a.hdb", overSource, nullptr},
        {"folder", [&](auto& d) { return openFolder(d / "folder").string(); }, How::kWhole, false, "",
         {false, "Unable to create", "Is a directory"}, nullptr},
        {"missing folder", [&](auto& d) { return (d / "missing/out.hdb").string(); }, How::kWhole, false, "",
         {false, "Unable to create", "No such file or directory"}, nullptr},
        {"abandoned over an old file", [&](auto& d) { return withOld(d / "old.hdb"); }, How::kAbandoned, false, "",
         {false}, nullptr},
        {"abandoned new file", [&](auto& d) { return (d / "new.hdb").string(); }, How::kAbandoned, false, "", {false},
         nullptr},
        {"abandoned in place",
         [&](auto& d) {
             fs::create_directory(d / "locked");
             return withOld(d / "locked/out.hdb", 0666);
         },
         How::kAbandoned, true, "", {false}, nullptr},
        {"disk full while writing", [&](auto& d) { return withOld(d / "old.hdb"); }, How::kFullWhileWriting, false, "",
         full, nullptr},
        {"disk full while writing in place",
         [&](auto& d) {
             fs::create_directory(d / "locked");
             return withOld(d / "locked/out.hdb", 0666);
         },
         How::kFullWhileWriting, true, "", full, nullptr},
        {"disk full at Commit in place: the old file is cut back to its length",
         [&](auto& d) {
             fs::create_directory(d / "locked");
             return withOld(d / "locked/out.hdb", 0666);
         },
         How::kFullAtCommit, true, "", full, nullptr},
        {"disk full at Commit for a file with two names",
         [&](auto& d) {
             withOld(d / "a.hdb");
             // The second name shows whether the shared file itself was restored, and not just the
             // path that was written.
             fs::create_hard_link(d / "a.hdb", d / "b.hdb");
             return (d / "a.hdb").string();
         },
         How::kFullAtCommit, false, "", full, [&](auto& d) { EXPECT_EQ(ReadBytes(d / "b.hdb"), old); }},
    };

    for (const auto& c : cases) {
        TempDir dir;
        const fs::path staging = dir.path() / "tmp";  // the system's temporary folder for the case
        openFolder(staging);
        chmod(staging.c_str(), 01777);
        const std::string path = c.setup(dir.path());
        // Looks at the link itself, so a link to a missing file counts as something that was
        // there.
        const bool existed = fs::exists(fs::symlink_status(path));
        // This one follows links: a link to a file is regular, while a FIFO, a device, a folder or
        // a dangling link is not. Only regular targets are read for comparison, as reading a FIFO
        // could wait for a writer.
        const bool regular = fs::is_regular_file(path);
        const std::vector<uint8_t> before = regular ? ReadBytes(path) : std::vector<uint8_t>{};
        // Joining an empty name would give the folder's own path instead of no source.
        const std::string protect = c.protect.empty() ? "" : (dir.path() / c.protect).string();

        const Result result = InChild([&]() -> Result {
            // A temporary file made in the system's temporary folder then lands where the parent
            // can look for it.
            setenv("TMPDIR", staging.c_str(), 1);
            // Fixes the mode the rows expect of a new file: 0666 without the bits of 027 is 0640.
            umask(027);
            if (c.asNobody && !BecomeNobody()) return {false, "still root", ""};
            CollectingReporter reporter;
            // 8192 lies between the old 3000 bytes and the new 100016, so a write fails part way,
            // after it could have passed the old file's end.
            const rlimit limit{8192, 8192};
            if (c.how == How::kWhole) return Reported(ReplaceFile(path, image, messages, reporter, {protect}), reporter);
            OutputFile file;
            if (!file.Open(path, messages, reporter, {protect})) return Reported(false, reporter);
            // Set only after Open, so that what fails is a write and the message is the one for
            // writing.
            if (c.how == How::kFullWhileWriting) setrlimit(RLIMIT_FSIZE, &limit);
            // Leaves room for 16 bytes, puts the body behind it and fills in the header last, so
            // the finished content equals image.
            bool ok = file.Reserve(header.size()) && file.Write(body) && file.WriteAt(0, header);
            if (!ok) return Reported(false, reporter);
            // Nothing reaches a regular target before Commit.
            if (regular && ReadBytes(path) != before) return {false, "changed before Commit", ""};
            if (c.how == How::kAbandoned) {
                // Giving up reports nothing, which is why these rows expect {false} with no
                // message.
                file.Abandon();
                return Reported(false, reporter);
            }
            // The writes above have succeeded by now, so Commit alone meets the limit.
            if (c.how == How::kFullAtCommit) setrlimit(RLIMIT_FSIZE, &limit);
            ok = file.Commit();
            return Reported(ok, reporter);
        });
        if (c.check) c.check(dir.path());

        EXPECT_EQ(result, c.expected) << c.what;
        // A success must leave the image, a failure the old bytes, and a failure where nothing was
        // there still nothing. FIFOs, devices and folders match none of these and rely on their
        // result and check.
        if (result.ok && fs::is_regular_file(path)) {
            EXPECT_EQ(ReadBytes(path), image) << c.what;
        } else if (!result.ok && regular) {
            EXPECT_EQ(ReadBytes(path), before) << c.what;
        } else if (!result.ok && !existed) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << c.what;
        }
        // Searches the subfolders too, as a temporary could be left beside a target in "locked" or
        // "real".
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".korvane-")) << c.what << ": " << entry.path();
        }
        EXPECT_TRUE(fs::is_empty(staging)) << c.what;
    }
}

// Another user watching the folder must not be able to read a new file while it is written: every
// file there besides the target is its writer's alone until it is complete, and the file in place
// at the end has the mode of the one it replaced, or a new file's mode.
// Where the file system has no files without names (vfat, NFS), the content is written under a
// temporary name that only its owner may open (0600); either way it takes its final mode at Commit,
// and no temporary name is left behind.
TEST(ReplaceFile, NothingWrittenIsOpenToOthersBeforeItIsComplete) {
    // Fixes the mode of a new file at 0666 less 022, which is 0644, whatever mask the tests were
    // started with.
    const mode_t oldMask = ::umask(022);
    struct Case {
        const char* what;
        int mode;  // of the file there before; -1 none
        bool linked;
        // For a file that was there before this is its old mode. 0664 is the telling one: made
        // under the mask 022 it would lose the group's write bit.
        mode_t expected;
    };
    const Case cases[] = {
        {"new file", -1, false, 0644},
        {"private file", 0600, false, 0600},
        {"shared file", 0664, false, 0664},
        {"private file with two names", 0600, true, 0600},
    };
    for (const bool unnamedRefused : {false, true}) {
        // The switch lasts beyond one file, so each pass sets it anew and the end of the test
        // turns it off.
        SetUnnamedFilesRefusedForTesting(unnamedRefused);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamedRefused ? ", named temporaries" : ""));
            TempDir dir;
            const std::string target = dir / "private.hdb";
            if (c.mode >= 0) {
                WriteBytes(target, {1, 2, 3});
                ASSERT_EQ(::chmod(target.c_str(), mode_t(c.mode)), 0);
                if (c.linked) fs::create_hard_link(target, dir / "other.hdb");
            }
            CollectingReporter reporter;
            OutputFile file;
            ASSERT_TRUE(file.Open(target, {"Unable to create", "Unable to write"}, reporter));
            ASSERT_TRUE(file.Write(std::vector<uint8_t>(100000, 'x')));
            size_t temporaries = 0;
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                // The target and its second name may have any mode the case gave them; whatever
                // else is in the folder is the writer's.
                if (entry.path().filename() == "private.hdb" || entry.path().filename() == "other.hdb") continue;
                ++temporaries;
                struct stat st {};
                ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
                // Checked between Write and Commit, while the content is there but not complete.
                EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path();
            }
            // A temporary that is renamed into place has a name while it is written; one that is
            // copied into place (two names) is unlinked as soon as it is made.
            EXPECT_EQ(temporaries, unnamedRefused && !c.linked ? 1u : 0u);
            ASSERT_TRUE(file.Commit());
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.expected);
            // Three bytes were there before, so this size shows that the new content is in place.
            EXPECT_EQ(st.st_size, 100000);
            // Just the target, or the target and its second name: one more entry would be a
            // temporary left behind.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.linked ? 2 : 1);
        }
    }
    SetUnnamedFilesRefusedForTesting(false);
    ::umask(oldMask);
}

TEST(SameFile, ComparesFilesNotNames) {
    TempDir dir;
    WriteBytes(dir / "a", {1});
    // Same content as "a" but a file of its own, so a comparison by content would wrongly match
    // it.
    WriteBytes(dir / "c", {1});
    fs::create_hard_link(dir / "a", dir / "b");
    fs::create_symlink("a", dir / "link");
    EXPECT_TRUE(SameFile(dir / "a", dir / "a"));
    EXPECT_TRUE(SameFile(dir / "a", dir / "b"));
    EXPECT_TRUE(SameFile(dir / "link", dir / "a"));
    // Gives a path with "/./" in it, a different spelling of the same file.
    EXPECT_TRUE(SameFile(dir / "a", (dir.path() / "." / "a").string()));
    EXPECT_FALSE(SameFile(dir / "a", dir / "c"));
    EXPECT_FALSE(SameFile(dir / "a", dir / "missing"));
    // Equal names are not enough: with no file behind them there is nothing to be the same.
    EXPECT_FALSE(SameFile(dir / "missing", dir / "missing"));
}

}  // namespace
}  // namespace korvane
