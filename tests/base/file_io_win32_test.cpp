// Reading and replacing files on Windows: wide and long paths, the standard input as a file or a
// pipe, and the targets Windows has (files with two names, files others hold open, NUL).
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <windows.h>
#undef ReplaceFile  // windows.h's macro for ReplaceFileA/W; the one here is korvane::ReplaceFile

#include "base/file_io.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::U8;

// Folders too deep for the plain calls are made through the "\\?\" form.
void MakeFolder(const fs::path& p) {
    // The "\\?\" form hands the rest of the path on as it stands, with no resolving of "." or of a
    // relative path and no turning of slashes. So the path is made absolute and given backslashes
    // before the prefix goes on.
    const std::wstring wide = L"\\\\?\\" + fs::absolute(p).make_preferred().wstring();
    // Makes one level only, so the parent has to exist already: LongFolder makes the outer folder
    // before the inner one.
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr)) << GetLastError();
}

// Temporary files left anywhere below `folder`, long paths included.
std::vector<std::wstring> Leftovers(const fs::path& folder) {
    std::vector<std::wstring> found;
    const std::wstring base = L"\\\\?\\" + fs::absolute(folder).make_preferred().wstring();
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((base + L"\\*").c_str(), &entry);
    // A folder that can't be listed counts as one with nothing left in it.
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        const std::wstring name = entry.cFileName;
        // Every folder lists itself and its parent; following them would recurse without end.
        if (name == L"." || name == L"..") continue;
        // A temporary is known by the start of its name alone. The full path is kept, so that a
        // failing comparison shows where the file lies.
        if (name.starts_with(L".korvane-")) found.push_back(base + L"\\" + name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Passes the path without the prefix, as each call puts on its own. Folders inside
            // folders are searched too, which is how temporaries beside the long-path targets are
            // found.
            for (std::wstring& deeper : Leftovers(folder / name)) found.push_back(std::move(deeper));
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

// "Grüße 日本": a name beyond the ANSI code page.
const fs::path kUnicodeName = fs::path(u8"Gr\u00FC\u00DFe \u65E5\u672C.hdb");

// A folder path of more than 260 characters below `dir` (made), and a file name in it.
fs::path LongFolder(const TempDir& dir) {
    // Each name has 120 characters, well within the 255 that one name may have, so only the whole
    // path is too long. The two names and their separators come to 242 characters, to which the
    // path of `dir` and the file name are added.
    const fs::path first = dir.path() / std::string(120, 'd');
    const fs::path second = first / std::string(120, 'e');
    MakeFolder(first);
    MakeFolder(second);
    return second;
}

// Four different texts, so that a test can tell from the message alone which step refused the
// file.
const ReadPolicy kPolicy{"Unable to open", "Unable to read", "Unable to hold so much", "Unable to allocate"};

// What one reading gave. An empty file and a failed read both leave `bytes` empty; `ok` and
// `message` tell them apart.
struct Read {
    bool ok;
    std::string message;
    std::vector<uint8_t> bytes;
};

// Runs ReadWholeFile with a fresh reporter and gathers the outcome in one value, so that a test
// can compare a single field in one line. The policy is taken by value and defaults to kPolicy,
// under which "-" is an ordinary name.
Read ReadAll(const std::string& path, ReadPolicy policy = kPolicy) {
    CollectingReporter reporter;
    const std::optional<ByteBuffer> bytes = ReadWholeFile(path, policy, reporter);
    // Only the first message is kept, and it is empty when nothing was reported.
    Read r{bytes.has_value(), reporter.messages.empty() ? "" : reporter.messages[0], {}};
    if (bytes) r.bytes.assign(bytes->data(), bytes->data() + bytes->size());
    // A system reason comes without the line end FormatMessage gives it.
    for (const std::string& detail : reporter.details) {
        EXPECT_TRUE(detail.empty() || (detail.back() != '\n' && detail.back() != '\r')) << detail;
    }
    return r;
}

// Writes with the OutputFile as the converter does: room for the header first, written last.
bool WriteStreamed(const std::string& path, const std::vector<uint8_t>& image, CollectingReporter& reporter,
                   const OutputOptions& options = {}) {
    // The steps are joined by &&, so the first failure skips the rest, Commit included, and the
    // file is given up when `file` goes out of scope. With an image of 100000 bytes, Reserve
    // leaves 0 to 15 free, Write puts 99984 bytes after them, and WriteAt fills the gap. The image
    // must have at least 16 bytes, or the spans would reach past its end.
    OutputFile file;
    const std::span<const uint8_t> all(image);
    return file.Open(path, {"Unable to create", "Unable to write"}, reporter, options) && file.Reserve(16) &&
           file.Write(all.subspan(16)) && file.WriteAt(0, all.first(16)) && file.Commit();
}

TEST(ReadWholeFileWin32, FilesByAnyNameAndWhyNot) {
    TempDir dir;
    const std::vector<uint8_t> bytes = testing::RandomBytes(70000);
    const fs::path unicode = dir.path() / kUnicodeName;
    testing::WriteBytes(unicode, bytes);
    const fs::path deep = LongFolder(dir) / "long.txt";
    // The length depends on where the temporary folder lies, so it is checked: with a shorter path
    // the case would prove nothing about long ones.
    ASSERT_GT(U8(deep).size(), 260u);
    CollectingReporter quiet;
    // Written through ReplaceFile, so reading the long path below also shows that writing to it
    // worked.
    ASSERT_TRUE(ReplaceFile(U8(deep), bytes, {"Unable to create", "Unable to write"}, quiet));
    testing::WriteBytes(dir.path() / "empty", {});

    ReadPolicy small = kPolicy;
    // Far below the 70000 bytes of the file, so the limit is what refuses it; the same file is
    // read in full under kPolicy.
    small.maxSize = 1000;
    EXPECT_EQ(ReadAll(U8(unicode)).bytes, bytes);
    EXPECT_EQ(ReadAll(U8(deep)).bytes, bytes);
    EXPECT_EQ(ReadAll(dir / "empty").bytes, std::vector<uint8_t>{});
    EXPECT_EQ(ReadAll(U8(unicode), small).message, "Unable to hold so much");
    // The folder exists but can't be read as a file, and it is reported just like a missing name.
    EXPECT_EQ(ReadAll(U8(dir.path())).message, "Unable to open");
    EXPECT_EQ(ReadAll(dir / "missing").message, "Unable to open");
    EXPECT_EQ(ReadAll("-").message, "Unable to open") << "\"-\" is a name unless asked";
}

TEST(ReadWholeFileWin32, StandardInputAsAPartlyReadFileOrAPipe) {
    TempDir dir;
    const std::vector<uint8_t> bytes = testing::RandomBytes(300000);
    testing::WriteBytes(dir.path() / "in", bytes);
    ReadPolicy policy = kPolicy;
    policy.dashIsStandardInput = true;
    // The standard handle belongs to the whole process, so it is put back at the end for the tests
    // that run after this one.
    const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);

    const HANDLE file = CreateFileW((dir.path() / "in").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    uint8_t skipped[1000];
    DWORD got = 0;
    // Moves the file position to 1000. The reading must go on from there and give the remaining
    // 299000 bytes; starting again at 0, or expecting the full file size, would fail the
    // comparison.
    ASSERT_TRUE(ReadFile(file, skipped, sizeof skipped, &got, nullptr) && got == sizeof skipped);
    SetStdHandle(STD_INPUT_HANDLE, file);
    EXPECT_EQ(ReadAll("-", policy).bytes, std::vector<uint8_t>(bytes.begin() + 1000, bytes.end()));
    CloseHandle(file);

    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // The pipe holds far less than the 300000 bytes, so a writer blocks until someone reads. That
    // is why the feeding has its own thread: on this one it would wait forever for the reading
    // that comes after it.
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
    std::thread feeder([&] {
        for (size_t done = 0; done < bytes.size();) {
            DWORD n = 0;
            // At most 65536 bytes at a time: four full pieces and a last one of 37856. A failed
            // write ends the loop, and the write end is closed all the same.
            if (!WriteFile(writeEnd, bytes.data() + done, static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 65536)), &n, nullptr)) break;
            done += n;
        }
        CloseHandle(writeEnd);  // the reader sees the end of the stream
    });
    SetStdHandle(STD_INPUT_HANDLE, readEnd);
    EXPECT_EQ(ReadAll("-", policy).bytes, bytes);
    // The thread uses this test's variables by reference, so it must be over before they go.
    feeder.join();
    CloseHandle(readEnd);
    SetStdHandle(STD_INPUT_HANDLE, saved);
}

