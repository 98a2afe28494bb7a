// The POSIX side of reading and replacing files (Linux).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_io_system.h"

namespace korvane {
namespace file_system {
namespace {

// strerror_r comes in two forms, the XSI one returning a status and the GNU one returning the text.
[[maybe_unused]] const char* StrerrorResult(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* StrerrorResult(const char* text, const char*) { return text; }

Error LastError() { return errno != 0 ? errno : EIO; }

int OpenFile(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseFile(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Closes and tells whether everything written reached the file (some file systems say so only here).
Error CloseChecked(int& fd) {
    const int result = ::close(fd);
    fd = -1;
    return result == 0 || errno == EINTR ? 0 : LastError();
}

// Writes all of `bytes` at the file's position, or at `offset` when it is given.
Error WriteAll(int fd, std::span<const uint8_t> bytes, std::optional<uint64_t> offset = std::nullopt) {
    while (!bytes.empty()) {
        const size_t size = std::min<size_t>(bytes.size(), size_t{1} << 30);
        const ssize_t n = offset ? ::pwrite(fd, bytes.data(), size, static_cast<off_t>(*offset))
                                 : ::write(fd, bytes.data(), size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? LastError() : EIO;
        bytes = bytes.subspan(static_cast<size_t>(n));
        if (offset) *offset += static_cast<uint64_t>(n);
    }
    return 0;
}

// Copies bytes [begin, end) of `from` to the same place in `to`, or to `to`'s position when it
// cannot seek (`positioned` false).
Error CopyRange(int from, int to, uint64_t begin, uint64_t end, bool positioned) {
    constexpr size_t kChunk = size_t{1} << 20;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunk]);
    if (!chunk) return ENOMEM;
    for (uint64_t at = begin; at < end;) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(kChunk, end - at));
        const ssize_t n = ::pread(from, chunk.get(), size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? LastError() : EIO;
        const std::span<const uint8_t> bytes(chunk.get(), static_cast<size_t>(n));
        if (const Error error = positioned ? WriteAll(to, bytes, at) : WriteAll(to, bytes)) return error;
        at += static_cast<uint64_t>(n);
    }
    return 0;
}

// Puts the `size` bytes of `from` in place of the contents of the regular file `to`, keeping its
// name, inode, links and mode. The part past the old end is written first: if the disk cannot take
// it, the file is cut back to its old length and has lost nothing.
Error CopyInPlace(int from, uint64_t size, int to) {
    const InPlaceCopy copying;
    struct stat st {};
    if (::fstat(to, &st) != 0) return LastError();
    const uint64_t old = static_cast<uint64_t>(st.st_size);
    if (size > old) {
        if (const Error error = CopyRange(from, to, old, size, true)) {
            (void)!::ftruncate(to, static_cast<off_t>(old));
            return error;
        }
    }
    if (const Error error = CopyRange(from, to, 0, std::min(size, old), true)) return error;
    if (size < old && ::ftruncate(to, static_cast<off_t>(size)) != 0) return LastError();
    return 0;
}

uint64_t FileSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The folder part of a path, with its trailing separator ("" for a bare file name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SystemTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}

// A name that no other writer is likely to pick at the same moment; a taken one is skipped anyway.
std::string TemporaryName(const std::string& folder) {
    static std::atomic<uint64_t> counter{0};
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (static_cast<uint64_t>(::getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(now.tv_sec) << 20) ^ (counter++ * 0x9E3779B97F4A7C15u);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + ".korvane-";
    for (int i = 0; i < 8; ++i, x /= 36) name += kLetters[x % 36];
    return name;
}

// Names of temporary files being written now, kept where a signal handler can reach them
// (RemoveTemporaryFilesNow): a fixed table of fixed buffers, filled before the name exists on disk
// and emptied after it is gone, so that the handler only ever reads complete names.
class PendingNames {
public:
    // A slot holding `name`, or -1 when the name is too long or every slot is taken (the name then
    // cannot be removed by a signal, only by the writer itself).
    int Add(const std::string& name) {
        if (name.size() >= sizeof slots_[0].path) return -1;
        for (int i = 0; i < kSlots; ++i) {
            int expected = kFree;
            if (slots_[i].state.compare_exchange_strong(expected, kFilling)) {
                std::memcpy(slots_[i].path, name.c_str(), name.size() + 1);
                slots_[i].state.store(kReady);
                return i;
            }
        }
        return -1;
    }
    void Remove(int slot) {
        if (slot >= 0) slots_[slot].state.store(kFree);
    }
    // Async-signal-safe: atomic loads and unlink only.
    void UnlinkAll() noexcept {
        for (Slot& slot : slots_) {
            if (slot.state.load() == kReady) ::unlink(slot.path);
        }
    }

private:
    static constexpr int kSlots = 8;
    static constexpr int kFree = 0, kFilling = 1, kReady = 2;
    struct Slot {
        std::atomic<int> state{kFree};
        char path[4096];
    };
    static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
    Slot slots_[kSlots];
};

PendingNames g_pendingNames;

// What the process's umask takes away from a new file's mode. Linux says it in /proc without
// changing it; elsewhere it is set and set back, which is only unsafe while another thread creates
// files at the same moment.
mode_t CurrentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(value);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Creates a new file of its own in `folder` under a fresh name, readable and writable by its owner
// alone (0600): nobody else can open it while it is written, whatever the folder allows.
int CreateTemporary(const std::string& folder, std::string& name, Error& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(folder);
        const int fd = OpenFile(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    error = LastError();
    name.clear();
    return -1;
}

// A file with no name in `folder`, where the file system allows it (O_TMPFILE): nobody can open it
// at all, and nothing is left behind if the program ends. -1 where it is not to be had. `linkable`:
// the file is to be given a name later (through /proc/self/fd, which must then be there).
std::atomic<bool> g_unnamedRefused{false};

int CreateUnnamed([[maybe_unused]] const std::string& folder, [[maybe_unused]] mode_t mode,
                  [[maybe_unused]] bool linkable) {
#ifdef O_TMPFILE
    if (g_unnamedRefused.load()) return -1;
    if (linkable && ::access("/proc/self/fd", X_OK) != 0) return -1;
    return OpenFile(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | (linkable ? 0 : O_EXCL), mode);
#else
    return -1;
#endif
}

// A file with no name to hold content until it is copied into place: beside the target when its
// folder allows, else in the system's temporary folder. Only its owner may open it, nothing is
// left behind, whatever happens.
int CreateStaging(const std::string& folder, Error& error) {
    for (const std::string& where : {folder, SystemTemporaryFolder()}) {
        if (const int fd = CreateUnnamed(where, 0600, false); fd >= 0) return fd;
        std::string name;
        const int fd = CreateTemporary(where, name, error);
        if (fd >= 0) {
            ::unlink(name.c_str());
            return fd;
        }
    }
    return -1;
}

// Follows symbolic links at the end of `path` to the name of the file they lead to, which may not
// exist yet (a link to a file still to be written).
Error FollowLinks(std::string& path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        std::string link(std::max<size_t>(static_cast<size_t>(st.st_size), 256) + 1, '\0');
        ssize_t n;
        while ((n = ::readlink(path.c_str(), link.data(), link.size())) >= static_cast<ssize_t>(link.size())) {
            link.resize(link.size() * 2);
        }
        if (n < 0) return LastError();
        link.resize(static_cast<size_t>(n));
        path = !link.empty() && link[0] == '/' ? link : FolderOf(path) + link;
    }
    return ELOOP;
}

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The new file is written beside the target and renamed over it at Commit. It is written either
// with no name at all (O_TMPFILE) and named only once complete, or under a temporary name that only
// its owner may open; either way it takes its final mode only once its content is complete.
class RenamedTarget final : public OutputTarget {
public:
    // `unnamed`: fd has no name yet; `temporary` is the name it gets at Commit. Otherwise the
    // file is at `temporary` already. `finalMode`: the mode to give it at Commit, if any.
    RenamedTarget(int fd, bool unnamed, std::string temporary, std::string target, std::optional<mode_t> finalMode)
        : fd_(fd), unnamed_(unnamed), temporary_(std::move(temporary)), target_(std::move(target)),
          finalMode_(finalMode) {
        if (!unnamed_) pending_ = g_pendingNames.Add(temporary_);
    }
    ~RenamedTarget() override {
        if (fd_ >= 0) CloseFile(fd_);
        if (!temporary_.empty() && !unnamed_) ::unlink(temporary_.c_str());
        g_pendingNames.Remove(pending_);
    }
    Error Write(std::span<const uint8_t> bytes) override { return WriteAll(fd_, bytes); }
    Error WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override { return WriteAll(fd_, bytes, offset); }
    Outcome Commit() override {
        if (finalMode_ && ::fchmod(fd_, *finalMode_) != 0) return {Failure::kWrite, LastError()};
        if (unnamed_) {
            if (const Error error = GiveName()) return {Failure::kCreate, error};
        }
        if (const Error error = CloseChecked(fd_)) return {Failure::kWrite, error};
        if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
            g_pendingNames.Remove(pending_);
            pending_ = -1;
            temporary_.clear();
            return {};
        }
        const Error renameError = LastError();
        // A folder may let the user create files but not replace another user's file (a sticky
        // folder such as /tmp): copy into the target, if it lets itself be written.
        struct stat st {};
        if ((renameError != EPERM && renameError != EACCES) || ::stat(target_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return {Failure::kCreate, renameError};
        }
        int from = OpenFile(temporary_.c_str(), O_RDONLY);
        int to = OpenFile(target_.c_str(), O_WRONLY);
        Outcome outcome;
        if (from < 0 || to < 0) {
            outcome = {Failure::kCreate, renameError};
        } else if (const Error error = CopyInPlace(from, FileSize(from), to)) {
            outcome = {Failure::kWrite, error};
        } else if (const Error closeError = CloseChecked(to)) {
            outcome = {Failure::kWrite, closeError};
        }
        CloseFile(from);
        CloseFile(to);
        return outcome;
    }

private:
    // Links the finished file with no name to a fresh temporary name beside the target, from
    // which it is renamed over the target.
    Error GiveName() {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            pending_ = g_pendingNames.Add(temporary_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                unnamed_ = false;
                return 0;
            }
            const Error error = LastError();
            g_pendingNames.Remove(pending_);
            pending_ = -1;
            if (error != EEXIST) return error;
            temporary_ = TemporaryName(FolderOf(target_));
        }
        return EEXIST;
    }

    int fd_;
    bool unnamed_;
    std::string temporary_;
    std::string target_;
    std::optional<mode_t> finalMode_;
    int pending_ = -1;  // the slot of temporary_ among the pending names
};

// Opens the file that will be renamed over `target`: with no name where the file system allows,
// else under a temporary name. `replacedMode`: the mode of the file it replaces, which it takes;
// a new file takes the mode any new file gets in that folder.
std::unique_ptr<OutputTarget> OpenRenamed(std::string target, std::optional<mode_t> replacedMode, Error& error) {
    const std::string folder = FolderOf(target);
    // A new file with no name gets its mode from the system as any new file there does (the umask,
    // or the folder's default permissions); nobody can open it before it is named.
    const int unnamed = CreateUnnamed(folder, replacedMode ? 0600 : 0666, true);
    if (unnamed >= 0) {
        return std::make_unique<RenamedTarget>(unnamed, true, TemporaryName(folder), std::move(target), replacedMode);
    }
    std::string temporary;
    const int fd = CreateTemporary(folder, temporary, error);
    if (fd < 0) return nullptr;
    const mode_t mode = replacedMode ? *replacedMode : (0666 & ~CurrentUmask());
    return std::make_unique<RenamedTarget>(fd, false, std::move(temporary), std::move(target), mode);
}

// The new file is prepared in a file with no name and copied into the target at Commit: in place
// over a regular file, or sent to one that cannot seek.
class CopiedTarget final : public OutputTarget {
public:
    CopiedTarget(int staging, int target, bool inPlace) : staging_(staging), target_(target), inPlace_(inPlace) {}
    ~CopiedTarget() override {
        CloseFile(staging_);
        CloseFile(target_);
    }
    Error Write(std::span<const uint8_t> bytes) override { return WriteAll(staging_, bytes); }
    Error WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
        return WriteAll(staging_, bytes, offset);
    }
    Outcome Commit() override {
        const uint64_t size = FileSize(staging_);
        const Error error = inPlace_ ? CopyInPlace(staging_, size, target_) : CopyRange(staging_, target_, 0, size, false);
        if (error != 0) return {Failure::kWrite, error};
        if (const Error closeError = CloseChecked(target_)) return {Failure::kWrite, closeError};
        return {};
    }

private:
    int staging_;
    int target_;
    bool inPlace_;
};

// A target that is no regular file (/dev/null, a FIFO) takes the bytes as they come.
class DirectTarget final : public OutputTarget {
public:
    explicit DirectTarget(int fd) : fd_(fd) {}
    ~DirectTarget() override { CloseFile(fd_); }
    Error Write(std::span<const uint8_t> bytes) override { return WriteAll(fd_, bytes); }
    Error WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override { return WriteAll(fd_, bytes, offset); }
    Outcome Commit() override {
        if (const Error error = CloseChecked(fd_)) return {Failure::kWrite, error};
        return {};
    }

private:
    int fd_;
};

std::unique_ptr<OutputTarget> Refuse(Outcome& outcome, Failure failure, Error error) {
    outcome = {failure, error};
    return nullptr;
}

}  // namespace

std::string ErrorText(Error error) {
    char buffer[256] = {};
    return StrerrorResult(::strerror_r(error, buffer, sizeof buffer), buffer);
}

InputFile::~InputFile() {
    if (owned_ && handle_ >= 0) ::close(static_cast<int>(handle_));
}

Error InputFile::Open(const std::string& path, bool standardInput) {
    int fd = STDIN_FILENO;
    if (!standardInput) {
        fd = OpenFile(path.c_str(), O_RDONLY);
        if (fd < 0) return LastError();
        owned_ = true;
    }
    handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return LastError();
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A file that says it holds bytes but has no blocks on disk is read like a stream: those under
    // /sys all say 4096 and hold fewer. (A file made all of holes is read the same either way.)
    if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_blocks > 0) {
        // The standard input may be a file that was partly read already.
        const off_t at = std::max<off_t>(::lseek(fd, 0, SEEK_CUR), 0);
        start_ = static_cast<uint64_t>(at);
        size_ = static_cast<uint64_t>(std::max<off_t>(st.st_size - at, 0));
    }
    return 0;
}

Error InputFile::Read(uint8_t* into, size_t size, size_t& got) {
    got = 0;
    const ssize_t n = ::read(static_cast<int>(handle_), into, std::min<size_t>(size, size_t{1} << 30));
    if (n < 0 && errno == EINTR) return kInterrupted;
    if (n < 0) return LastError();
    got = static_cast<size_t>(n);
    return 0;
}

bool InputFile::Shrank() const {
    struct stat st {};
    return size_ && ::fstat(static_cast<int>(handle_), &st) == 0 &&
           static_cast<uint64_t>(st.st_size) < start_ + *size_;
}

std::unique_ptr<OutputTarget> OpenOutputTarget(const std::string& path, const OutputOptions& options,
                                               Outcome& outcome) {
    if (path.empty()) return Refuse(outcome, Failure::kCreate, ENOENT);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return Refuse(outcome, Failure::kCreate, LastError());
        // Nothing there yet, or a link to a file still to be made: create the file under its own
        // name, so that a link stays a link.
        std::string target = path;
        if (const Error error = FollowLinks(target)) return Refuse(outcome, Failure::kCreate, error);
        Error error = 0;
        std::unique_ptr<OutputTarget> renamed = OpenRenamed(std::move(target), std::nullopt, error);
        if (!renamed) return Refuse(outcome, Failure::kCreate, error);
        return renamed;
    }
    if (S_ISDIR(st.st_mode)) return Refuse(outcome, Failure::kCreate, EISDIR);

