// End to end through the real `korvane` binary.
#include <gtest/gtest.h>

#include <png.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "convert/grayscale_payload.h"
#include "hdb/database.h"
#include "test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

// One finished run of the program, as Korvane() reports it. The status starts at -1, outside the 0
// to 255 a POSIX exit gives, and err keeps its own stream, so a test can demand exact error text
// while out stays empty.
struct Result {
    int status = -1;
    std::string out, err;
};

#ifdef _WIN32
// For cmd.exe and the C runtime's argument parser: double quotes around each argument (none of the
// tests' arguments holds one).
std::string Quote(const std::string& arg) { return '"' + arg + '"'; }
// Absolute with its drive: the command runs in a folder that may be on another drive.
const fs::path kBinary = fs::absolute(KORVANE_BINARY_DIR "/korvane.exe").make_preferred();
#else
// The POSIX shell leaves everything between single quotes alone except the quote itself, so that
// one is written by closing, escaping and reopening: it's becomes 'it'\''s'. An empty argument
// becomes '' and still reaches the program as an argument, which the tests with an empty source or
// --name rely on.
std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
const fs::path kBinary = KORVANE_BINARY_DIR "/korvane";
#endif

std::string Slurp(const fs::path& p) {
    const auto bytes = ReadBytes(p);
    return {bytes.begin(), bytes.end()};
}

// Runs the command line in `dir` and captures its exit status and both streams.
Result Korvane(const TempDir& dir, const std::vector<std::string>& args) {
#ifdef _WIN32
    std::string command = "cd /d ";
#else
    std::string command = "cd ";
#endif
    // The cd happens in the child shell, so the test process keeps its own working directory.
    // Relative names in the arguments then resolve inside the temporary folder, and && keeps the
    // program from running anywhere else if the cd fails.
    command += Quote(dir.path().string());
    command += " && ";
    command += Quote(kBinary.string());
    for (const auto& a : args) {
        command += ' ';
        command += Quote(a);
    }
    Result r;
#ifdef _WIN32
    command += " >.stdout 2>.stderr <NUL";
    // cmd /c drops the first and the last quote of a command that starts with one: wrap it whole.
    r.status = std::system(('"' + command + '"').c_str());
#else
    // The redirections come after the cd, so both capture files land in the temporary folder. With
    // /dev/null as input, a program that reads stdin meets end of file instead of waiting on the
    // terminal.
    command += " >.stdout 2>.stderr </dev/null";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status here, not the exit code, so the code must be unpacked
    // before comparing it with 1 or 2. A shell ended by a signal gives -1, which matches no status
    // a test expects.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    r.out = Slurp(dir.path() / ".stdout");
    r.err = Slurp(dir.path() / ".stderr");
    // The captures are removed once read, so what remains in the folder is what the test and the
    // program put there.
    fs::remove(dir.path() / ".stdout");
    fs::remove(dir.path() / ".stderr");
    return r;
}

// A failed read is recorded with the reporter's first message, but EXPECT_TRUE does not stop the
// test: the empty optional still goes back to the caller.
std::optional<DatabaseContents> Open(const std::string& path) {
    CollectingReporter reporter;
    auto db = ReadDatabase(path, reporter);
    EXPECT_TRUE(db) << path << ": " << (reporter.messages.empty() ? "" : reporter.messages[0]);
    return db;
}

// Reads the size through libpng's simplified API, which needs the struct zeroed and its version
// set beforehand. Only the header is parsed; a file that cannot be read as PNG gives {0, 0}.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {0, 0};
    // Frees libpng's read state, since no png_image_finish_read follows to do so. Width and height
    // are plain fields of the struct and outlive it.
    png_image_free(&image);
    return {image.width, image.height};
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a build without the program
        // reports skipped tests rather than failures.
        if (!fs::exists(kBinary)) GTEST_SKIP() << "korvane binary not built";
    }
    // GoogleTest builds a new fixture object for each test, so files from one test are not seen by
    // another.
    TempDir dir;
};

