// The Windows side of reading and replacing files. Paths arrive in UTF-8 and are opened with the
// wide calls; a long absolute path gets the "\\?\" form that lifts the 260-character limit.
#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include <windows.h>

#include "base/file_io_system.h"
#include "base/text_win32.h"

namespace korvane {
namespace file_system {
namespace {

// The largest piece one ReadFile or WriteFile moves: its count is 32 bits.
constexpr DWORD kMostPerCall = DWORD{1} << 30;

Error LastError() {
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<Error>(error) : static_cast<Error>(ERROR_GEN_FAILURE);
}

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

void CloseFile(HANDLE& h) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
}

// What a folder given as a file gets (ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW's headers lack).
constexpr Error kIsAFolder = 336;

// ".korvane-" and eight letters (TemporaryName).
constexpr size_t kTemporaryNameLength = 17;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The wide form of a UTF-8 path, with backslashes. A path too long for the plain calls is made
// absolute and given the "\\?\" prefix (after which Windows takes the path as it is: no "." or
// ".." and no forward slashes, hence the normalising first).
Error WidePath(const std::string& path, std::wstring& wide) {
    std::optional<std::wstring> converted = Utf8ToWide(path);
    if (!converted) return ERROR_NO_UNICODE_TRANSLATION;
    wide = std::move(*converted);
    if (wide.starts_with(L"\\\\?\\")) return 0;
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    // The temporary file beside the target has a longer name than the target: leave it room.
    if (wide.size() + kTemporaryNameLength < MAX_PATH) return 0;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return LastError();
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return LastError();
    full.resize(length);
    if (full.starts_with(L"\\\\")) {
        wide = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    } else {
        wide = L"\\\\?\\" + full;
    }
    return 0;
}

// The folder part of a wide path, with its trailing separator ("" for a bare file name).
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring SystemTemporaryFolder() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder = length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring(L".\\");
    if (!IsSeparator(folder.back())) folder += L'\\';
    return folder;
}

HANDLE OpenWide(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// Writes all of `bytes` at `offset` (a file that cannot seek, such as a pipe, ignores it).
Error WriteAll(HANDLE h, std::span<const uint8_t> bytes, uint64_t offset) {
    while (!bytes.empty()) {
        const DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), kMostPerCall));
        OVERLAPPED at {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), size, &written, &at)) return LastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes = bytes.subspan(written);
        offset += written;
    }
    return 0;
}