TEST(ReplaceFileWin32, EveryKindOfTargetGetsTheNewContentOrKeepsTheOld) {
    // Differs from the new image in both length and content, so a target that was only partly
    // replaced matches neither.
    const std::vector<uint8_t> old(3000, 0x5A);
    const std::vector<uint8_t> image = testing::RandomBytes(100000);
    struct Outcome {
        bool ok;
        std::string message;
    };
    const Outcome done{true, ""};
    // All refusals other than the protected source carry the "create" message, even where the
    // target exists and only its replacement is impossible.
    const Outcome refused{false, "Unable to create"};
    const Outcome overSource{false, std::string(kUnableToWriteOverSource)};
    const auto withOld = [&](const fs::path& p) {
        testing::WriteBytes(p, old);
        return p;
    };
    // One row for each kind of target. `setup` prepares a fresh folder and returns the path to
    // write, an empty `protect` means that no source is protected, and a null `check` means that
    // nothing is looked at beyond the common checks. `hold` comes last so that rows can leave it
    // out.
    const struct {
        const char* what;
        std::function<fs::path(const TempDir&)> setup;  // the path to write
        std::string protect;                            // relative to the folder
        Outcome expected;
        std::function<void(const TempDir&)> check;
        bool hold = false;  // another program holds the target open while it is written
    } cases[] = {
        {"new file with a Unicode name", [&](auto& d) { return d.path() / kUnicodeName; }, "", done, nullptr},
        {"old file with a Unicode name", [&](auto& d) { return withOld(d.path() / kUnicodeName); }, "", done, nullptr},
        {"new file at a long path", [&](auto& d) { return LongFolder(d) / "new.hdb"; }, "", done, nullptr},
        {"old file at a long path",
         [&](auto& d) {
             const fs::path p = LongFolder(d) / "old.hdb";
             CollectingReporter quiet;
             EXPECT_TRUE(ReplaceFile(U8(p), old, {"c", "w"}, quiet));
             return p;
         },
         "", done, nullptr},
        {"file with two names: both see the new content",
         [&](auto& d) {
             withOld(d.path() / "a.hdb");
             EXPECT_TRUE(CreateHardLinkW((d.path() / "b.hdb").wstring().c_str(), (d.path() / "a.hdb").wstring().c_str(), nullptr));
             return d.path() / "a.hdb";
         },
         "", done, [&](auto& d) { EXPECT_EQ(testing::ReadBytes(d.path() / "b.hdb"), image); }},
        {"held open by another program that lets others read and write it, but not remove it",
         [&](auto& d) { return withOld(d.path() / "held.hdb"); }, "", refused, nullptr, true},
        {"NUL", [](auto&) { return fs::path("NUL"); }, "", done, nullptr},
        {"the source itself", [&](auto& d) { return withOld(d.path() / "a.hdb"); }, "a.hdb", overSource, nullptr},
        {"the source by another name (hard link)",
         [&](auto& d) {
             withOld(d.path() / "a.hdb");
             EXPECT_TRUE(CreateHardLinkW((d.path() / "b.hdb").wstring().c_str(), (d.path() / "a.hdb").wstring().c_str(), nullptr));
             // The path written differs from the protected one, so comparing names would let it
             // through; only comparing the files themselves finds that they are one.
             return d.path() / "b.hdb";
         },
         "a.hdb", overSource, nullptr},
        {"folder",
         [&](auto& d) {
             fs::create_directory(d.path() / "folder");
             return d.path() / "folder";
         },
         "", refused, nullptr},
        {"missing folder", [&](auto& d) { return d.path() / "missing" / "out.hdb"; }, "", refused, nullptr},
    };

    for (const auto& c : cases) {
        // Each way of writing gets its own folder and its own run of `setup`, so the second never
        // meets what the first left behind.
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (streamed ? ", streamed" : ", whole"));
            TempDir dir;
            const fs::path path = c.setup(dir);
            const std::string target = U8(path);
            const bool regular = fs::is_regular_file(path);
            // Read before the target is held or written. NUL, folders and missing paths have no
            // content to compare and leave this empty.
            const std::vector<uint8_t> before = regular ? testing::ReadBytes(path) : std::vector<uint8_t>{};
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.hold) {
                // FILE_SHARE_DELETE is left out, so the system refuses to remove or rename over
                // the file for as long as this handle is open.
                held = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(held, INVALID_HANDLE_VALUE);
            }
            OutputOptions options;
            if (!c.protect.empty()) options.protectedPath = dir / c.protect;
            CollectingReporter reporter;
            const bool ok = streamed ? WriteStreamed(target, image, reporter, options)
                                     : ReplaceFile(target, image, {"Unable to create", "Unable to write"}, reporter, options);
            // Closed before the checks, so that they and the removal of the folder meet no open
            // handle.
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

            EXPECT_EQ(ok, c.expected.ok);
            // A success must be silent, and a failure must give exactly one message, not a second
            // from a later step.
            EXPECT_EQ(reporter.messages, c.expected.ok ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.expected.message});
            // NUL discards what it is given, so there is nothing to read back.
            if (ok && target != "NUL") {
                EXPECT_EQ(ReadAll(target).bytes, image);
                if (c.check) c.check(dir);
            }
            if (!ok && regular) {
                EXPECT_EQ(ReadAll(target).bytes, before);
            }
            // Holds for failures as well as successes: a refused write must also clear away its
            // temporary.
            EXPECT_EQ(Leftovers(dir.path()), std::vector<std::wstring>{});
        }
    }
}