TEST_F(Cli, RawFilesRoundTrip) {
    const auto text = testing::TextLikeBytes(10000);
    WriteBytes(dir / "story.txt", text);
    WriteBytes(dir / "empty.z5", {});
    // No --type is given: the expected types, Text and Frotz, follow from the .txt and .z5
    // extensions, and the names from the file names.
    const Result r = Korvane(dir, {"convert", "story.txt", "empty.z5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");  // quiet on success

    const auto story = Open(dir / "story.hdb");
    ASSERT_TRUE(story);
    EXPECT_EQ(story->name, "story");
    EXPECT_EQ(story->type, "Text");
    const auto empty = Open(dir / "empty.hdb");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->type, "Frotz");
    // A source of zero bytes is valid input; none of these 142 bytes come from it.
    EXPECT_EQ(fs::file_size(dir / "empty.hdb"), 142u);

    EXPECT_EQ(Korvane(dir, {"extract", "story.hdb", "--output", "back.txt"}).status, 0);
    EXPECT_EQ(ReadBytes(dir / "back.txt"), text);
    const Result inspect = Korvane(dir, {"inspect", "story.hdb", "empty.hdb"});
    EXPECT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find("verdict:  ok"), std::string::npos);
    const Result json = Korvane(dir, {"inspect", "--json", "story.hdb"});
    EXPECT_NE(json.out.find("\"recordCount\": 6"), std::string::npos) << json.out;
}

TEST_F(Cli, ConvertsPicturesAndPreviewsThem) {
    if (!testing::HaveFixtures()) GTEST_SKIP() << "no fixtures";
    fs::copy_file(testing::FixturesDir() + "/jpeg/testorig.jpg", dir / "photo.JPG");  // capitals: still JPEG
    fs::copy_file(testing::FixturesDir() + "/bmpsuite/g/rgb24.bmp", dir / "small.bmp");
    const Result r = Korvane(dir, {"convert", "photo.JPG", "small.bmp", "--out-dir", "out", "-v"});
    ASSERT_EQ(r.status, 1) << "the output folder does not exist yet";
    fs::create_directory(dir.path() / "out");
    // The same command succeeds once the folder exists, which pins the earlier status 1 on the
    // missing folder alone.
    const Result ok = Korvane(dir, {"convert", "photo.JPG", "small.bmp", "--out-dir", "out", "-v"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("photo.JPG -> out/photo.hdb"), std::string::npos) << ok.out;

    const auto photo = Open(dir / "out/photo.hdb");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->type, "GrayscaleFile2");
    std::string problem;
    const auto bitmaps = SplitGrayscalePayload(photo->payload, problem);
    ASSERT_TRUE(bitmaps) << problem;
    // Rows are held in whole groups of eight pixels: 227 / 8 rounds up to 29 groups, and 29 * 8
    // gives the 232 that inspect prints as the width.
    EXPECT_EQ((*bitmaps)[0].groupsPerRow, 29u);  // 227 pixels
    EXPECT_EQ((*bitmaps)[0].rowCount, 149u);
    EXPECT_EQ((*bitmaps)[1].groupsPerRow, 20u);  // 160 pixels
    EXPECT_EQ((*bitmaps)[1].rowCount, 105u);     // 149 * 160 / 227

    const Result inspect = Korvane(dir, {"inspect", "out/photo.hdb"});
    EXPECT_EQ(inspect.status, 0);
    EXPECT_NE(inspect.out.find("full-size 232 x 149"), std::string::npos) << inspect.out;

    // A picture within 160 x 160 carries the same bitmap twice.
    const auto small = Open(dir / "out/small.hdb");
    ASSERT_TRUE(small);
    // The even size must hold first: the comparison reads as many bytes from the second half as
    // the first half has.
    ASSERT_EQ(small->payload.size() % 2, 0u);
    const size_t half = small->payload.size() / 2;
    EXPECT_TRUE(std::equal(small->payload.begin(), small->payload.begin() + static_cast<ptrdiff_t>(half),
                           small->payload.begin() + static_cast<ptrdiff_t>(half)));

    // Previews of a database and of a picture converted in memory are the same picture.
    ASSERT_EQ(Korvane(dir, {"preview", "out/photo.hdb", "--output", "a.png"}).status, 0);
    ASSERT_EQ(Korvane(dir, {"preview", "photo.JPG", "-o", "b.png"}).status, 0);
    // The preview has room for both bitmaps next to each other with 8 pixels between, 400 in all,
    // and takes the height of the taller one, 149 against 105.
    EXPECT_EQ(PngSize(dir / "a.png"), (std::pair<uint32_t, uint32_t>{232 + 8 + 160, 149}));
    EXPECT_EQ(ReadBytes(dir / "a.png"), ReadBytes(dir / "b.png"));
    EXPECT_FALSE(fs::exists(dir / "photo.hdb"));  // preview writes nothing but the PNG
}