// Reads up to `size` bytes at `offset`; `got` is 0 at the end.
Error ReadAt(HANDLE h, uint8_t* into, size_t size, uint64_t offset, size_t& got) {
    OVERLAPPED at {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    got = 0;
    if (!ReadFile(h, into, static_cast<DWORD>(std::min<size_t>(size, kMostPerCall)), &read, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError();
    }
    got = read;
    return 0;
}

uint64_t FileSize(HANDLE h) {
    LARGE_INTEGER size {};
    return GetFileSizeEx(h, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

Error SetLength(HANDLE h, uint64_t size) {
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) ? 0 : LastError();
}

// Copies bytes [begin, end) of `from` to the same place in `to`, or to its end when `to` cannot
// seek (`positioned` false: a pipe, a device).
Error CopyRange(HANDLE from, HANDLE to, uint64_t begin, uint64_t end, bool positioned) {
    constexpr size_t kChunk = size_t{1} << 20;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunk]);
    if (!chunk) return ERROR_NOT_ENOUGH_MEMORY;
    for (uint64_t at = begin; at < end;) {
        size_t got = 0;
        if (const Error error = ReadAt(from, chunk.get(), static_cast<size_t>(std::min<uint64_t>(kChunk, end - at)), at, got)) {
            return error;
        }
        if (got == 0) return ERROR_HANDLE_EOF;
        const std::span<const uint8_t> bytes(chunk.get(), got);
        if (const Error error = positioned ? WriteAll(to, bytes, at) : WriteAll(to, bytes, 0)) return error;
        at += got;
    }
    return 0;
}

// Puts the `size` bytes of `from` in place of the contents of the file `to`, keeping the file
// itself (its every name, its attributes). The part past the old end is written first: if the
// disk cannot take it, the file is cut back to its old length and has lost nothing.
Error CopyInPlace(HANDLE from, uint64_t size, HANDLE to) {
    const InPlaceCopy copying;
    const uint64_t old = FileSize(to);
    if (size > old) {
        if (const Error error = CopyRange(from, to, old, size, true)) {
            SetLength(to, old);
            return error;
        }
    }
    if (const Error error = CopyRange(from, to, 0, std::min(size, old), true)) return error;
    if (size < old) return SetLength(to, size);
    return 0;
}

// A name that no other writer is likely to pick at the same moment; a taken one is skipped anyway.
std::wstring TemporaryName(const std::wstring& folder) {
    static std::atomic<uint64_t> counter{0};
    LARGE_INTEGER now {};
    QueryPerformanceCounter(&now);
    uint64_t x = (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^ static_cast<uint64_t>(now.QuadPart) ^
                 (GetTickCount64() << 20) ^ (counter++ * 0x9E3779B97F4A7C15u);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring name = folder + L".korvane-";
    for (int i = 0; i < 8; ++i, x /= 36) name += kLetters[x % 36];
    return name;
}

// Marks an open file to be deleted by the system when its last handle closes (`doomed`), or takes
// the mark back. The handle must have been opened with DELETE access.
bool SetDeleteDisposition(HANDLE h, bool doomed) {
    FILE_DISPOSITION_INFO disposition {};
    disposition.DeleteFile = doomed ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Creates a new file of its own in `folder`, which the system deletes when its handle closes,
// whatever happens to the program (it is killed, or a second Ctrl+C ends it at once): nothing is
// left beside the target. `forever`: the mark can never be taken back (staging files, which are
// only ever copied from); otherwise it is a delete disposition that Keep() takes back just before
// the file is moved into place.
HANDLE CreateTemporary(const std::wstring& folder, std::wstring& name, bool forever, Error& error) {
    const DWORD flags = forever ? FILE_FLAG_DELETE_ON_CLOSE : 0;
    const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(folder);
        // No share rights: nobody else opens the file while it is written.
        const HANDLE h = OpenWide(name, access, 0, CREATE_NEW, flags);
        if (h != INVALID_HANDLE_VALUE) {
            // A file system that keeps no disposition leaves the file to the writer's own clean-up.
            if (!forever) SetDeleteDisposition(h, true);
            return h;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    error = LastError();
    name.clear();
    return INVALID_HANDLE_VALUE;
}

// A file that holds content until it is copied into place and then goes away by itself: beside the
// target when its folder allows, else in the system's temporary folder.
HANDLE CreateStaging(const std::wstring& folder, Error& error) {
    for (const std::wstring& where : {folder, SystemTemporaryFolder()}) {
        std::wstring name;
        const HANDLE h = CreateTemporary(where, name, true, error);
        if (h != INVALID_HANDLE_VALUE) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// What tells one file from another: the volume and the file's number on it.
struct Identity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    DWORD links = 0;
    DWORD attributes = 0;
    bool operator==(const Identity& o) const { return volume == o.volume && high == o.high && low == o.low; }
};

bool IdentityOf(HANDLE h, Identity& id) {
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(h, &info)) return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.nNumberOfLinks, info.dwFileAttributes};
    return true;
}

// The identity of the file at `path` ("/dev/stdin" and "-": the standard input), opened only for
// its attributes, so that a file others hold open still answers.
bool IdentityOf(const std::string& path, Identity& id) {
    if (path == "/dev/stdin" || path == "-") {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        return in != nullptr && in != INVALID_HANDLE_VALUE && GetFileType(in) == FILE_TYPE_DISK && IdentityOf(in, id);
    }
    std::wstring wide;
    if (WidePath(path, wide) != 0) return false;
    HANDLE h = OpenWide(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileType(h) == FILE_TYPE_DISK && IdentityOf(h, id);
    CloseFile(h);
    return ok;
}

// The new file is written beside the target under a temporary name and moved over it at Commit.
class RenamedTarget final : public OutputTarget {
public:
    RenamedTarget(HANDLE h, std::wstring temporary, std::wstring target)
        : handle_(h), temporary_(std::move(temporary)), target_(std::move(target)) {}
    ~RenamedTarget() override {
        CloseFile(handle_);
        if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    }
    Error Write(std::span<const uint8_t> bytes) override {
        const Error error = WriteAll(handle_, bytes, end_);
        if (error == 0) end_ += bytes.size();
        return error;
    }
    Error WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
        const Error error = WriteAll(handle_, bytes, offset);
        if (error == 0) end_ = std::max<uint64_t>(end_, offset + bytes.size());
        return error;
    }
    Outcome Commit() override {
        // The file is complete: it is to stay, and the system must no longer delete it at its close.
        // (Where the mark could not be taken back, the file is gone and the move below says so.)
        SetDeleteDisposition(handle_, false);
        CloseFile(handle_);
        if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {Failure::kCreate, LastError()};
        }
        temporary_.clear();
        return {};
    }

private:
    HANDLE handle_;
    uint64_t end_ = 0;
    std::wstring temporary_;
    std::wstring target_;
};

// The new file is prepared in a staging file and copied into the target at Commit: in place over a
// disk file, or sent to one that cannot seek.
class CopiedTarget final : public OutputTarget {
public:
    CopiedTarget(HANDLE staging, HANDLE target, bool inPlace) : staging_(staging), target_(target), inPlace_(inPlace) {}
    ~CopiedTarget() override {
        CloseFile(staging_);
        CloseFile(target_);
    }
    Error Write(std::span<const uint8_t> bytes) override {
        const Error error = WriteAll(staging_, bytes, end_);
        if (error == 0) end_ += bytes.size();
        return error;
    }
    Error WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
        const Error error = WriteAll(staging_, bytes, offset);
        if (error == 0) end_ = std::max<uint64_t>(end_, offset + bytes.size());
        return error;
    }
    Outcome Commit() override {
        const Error error = inPlace_ ? CopyInPlace(staging_, end_, target_) : CopyRange(staging_, target_, 0, end_, false);
        if (error != 0) return {Failure::kWrite, error};
        CloseFile(target_);
        return {};
    }

private:
    HANDLE staging_;
    HANDLE target_;
    bool inPlace_;
    uint64_t end_ = 0;
};

// A target that is no disk file (NUL, a pipe, the console) takes the bytes as they come.
class DirectTarget final : public OutputTarget {
public:
    explicit DirectTarget(HANDLE h) : handle_(h) {}
    ~DirectTarget() override { CloseFile(handle_); }
    Error Write(std::span<const uint8_t> bytes) override { return WriteAll(handle_, bytes, 0); }
    Error WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override { return WriteAll(handle_, bytes, offset); }
    Outcome Commit() override {
        CloseFile(handle_);
        return {};
    }

private:
    HANDLE handle_;
};

std::unique_ptr<OutputTarget> Refuse(Outcome& outcome, Failure failure, Error error) {
    outcome = {failure, error};
    return nullptr;
}

}  // namespace