    if (!S_ISREG(st.st_mode)) {
        const int fd = OpenFile(path.c_str(), O_WRONLY);
        if (fd < 0) return Refuse(outcome, Failure::kCreate, LastError());
        if (options.sequential || ::lseek(fd, 0, SEEK_CUR) >= 0) return std::make_unique<DirectTarget>(fd);
        // A FIFO or a terminal cannot take a header written last: keep the bytes until Commit.
        Error error = 0;
        const int staging = CreateStaging(SystemTemporaryFolder(), error);
        if (staging < 0) {
            ::close(fd);
            return Refuse(outcome, Failure::kCreate, error);
        }
        return std::make_unique<CopiedTarget>(staging, fd, false);
    }

    if (!options.protectedPath.empty()) {
        // The standard input is what descriptor 0 is, whatever /dev/stdin may say.
        struct stat source {};
        const bool known = options.protectedPath == "/dev/stdin" ? ::fstat(STDIN_FILENO, &source) == 0
                                                                  : ::stat(options.protectedPath.c_str(), &source) == 0;
        if (known && Same(source, st)) return Refuse(outcome, Failure::kOverSource, 0);
    }
    if (::access(path.c_str(), W_OK) != 0) return Refuse(outcome, Failure::kCreate, LastError());

    // The name to rename onto: the file itself, not a link to it. A name that is not what it
    // seems (such as /proc/self/fd/1 for a deleted file) is written in place instead.
    std::string target = path;
    struct stat resolved {};
    const bool renamable = FollowLinks(target) == 0 && ::lstat(target.c_str(), &resolved) == 0 &&
                           S_ISREG(resolved.st_mode) && Same(resolved, st);
    if (renamable && st.st_nlink == 1) {
        Error error = 0;
        // The new file takes the mode of the one it replaces.
        if (auto renamed = OpenRenamed(target, st.st_mode & 07777, error)) return renamed;
        // The folder takes no new file, but the file itself may be written: in place below.
    }
    // More than one name for the file (hard links), or a folder that takes no new file: prepare the
    // content aside and copy it into the file at Commit, so that every name sees it.
    const int fd = OpenFile(path.c_str(), O_WRONLY);
    if (fd < 0) return Refuse(outcome, Failure::kCreate, LastError());
    Error error = 0;
    const int staging = CreateStaging(renamable ? FolderOf(target) : SystemTemporaryFolder(), error);
    if (staging < 0) {
        ::close(fd);
        return Refuse(outcome, Failure::kCreate, error);
    }
    return std::make_unique<CopiedTarget>(staging, fd, true);
}

}  // namespace file_system

void RemoveTemporaryFilesNow() noexcept { file_system::g_pendingNames.UnlinkAll(); }

void SetUnnamedFilesRefusedForTesting(bool refused) noexcept { file_system::g_unnamedRefused.store(refused); }

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && file_system::Same(sa, sb);
}

}  // namespace korvane