TEST_F(Cli, FailuresLeaveOutputsAlone) {
    WriteBytes(dir / "old.hdb", {1, 2, 3});
    // The source is missing while the output already exists, so the three old bytes survive only
    // if the output is left untouched until the source has been read.
    const Result missing = Korvane(dir, {"convert", "nothing.txt", "--output", "old.hdb"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "korvane: nothing.txt: Unable to read source file\n");
    EXPECT_EQ(ReadBytes(dir / "old.hdb"), (std::vector<uint8_t>{1, 2, 3}));

    // The picture type sends the empty path to the image reader, hence a message different from
    // the one above. The empty name leaves nothing between the two colons.
    const Result empty = Korvane(dir, {"convert", "", "--type", "GrayscaleFile2", "--output", "x.hdb"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "korvane: : Unable to open input image\n");
    EXPECT_FALSE(fs::exists(dir / "x.hdb"));

    // One bad source among good ones: the others are still converted, and the status says 1.
    WriteBytes(dir / "a.txt", {'a'});
    const Result mixed = Korvane(dir, {"convert", "a.txt", "gone.txt"});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_TRUE(fs::exists(dir / "a.hdb"));

    WriteBytes(dir / "bad.hdb", {0, 1, 2});
    const Result damaged = Korvane(dir, {"inspect", "bad.hdb"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("korvane: bad.hdb: Unable to read database: the file is 3 bytes"), std::string::npos);
}

TEST_F(Cli, TypeAndNameAreUsedAsGiven) {
    const auto bytes = testing::RandomBytes(3000);
    WriteBytes(dir / "notes.pdf", bytes);
    // Lower-case "grayscalefile2" is not the picture type: the bytes are carried unchanged.
    ASSERT_EQ(Korvane(dir, {"convert", "notes.pdf", "--type", "grayscalefile2", "--name", ""}).status, 0);
    const auto db = Open(dir / "notes.hdb");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->type, "grayscalefile2");
    EXPECT_EQ(db->name, "");
    EXPECT_EQ(db->payload, bytes);
    // An empty value after the equals sign counts as a type given, so the .pdf extension, which
    // has no type of its own, is accepted.
    ASSERT_EQ(Korvane(dir, {"convert", "notes.pdf", "--type=", "-o", "e.hdb"}).status, 0);
    EXPECT_EQ(Open(dir / "e.hdb")->type, "");
}

TEST_F(Cli, UsageErrorsExitWith2) {
    // The sources exist, so a status of 2 comes from the arguments and not from an unreadable
    // file, which would give 1.
    WriteBytes(dir / "a.txt", {'a'});
    WriteBytes(dir / "b.txt", {'b'});
    WriteBytes(dir / "c.pdf", {'c'});
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"convert", "a.txt", "--colour", "red"},
        {"convert", "a.txt", "b.txt", "--output", "x.hdb"},
        {"convert", "c.pdf"},
        {"convert"},
        {"convert", "a.txt", "--threads", "many"},
        {"preview", "a.txt"},
        {"extract"},
    };
    for (const auto& args : cases) {
        const Result r = Korvane(dir, args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_NE(Korvane(dir, {"convert", "c.pdf"}).err.find("--type"), std::string::npos);
    // Several cases name the valid a.txt, so this shows that bad arguments are found before any
    // source is converted.
    EXPECT_FALSE(fs::exists(dir / "a.hdb"));
    const Result version = Korvane(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvane 1.0.0.1\n");
    for (const char* command : {"convert", "inspect", "extract", "preview"}) {
        // Help takes precedence over the missing source: convert alone exits with 2 above, but
        // with --help it exits with 0.
        const Result help = Korvane(dir, {command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(std::string("korvane ") + command), std::string::npos);
    }
}

}  // namespace
}  // namespace korvane