std::string ErrorText(Error error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
    // Wine has no text for every code.
    if (wide.empty() && error == kIsAFolder) return "An operation is not supported on a directory.";
    if (wide.empty()) return "Error " + std::to_string(static_cast<DWORD>(error));
    return WideToUtf8(wide);
}

InputFile::~InputFile() {
    if (owned_) {
        HANDLE h = AsHandle(handle_);
        CloseFile(h);
    }
}

Error InputFile::Open(const std::string& path, bool standardInput) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (standardInput) {
        h = GetStdHandle(STD_INPUT_HANDLE);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    } else {
        std::wstring wide;
        if (const Error error = WidePath(path, wide)) return error;
        // Others may go on reading and writing the file; a folder opens too, to be refused below.
        h = OpenWide(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN);
        if (h == INVALID_HANDLE_VALUE) return LastError();
        owned_ = true;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    if (GetFileType(h) != FILE_TYPE_DISK) return 0;  // a pipe, the console, NUL: read to the end
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(h, &info)) return LastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kIsAFolder;
    const uint64_t size = FileSize(h);
    if (size > 0) {
        // The standard input may be a file that was partly read already.
        LARGE_INTEGER at {};
        const LARGE_INTEGER zero {};
        const uint64_t position = SetFilePointerEx(h, zero, &at, FILE_CURRENT) ? static_cast<uint64_t>(at.QuadPart) : 0;
        start_ = position;
        size_ = size > position ? size - position : 0;
    }
    return 0;
}

bool InputFile::Shrank() const { return size_ && FileSize(AsHandle(handle_)) < start_ + *size_; }

Error InputFile::Read(uint8_t* into, size_t size, size_t& got) {
    got = 0;
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle_), into, static_cast<DWORD>(std::min<size_t>(size, kMostPerCall)), &read, nullptr)) {
        const DWORD error = GetLastError();
        // The writer of a pipe closed its end: that is the end of the stream.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        return LastError();
    }
    got = read;
    return 0;
}