// A program ended at once while it writes (a second Ctrl+C, the task manager) leaves nothing beside
// its target: the system deletes the temporary when its last handle closes, and the old file stays.
TEST(ReplaceFileWin32, AProgramEndedWhileWritingLeavesNoTemporary) {
    TempDir dir;
    testing::WriteBytes(dir / "big.txt", testing::RandomBytes(size_t{64} << 20));  // a while to compress
    const std::vector<uint8_t> old = {4, 5, 6};
    testing::WriteBytes(dir / "big.hdb", old);
    const std::wstring binary = fs::absolute(KORVANE_BINARY_DIR "/korvane.exe").make_preferred().wstring();
    // Not const, because CreateProcessW may write into the command line it is given. The quotes
    // keep a program path with spaces in one piece.
    std::wstring command = L"\"" + binary + L"\" convert big.txt -j 1";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The child starts in the test's folder, so the plain name big.txt is found there, and its
    // output is expected beside it as big.hdb.
    ASSERT_TRUE(CreateProcessW(binary.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               dir.path().wstring().c_str(), &startup, &process))
        << GetLastError();
    // Ended once its temporary is there, while the pieces are being compressed into it.
    bool seen = false;
    for (int waited = 0; waited < 60000 && !seen; ++waited) {
        // Waiting up to a millisecond for the process serves both as the pause between two looks
        // and as the check that it still runs. If it has ended by itself, `seen` stays false and
        // the test says so below.
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
        seen = !Leftovers(dir.path()).empty();
    }
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess only starts the ending. The folder may be looked at once the process is
    // gone and its handles are closed, since that closing is what removes the temporary.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(seen) << "the program ended before its temporary was seen";
    EXPECT_EQ(testing::ReadBytes(dir / "big.hdb"), old);
    EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(SameFileWin32, ComparesFilesNotNames) {
    TempDir dir;
    testing::WriteBytes(dir.path() / "a", {1});
    // The same content as "a" but a file of its own, so equal bytes must not count as the same
    // file.
    testing::WriteBytes(dir.path() / "c", {1});
    testing::WriteBytes(dir.path() / kUnicodeName, {1});
    ASSERT_TRUE(CreateHardLinkW((dir.path() / "b").wstring().c_str(), (dir.path() / "a").wstring().c_str(), nullptr));
    EXPECT_TRUE(SameFile(dir / "a", dir / "a"));
    EXPECT_TRUE(SameFile(dir / "a", dir / "b"));
    EXPECT_TRUE(SameFile(dir / "a", U8(dir.path() / "." / "a")));
    EXPECT_TRUE(SameFile(dir / "a", dir / "A")) << "names differing in letter case only";
    EXPECT_TRUE(SameFile(U8(dir.path() / kUnicodeName), U8(dir.path() / kUnicodeName)));
    EXPECT_FALSE(SameFile(dir / "a", dir / "c"));
    EXPECT_FALSE(SameFile(dir / "a", dir / "missing"));
    // Even equal names don't match when there is no file behind them.
    EXPECT_FALSE(SameFile(dir / "missing", dir / "missing"));
}

}  // namespace
}  // namespace korvane
