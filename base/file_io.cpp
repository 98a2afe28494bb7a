// The part of reading and replacing files that is the same on every system; the system's side is
// in file_io_posix.cpp.
#include "base/file_io.h"

#include <algorithm>
#include <cassert>

#include "base/file_io_system.h"

namespace korvane {

using file_system::Error;
using file_system::ErrorText;

namespace {

// A stream's buffer starts at this size and doubles as it fills.
constexpr size_t kFirstStreamBuffer = size_t{64} << 10;

constexpr std::string_view kBecameShorter = "the file became shorter while it was read";

// A policy with a null cancel pointer can never be cancelled; the flag is loaded afresh at each
// call.
bool IsCancelled(const ReadPolicy& policy) { return policy.cancel != nullptr && policy.cancel->load(); }

// Reads what is there up to `size` bytes into `into` as the file does, again after a signal that
// did not cancel; kInterrupted only when the policy's cancel flag is set.
Error ReadSome(file_system::InputFile& file, const ReadPolicy& policy, uint8_t* into, size_t size, size_t& got) {
    for (;;) {
        // The flag is tested before each attempt, so a signal that breaks off a waiting read leads
        // back here: with the flag set the caller gets kInterrupted, without it the read is simply
        // tried again.
        if (IsCancelled(policy)) return file_system::kInterrupted;
        const Error error = file.Read(into, size, got);
        if (error != file_system::kInterrupted) return error;
    }
}

// A count and not a flag, because copies on several threads may overlap: the first to finish must
// not hide one still running.
std::atomic<int> g_copiesInPlace{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

}  // namespace

// Held as a local object for the length of an in-place copy, so that the count falls again on
// every return path, failures included.
file_system::InPlaceCopy::InPlaceCopy() { g_copiesInPlace.fetch_add(1); }
file_system::InPlaceCopy::~InPlaceCopy() { g_copiesInPlace.fetch_sub(1); }

bool CopyingIntoPlaceNow() noexcept { return g_copiesInPlace.load() > 0; }

std::optional<ByteBuffer> ReadWholeFile(const std::string& path, const ReadPolicy& policy, Reporter& reporter) {
    FileReader file;
    if (!file.Open(path, policy, reporter)) return std::nullopt;
    return file.ReadRest();
}

FileReader::FileReader() = default;
// Defined here and not in the header, where InputFile is only declared: unique_ptr needs the whole
// type to delete it.
FileReader::~FileReader() = default;

bool FileReader::Open(const std::string& path, const ReadPolicy& policy, Reporter& reporter) {
    assert(!file_ && "a FileReader is opened once");
    policy_ = &policy;
    reporter_ = &reporter;
    file_ = std::make_unique<file_system::InputFile>();
    if (const Error error = file_->Open(path, policy.dashIsStandardInput && path == "-")) {
        file_.reset();
        reporter.Report(policy.openFailed, ErrorText(error));
        return false;
    }
    // A stream has no size and passes this test; its limits are applied in ReadRest, not by Read
    // or ReadUpTo. A file of exactly maxSize bytes is accepted.
    if (const std::optional<uint64_t> size = file_->Size(); size && *size > policy.maxSize) {
        file_.reset();
        reporter.Report(policy.tooLarge);
        return false;
    }
    return true;
}

std::optional<uint64_t> FileReader::Size() const { return file_ ? file_->Size() : std::nullopt; }

bool FileReader::Read(std::span<uint8_t> into) {
    if (!file_) return false;
    while (!into.empty()) {
        size_t got = 0;
        if (const Error error = ReadSome(*file_, *policy_, into.data(), into.size(), got)) {
            // kInterrupted means that the caller cancelled, which is no failure to tell. Either
            // way file_ is dropped, so later calls fail at their first line without a second
            // report.
            if (error != file_system::kInterrupted) reporter_->Report(policy_->readFailed, ErrorText(error));
            file_.reset();
            return false;
        }
        if (got == 0) {  // the file became shorter than it said
            reporter_->Report(policy_->readFailed, kBecameShorter);
            file_.reset();
            return false;
        }
        // One read may give fewer bytes than asked for: of 10 wanted, 4 may come, and the loop
        // goes on with the remaining 6.
        into = into.subspan(got);
    }
    return true;
}

std::optional<size_t> FileReader::ReadUpTo(std::span<uint8_t> into) {
    if (!file_) return std::nullopt;
    size_t used = 0;
    while (used < into.size()) {
        size_t got = 0;
        if (const Error error = ReadSome(*file_, *policy_, into.data() + used, into.size() - used, got)) {
            if (error != file_system::kInterrupted) reporter_->Report(policy_->readFailed, ErrorText(error));
            file_.reset();
            return std::nullopt;
        }
        // Here the end is a normal result, unlike in Read: the count is then below into.size(),
        // and 0 when nothing was left.
        if (got == 0) break;
        used += got;
    }
    return used;
}

std::optional<ByteBuffer> FileReader::ReadRest() {
    if (!file_) return std::nullopt;
    const ReadPolicy& policy = *policy_;
    Reporter& reporter = *reporter_;
    ByteBuffer buffer;

    if (const std::optional<uint64_t> size = file_->Size()) {
        // Where size_t has 32 bits, the cast alone would turn a size of 4 GiB + 10 into 10, so
        // such a file is refused as too large for memory first.
        if (*size > SIZE_MAX || !buffer.Allocate(static_cast<size_t>(*size))) {
            reporter.Report(policy.noMemory);
            return std::nullopt;
        }
        // Read by its size; a file that ends early without having become shorter only said a size
        // it does not hold (as files under /sys may), and holds what was there.
        size_t used = 0;
        // Stops once the buffer is full, so bytes added to the file after its size was taken are
        // not read. For a size of 0 the loop does not run and the empty buffer is returned.
        while (used < buffer.size()) {
            size_t got = 0;
            if (const Error error = ReadSome(*file_, policy, buffer.data() + used, buffer.size() - used, got)) {
                if (error != file_system::kInterrupted) reporter.Report(policy.readFailed, ErrorText(error));
                return std::nullopt;
            }
            if (got == 0) {
                if (file_->Shrank()) {
                    reporter.Report(policy.readFailed, kBecameShorter);
                    return std::nullopt;
                }
                if (!buffer.Resize(used)) {
                    reporter.Report(policy.noMemory);
                    return std::nullopt;
                }
                break;
            }
            used += got;
        }
        return buffer;
    }

    // A stream: read to its end into one buffer that doubles as it fills, up to one byte past the
    // limit, which is enough to know that the stream holds too much.
    const uint64_t limit = std::min(policy.maxSize, policy.maxStreamSize);
    // The clamp to SIZE_MAX - 1 comes before the + 1, because kNoSizeLimit + 1 would wrap to 0. A
    // limit of 100 gives 101.
    const uint64_t most = std::min<uint64_t>(limit, SIZE_MAX - 1) + 1;
    if (!buffer.Allocate(static_cast<size_t>(std::min<uint64_t>(kFirstStreamBuffer, most)))) {
        reporter.Report(policy.noMemory);
        return std::nullopt;
    }
    size_t used = 0;
    for (;;) {
        // Growing whenever the buffer is full also keeps the read below from asking for 0 bytes,
        // whose answer of 0 would look like the end of the stream. With a limit of 100000 the
        // sizes are 65536 and then 100001, not 131072; if those fill too, the loop ends and the
        // stream is refused.
        if (used == buffer.size()) {
            if (used >= most) break;
            // Doubled in 64 bits, so that the product cannot wrap where size_t is narrower.
            const uint64_t next = std::min<uint64_t>(uint64_t{buffer.size()} * 2, most);
            if (!buffer.Resize(static_cast<size_t>(next))) {
                reporter.Report(policy.noMemory);
                return std::nullopt;
            }
        }
        size_t got = 0;
        if (const Error error = ReadSome(*file_, policy, buffer.data() + used, buffer.size() - used, got)) {
            if (error != file_system::kInterrupted) reporter.Report(policy.readFailed, ErrorText(error));
            return std::nullopt;
        }
        if (got == 0) break;
        used += got;
    }
    if (used > limit) {
        reporter.Report(policy.tooLarge);
        return std::nullopt;
    }
    // Gives back the unused tail, so that size() is the number of bytes read. A stream that held
    // nothing yields an empty buffer, not nullopt.
    if (!buffer.Resize(used)) {
        reporter.Report(policy.noMemory);
        return std::nullopt;
    }
    return buffer;
}

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;  // a target that is not committed drops what it holds
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;

bool OutputFile::Open(const std::string& path, const WriteMessages& messages, Reporter& reporter,
                      const OutputOptions& options) {
    assert(!IsOpen() && "an OutputFile is opened once at a time");
    reporter_ = &reporter;
    // Copied into strings of its own, since WriteMessages only views its texts and a later Write
    // or Commit may still need them.
    createFailed_ = messages.createFailed;
    writeFailed_ = messages.writeFailed;
    file_system::Outcome outcome;
    target_ = file_system::OpenOutputTarget(path, options, outcome);
    if (target_) return true;
    // Nothing failed in the system here and the error is 0, so this refusal has its own message
    // and no detail.
    if (outcome.failure == file_system::Failure::kOverSource) {
        reporter.Report(kUnableToWriteOverSource);
        return false;
    }
    return Fail(outcome.failure == file_system::Failure::kWrite ? writeFailed_ : createFailed_, outcome.error);
}

bool OutputFile::Write(std::span<const uint8_t> bytes) {
    if (!target_) return false;
    if (const Error error = target_->Write(bytes)) return Fail(writeFailed_, error);
    return true;
}

bool OutputFile::Reserve(uint64_t size) {
    static constexpr uint8_t kZeros[4096] = {};
    // Both uses of the minimum see the same `size`, so the last step ends at exactly 0 instead of
    // wrapping: 10000 goes out as 4096, 4096 and 1808.
    for (; size > 0; size -= std::min<uint64_t>(size, sizeof kZeros)) {
        if (!Write({kZeros, static_cast<size_t>(std::min<uint64_t>(size, sizeof kZeros))})) return false;
    }
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (!target_) return false;
    if (const Error error = target_->WriteAt(offset, bytes)) return Fail(writeFailed_, error);
    return true;
}

bool OutputFile::Commit() {
    if (!target_) return false;
    const file_system::Outcome outcome = target_->Commit();
    // Dropped whatever the outcome, which closes what is still open and removes a temporary name
    // that was not renamed. The outcome is a copy, so it stays readable.
    target_.reset();
    if (outcome.failure == file_system::Failure::kNone) return true;
    return Fail(outcome.failure == file_system::Failure::kCreate ? createFailed_ : writeFailed_, outcome.error);
}

void OutputFile::Abandon() { target_.reset(); }

// The one way out for failed writes: the target goes first, so its temporary is cleaned up before
// the report, and later calls find no target and return false silently. An error of 0 gives an
// empty detail, not the system's text for success. `message` may view createFailed_ or
// writeFailed_, which the reset leaves alone.
bool OutputFile::Fail(std::string_view message, int error) {
    target_.reset();
    reporter_->Report(message, error != 0 ? ErrorText(error) : std::string());
    return false;
}

bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes, const WriteMessages& messages,
                 Reporter& reporter, const OutputOptions& options) {
    // The content goes out in a single Write with no WriteAt, so the promise holds whatever the
    // caller's options say. The copy leaves the caller's own options unchanged.
    OutputOptions sequential = options;
    sequential.sequential = true;
    OutputFile file;
    // Stops at the first step that fails, which has already made its report; `file` then holds no
    // target, and the old file is not replaced.
    return file.Open(path, messages, reporter, sequential) && file.Write(bytes) && file.Commit();
}

}  // namespace korvane