std::unique_ptr<OutputTarget> OpenOutputTarget(const std::string& path, const OutputOptions& options,
                                               Outcome& outcome) {
    if (path.empty()) return Refuse(outcome, Failure::kCreate, ERROR_PATH_NOT_FOUND);
    std::wstring wide;
    if (const Error error = WidePath(path, wide)) return Refuse(outcome, Failure::kCreate, error);

    // The file the output is made from is looked at first, through a handle that asks for no
    // more than its attributes: the standard input redirected from the target holds it open
    // without letting others write it, which would otherwise read as a sharing violation below.
    Identity source, existing;
    if (!options.protectedPath.empty() && IdentityOf(options.protectedPath, source) && IdentityOf(path, existing) &&
        source == existing) {
        return Refuse(outcome, Failure::kOverSource, 0);
    }

    // Opening the target for writing, as the program that will own its content, tells at once
    // whether it may be replaced: a read-only file is refused, and so is one that another program
    // holds open without letting others write it (a sharing violation). Nothing is created then.
    HANDLE target = OpenWide(wide, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    if (target == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            const DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                return Refuse(outcome, Failure::kCreate, kIsAFolder);
            }
            return Refuse(outcome, Failure::kCreate, static_cast<Error>(error));
        }
        // Nothing there yet: the new file is made beside it and moved into place.
        std::wstring temporary;
        Error createError = 0;
        const HANDLE h = CreateTemporary(FolderOf(wide), temporary, false, createError);
        if (h == INVALID_HANDLE_VALUE) return Refuse(outcome, Failure::kCreate, createError);
        return std::make_unique<RenamedTarget>(h, std::move(temporary), std::move(wide));
    }

    if (GetFileType(target) != FILE_TYPE_DISK) {
        if (options.sequential) return std::make_unique<DirectTarget>(target);
        // A pipe or a device cannot take a header written last: keep the bytes until Commit.
        Error error = 0;
        const HANDLE staging = CreateStaging(SystemTemporaryFolder(), error);
        if (staging == INVALID_HANDLE_VALUE) {
            CloseFile(target);
            return Refuse(outcome, Failure::kCreate, error);
        }
        return std::make_unique<CopiedTarget>(staging, target, false);
    }

    Identity id;
    if (!IdentityOf(target, id)) {
        const Error error = LastError();
        CloseFile(target);
        return Refuse(outcome, Failure::kCreate, error);
    }
    // Windows itself refuses to write a read-only file, but not to a program with the rights to
    // ignore the mark (and Wine run as root): the mark is the user's wish either way.
    if (id.attributes & FILE_ATTRIBUTE_READONLY) {
        CloseFile(target);
        return Refuse(outcome, Failure::kCreate, ERROR_ACCESS_DENIED);
    }
    if (!options.protectedPath.empty() && IdentityOf(options.protectedPath, source) && source == id) {
        CloseFile(target);
        return Refuse(outcome, Failure::kOverSource, 0);
    }

    if (id.links == 1) {
        std::wstring temporary;
        Error error = 0;
        const HANDLE h = CreateTemporary(FolderOf(wide), temporary, false, error);
        if (h != INVALID_HANDLE_VALUE) {
            CloseFile(target);  // it would stand in the way of the move
            return std::make_unique<RenamedTarget>(h, std::move(temporary), std::move(wide));
        }
        // The folder takes no new file, but the file itself may be written: in place below.
    }
    // More than one name for the file (hard links), or a folder that takes no new file: prepare the
    // content aside and copy it into the file at Commit, so that every name sees it. The target
    // stays open meanwhile, so nobody else starts writing it.
    Error error = 0;
    const HANDLE staging = CreateStaging(FolderOf(wide), error);
    if (staging == INVALID_HANDLE_VALUE) {
        CloseFile(target);
        return Refuse(outcome, Failure::kCreate, error);
    }
    return std::make_unique<CopiedTarget>(staging, target, true);
}

}  // namespace file_system

// Every temporary is marked for deletion by the system while it is open (see CreateTemporary).
void RemoveTemporaryFilesNow() noexcept {}

void SetUnnamedFilesRefusedForTesting(bool) noexcept {}

bool SameFile(const std::string& a, const std::string& b) {
    file_system::Identity ia, ib;
    return file_system::IdentityOf(a, ia) && file_system::IdentityOf(b, ib) && ia == ib;
}

}  // namespace korvane
