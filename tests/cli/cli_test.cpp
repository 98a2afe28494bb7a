// The command line through cli::Run, in this process: what each command writes, its messages and
// its exit status. The few tests that need the real program (its standard streams, what a library
// might print on its own) start it.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/text.h"
#include "tests/support/cli_support.h"
#include "gray/packed_bitmap.h"
#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::ReadText;
using testing::Result;
using testing::SystemReason;
using testing::TempDir;
using testing::U8;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Where the command line puts a file in a folder.
const std::string kSeparator(1, static_cast<char>(fs::path::preferred_separator));

Result Korvane(const TempDir& dir, const std::vector<std::string>& args, cli::Console console = {}) {
    return testing::RunCommand(dir.path(), args, console);
}

Result Program(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = {}) {
    return testing::RunProgram(dir.path(), args, input);
}

std::optional<DatabaseContents> Open(const std::string& path) {
    CollectingReporter reporter;
    auto db = ReadDatabase(path, reporter);
    EXPECT_TRUE(db) << path << ": " << (reporter.messages.empty() ? "" : reporter.messages[0]);
    return db;
}

std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {0, 0};
    png_image_free(&image);
    return {image.width, image.height};
}

class Cli : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(Cli, RawFilesRoundTrip) {
    const auto text = testing::TextLikeBytes(10000);
    WriteBytes(dir / "story.txt", text);
    WriteBytes(dir / "empty.z5", {});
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
    EXPECT_EQ(fs::file_size(dir / "empty.hdb"), 142u);

    EXPECT_EQ(Korvane(dir, {"extract", "story.hdb", "--output", "back.txt"}).status, 0);
    EXPECT_EQ(ReadBytes(dir / "back.txt"), text);
    const Result inspect = Korvane(dir, {"inspect", "story.hdb", "empty.hdb"});
    EXPECT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find("verdict:  ok"), std::string::npos);
    const Result json = Korvane(dir, {"inspect", "--json", "story.hdb"});
    EXPECT_EQ(nlohmann::json::parse(json.out).at(0).at("recordCount"), 6) << json.out;
}

TEST_F(Cli, ConvertsPicturesAndPreviewsThem) {
    KORVANE_REQUIRE_FIXTURES();
    fs::copy_file(testing::FixturesDir() + "/jpeg/testorig.jpg", dir / "photo.JPG");  // capitals: still JPEG
    fs::copy_file(testing::FixturesDir() + "/bmpsuite/g/rgb24.bmp", dir / "small.bmp");
    const Result r = Korvane(dir, {"convert", "photo.JPG", "small.bmp", "--out-dir", "out", "-v"});
    ASSERT_EQ(r.status, 1) << "the output folder does not exist yet";
    fs::create_directory(dir.path() / "out");
    const Result ok = Korvane(dir, {"convert", "photo.JPG", "small.bmp", "--out-dir", "out", "-v"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("photo.JPG -> out" + kSeparator + "photo.hdb"), std::string::npos) << ok.out;

    const auto photo = Open(dir / "out/photo.hdb");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->type, "GrayscaleFile2");
    CollectingReporter reporter;
    const auto bitmaps = SplitGrayscalePayload(photo->payload, reporter);
    ASSERT_TRUE(bitmaps) << reporter.details.at(0);
    EXPECT_EQ((*bitmaps)[0].groupsPerRow, 29u);  // 227 pixels
    EXPECT_EQ((*bitmaps)[0].rowCount, 149u);
    EXPECT_EQ((*bitmaps)[1].groupsPerRow, 20u);  // 160 pixels
    EXPECT_EQ((*bitmaps)[1].rowCount, 105u);     // 149 * 160 / 227

    const Result inspect = Korvane(dir, {"inspect", "out/photo.hdb"});
    EXPECT_EQ(inspect.status, 0);
    EXPECT_NE(inspect.out.find("full-size 232 x 149"), std::string::npos) << inspect.out;
    // The JSON form too, on a picture that is not square: columns across, rows down.
    const Result json = Korvane(dir, {"inspect", "--json", "out/photo.hdb"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json shown = nlohmann::json::parse(json.out).at(0).at("bitmaps");
    EXPECT_EQ(shown.at(0).at("columns"), 232);
    EXPECT_EQ(shown.at(0).at("rows"), 149);
    EXPECT_EQ(shown.at(0).at("groupsPerRow"), 29);
    EXPECT_EQ(shown.at(1).at("columns"), 160);
    EXPECT_EQ(shown.at(1).at("rows"), 105);

    // A picture within 160 x 160 carries the same bitmap twice.
    const auto small = Open(dir / "out/small.hdb");
    ASSERT_TRUE(small);
    ASSERT_EQ(small->payload.size() % 2, 0u);
    const size_t half = small->payload.size() / 2;
    EXPECT_TRUE(std::equal(small->payload.begin(), small->payload.begin() + static_cast<ptrdiff_t>(half),
                           small->payload.begin() + static_cast<ptrdiff_t>(half)));

    // Previews of a database and of a picture converted in memory are the same picture.
    ASSERT_EQ(Korvane(dir, {"preview", "out/photo.hdb", "--output", "a.png"}).status, 0);
    ASSERT_EQ(Korvane(dir, {"preview", "photo.JPG", "-o", "b.png"}).status, 0);
    EXPECT_EQ(PngSize(dir / "a.png"), (std::pair<uint32_t, uint32_t>{232 + 8 + 160, 149}));
    EXPECT_EQ(ReadBytes(dir / "a.png"), ReadBytes(dir / "b.png"));
    EXPECT_FALSE(fs::exists(dir / "photo.hdb"));  // preview writes nothing but the PNG
}

TEST_F(Cli, EveryPictureFormatConvertsAndPreviews) {
    KORVANE_REQUIRE_FIXTURES();
    // The type comes from each extension, and preview reads each format as convert does.
    const std::pair<const char*, const char*> pictures[] = {
        {"png/pngsuite/basn6a08.png", "alpha.png"}, {"gif/porsche.gif", "car.gif"},
        {"webp/test.webp", "photo.webp"},           {"jpeg/testorig.jpg", "photo.jpeg"},
        {"jpeg/testorig.jpg", "photo.jfif"},
    };
    for (const auto& [fixture, name] : pictures) {
        SCOPED_TRACE(name);
        fs::copy_file(testing::FixturesDir() + "/" + fixture, dir / name);
        const Result r = Korvane(dir, {"convert", name, "--output", "out.hdb"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto db = Open(dir / "out.hdb");
        ASSERT_TRUE(db);
        EXPECT_EQ(db->type, "GrayscaleFile2");
        const Result preview = Korvane(dir, {"preview", name, "-o", "p.png"});
        EXPECT_EQ(preview.status, 0) << preview.err;
        EXPECT_GT(PngSize(dir / "p.png").first, 0u);
    }
}

TEST_F(Cli, FailuresLeaveOutputsAlone) {
    WriteBytes(dir / "old.hdb", {1, 2, 3});
    const Result missing = Korvane(dir, {"convert", "nothing.txt", "--output", "old.hdb"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "korvane: nothing.txt: Unable to read source file (" +
                               SystemReason("No such file or directory", 2) + ")\n");
    EXPECT_EQ(ReadBytes(dir / "old.hdb"), (std::vector<uint8_t>{1, 2, 3}));

    const Result empty = Korvane(dir, {"convert", "", "--type", "GrayscaleFile2", "--output", "x.hdb"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "korvane: : Unable to open input image (" + SystemReason("No such file or directory", 3) + ")\n");
    EXPECT_FALSE(fs::exists(dir / "x.hdb"));

    // One bad source among good ones: the others are still converted, and the status says 1.
    WriteBytes(dir / "a.txt", {'a'});
    const Result mixed = Korvane(dir, {"convert", "a.txt", "gone.txt"});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_TRUE(fs::exists(dir / "a.hdb"));

    WriteBytes(dir / "bad.hdb", {0, 1, 2});
    const Result damaged = Korvane(dir, {"inspect", "bad.hdb"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("korvane: bad.hdb: Unable to read database (the file is 3 bytes"), std::string::npos)
        << damaged.err;
}

// A database damaged in its last piece: `extract` to standard output has already sent the pieces
// before it, but says that it failed, in its message and its status alike.
TEST_F(Cli, ExtractToStandardOutputFailsOnALastPieceDamaged) {
    const std::vector<uint8_t> text = testing::TextLikeBytes(5000);
    CollectingReporter reporter;
    ASSERT_TRUE(WriteDatabase("Notes", "Text", text, U8(dir.path()) + "/notes.hdb", reporter));
    std::vector<uint8_t> file = ReadBytes(dir / "notes.hdb");
    file[file.size() - 3] ^= 0xFF;  // inside the last record's zlib check
    WriteBytes(dir / "damaged.hdb", file);
    const Result r = Korvane(dir, {"extract", "damaged.hdb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korvane: damaged.hdb: Unable to read database (record 3 at offset"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, std::string(text.begin(), text.begin() + 4096));  // the two whole pieces before it
}

// Every command that writes a file stops on Ctrl+C as convert does: its file is not put in place,
// an old one stays as it was, no temporary is left beside it (also where the file system makes
// only named temporaries), and the status is 130.
TEST_F(Cli, InterruptedCommandsKeepTheOldOutput) {
    KORVANE_REQUIRE_FIXTURES();
    fs::copy_file(testing::FixturesDir() + "/bmpsuite/g/rgb24.bmp", dir / "small.bmp");
    WriteBytes(dir / "notes.txt", testing::TextLikeBytes(5000));
    ASSERT_EQ(Korvane(dir, {"convert", "notes.txt"}).status, 0);
    ASSERT_EQ(Korvane(dir, {"convert", "small.bmp"}).status, 0);
    const std::vector<uint8_t> old = {7, 8, 9};
    const std::vector<std::vector<std::string>> commands = {
        {"convert", "notes.txt", "-o", "old.out"},
        {"extract", "notes.hdb", "-o", "old.out"},
        {"preview", "small.hdb", "-o", "old.out"},
        {"preview", "small.bmp", "-o", "old.out"},
    };
    std::atomic<bool> interrupted{true};  // Ctrl+C came at once
    cli::Console console;
    console.interrupted = &interrupted;
    SetUnnamedFilesRefusedForTesting(true);
    for (const auto& command : commands) {
        SCOPED_TRACE(::testing::PrintToString(command));
        WriteBytes(dir / "old.out", old);
        const Result r = Korvane(dir, command, console);
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_EQ(ReadBytes(dir / "old.out"), old);
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().rfind(".korvane-", 0), std::string::npos) << entry.path();
        }
    }
    SetUnnamedFilesRefusedForTesting(false);
}

// A picture database's payload is refused from its first piece when no picture has it, and
// `preview` refuses a database of another type before it reads a piece: a type refused is a type
// refused, even where the payload is damaged further on.
TEST_F(Cli, PicturePayloadsAreRefusedFromTheirFirstPiece) {
    CollectingReporter reporter;
    ASSERT_TRUE(WriteDatabase("Zeros", "GrayscaleFile2", std::vector<uint8_t>(300000, 0), U8(dir.path()) + "/zeros.hdb", reporter));
    std::vector<uint8_t> tall(20000, 0);  // one group by one row, then more than any reduced copy takes
    tall[3] = tall[7] = 1;
    ASSERT_TRUE(WriteDatabase("Tall", "GrayscaleFile2", tall, U8(dir.path()) + "/tall.hdb", reporter));
    ASSERT_TRUE(WriteDatabase("Notes", "Text", testing::TextLikeBytes(5000), U8(dir.path()) + "/notes.hdb", reporter));
    std::vector<uint8_t> notes = ReadBytes(dir / "notes.hdb");
    notes[notes.size() - 3] ^= 0xFF;
    WriteBytes(dir / "notes.hdb", notes);
    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"zeros.hdb", "Unable to read the grayscale payload (the full-size bitmap's header (0 groups x 0 rows) is no size a picture can have)"},
        {"tall.hdb", "Unable to read the grayscale payload (the full-size bitmap (1 groups x 1 rows) and a reduced copy take"},
    };
    for (const auto& c : cases) {
        const Result inspect = Korvane(dir, {"inspect", c.file});
        EXPECT_EQ(inspect.status, 1);
        EXPECT_NE(inspect.err.find(c.message), std::string::npos) << inspect.err;
        EXPECT_NE(inspect.out.find("records:"), std::string::npos) << "the database itself is verified and shown";
        const Result preview = Korvane(dir, {"preview", c.file, "-o", "p.png"});
        EXPECT_EQ(preview.status, 1);
        EXPECT_NE(preview.err.find(c.message), std::string::npos) << preview.err;
        EXPECT_FALSE(fs::exists(dir / "p.png"));
    }
    const Result text = Korvane(dir, {"preview", "notes.hdb", "-o", "p.png"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "korvane: notes.hdb: Unable to preview a database without pictures (its type is \"Text\"; only "
                        "\"GrayscaleFile2\" holds pictures)\n");
}

// A source of several hundred records, each piece compressing to its own length: the verifying
// reader takes the program's file at every directory offset, and extract gives the bytes back.
TEST_F(Cli, SeveralHundredRecordsRoundTripThroughTheReaderAndExtract) {
    std::vector<uint8_t> source = testing::TextLikeBytes(2048 * 600 + 1234, 20);
    std::mt19937 rng(20);
    for (size_t at = 0; at < source.size(); at += 2048 + rng() % 4096) {  // a few incompressible runs
        for (size_t i = at; i < std::min(source.size(), at + 300); ++i) source[i] = static_cast<uint8_t>(rng());
    }
    WriteBytes(dir / "big.txt", source);
    const Result convert = Korvane(dir, {"convert", "big.txt"});
    ASSERT_EQ(convert.status, 0) << convert.err;
    const auto db = Open(dir / "big.hdb");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->recordCount, 1u + 600u + 1u);  // the ZDOC record, 600 whole pieces, the last 1234 bytes
    EXPECT_TRUE(db->payload == source);
    const Result extract = Korvane(dir, {"extract", "big.hdb", "-o", "back.txt"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(ReadBytes(dir / "back.txt") == source);
}

// The file layer under every command: "-" is standard input for inspect and extract, and no
// output is ever written over the file it is made from, by the same name or another.
TEST_F(Cli, StandardInputAndNoOutputOverItsSource) {
    const std::vector<uint8_t> notes = {'n', 'o', 't', 'e', 's'};
    WriteBytes(dir / "notes.txt", notes);
    fs::create_hard_link(dir / "notes.txt", dir / "hard.hdb");
    std::vector<std::string> outputs = {"notes.txt", "hard.hdb"};
    std::error_code noLink;  // a symbolic link on Windows needs a privilege that users seldom have
    fs::create_symlink("notes.txt", dir / "link.hdb", noLink);
    if (!noLink) outputs.push_back("link.hdb");
    for (const std::string& output : outputs) {
        const Result r = Korvane(dir, {"convert", "notes.txt", "--output", output});
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_EQ(r.err, "korvane: notes.txt: Unable to write the database over its source file\n") << output;
        EXPECT_EQ(ReadBytes(dir / "notes.txt"), notes) << output;
    }

    ASSERT_EQ(Korvane(dir, {"convert", "notes.txt"}).status, 0);
    // Standard input: the real program's.
    const Result inspect = Program(dir, {"inspect", "-"}, "notes.hdb");
    EXPECT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find("verdict:  ok"), std::string::npos) << inspect.out;
    const Result extract = Program(dir, {"extract", "-", "-o", "back.txt"}, "notes.hdb");
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(ReadBytes(dir / "back.txt"), notes);

    const auto database = ReadBytes(dir / "notes.hdb");
    const Result overItself = Korvane(dir, {"extract", "notes.hdb", "-o", "notes.hdb"});
    EXPECT_EQ(overItself.status, 1);
    EXPECT_EQ(ReadBytes(dir / "notes.hdb"), database);
    // The standard input is the database itself: compared by what it is, not by the name "-".
    const Result overStandardInput = Program(dir, {"extract", "-", "-o", "notes.hdb"}, "notes.hdb");
    EXPECT_EQ(overStandardInput.status, 1);
    EXPECT_EQ(overStandardInput.err, "korvane: notes.hdb: Unable to write the database over its source file\n");
    EXPECT_EQ(ReadBytes(dir / "notes.hdb"), database);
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
    ASSERT_EQ(Korvane(dir, {"convert", "notes.pdf", "--type=", "-o", "e.hdb"}).status, 0);
    EXPECT_EQ(Open(dir / "e.hdb")->type, "");
}

// A given name longer than a database holds is cut at the last whole character, as the dialog
// cuts it, and the user is told what is stored; -v says the same name.
TEST_F(Cli, ALongNameIsCutAndTheUserIsTold) {
    WriteBytes(dir / "notes.txt", {'x'});
    // 34 bytes in UTF-8, where the cut at 31 would split the "\xC3\xA4"; 32 in code page 1252.
    const std::string given = std::string(30, 'a') + "\xC3\xA4\xC3\xB6";
    const std::string stored(FieldText(StoredText(given).value()));
    const std::string shown = ShownText(stored);
    if (IsValidUtf8(StoredText(given).value())) EXPECT_EQ(shown, std::string(30, 'a'));
    const Result r = Korvane(dir, {"convert", "notes.txt", "--name", given, "-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "korvane: notes.txt: note: the name is cut to the 31 bytes a database holds (stored as \"" + shown +
                         "\")\n");
    EXPECT_NE(r.out.find("name \"" + shown + "\")"), std::string::npos) << r.out;
    EXPECT_EQ(Open(dir / "notes.hdb")->name, stored);
    // A name that fits is stored as given, without a word.
    const Result fits = Korvane(dir, {"convert", "notes.txt", "--name", std::string(31, 'b'), "-o", "fits.hdb"});
    EXPECT_EQ(fits.err, "");
    EXPECT_EQ(Open(dir / "fits.hdb")->name, std::string(31, 'b'));
}

// A stored name cannot move the terminal's cursor or change its colours: inspect shows its
// control characters escaped.
TEST_F(Cli, InspectEscapesControlCharactersInNames) {
    CollectingReporter reporter;
    ASSERT_TRUE(WriteDatabase("caf\xE9\x1B[31mRED\x1B[0m", "Te\x07xt", std::vector<uint8_t>(10, 'x'),
                              U8(dir.path()) + "/e.hdb", reporter));
    const Result r = Korvane(dir, {"inspect", "e.hdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\x1B[31mRED\\x1B[0m\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("type:     \"Te\\x07xt\"\n"), std::string::npos) << r.out;
}

TEST_F(Cli, UsageErrorsExitWith2) {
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
    EXPECT_FALSE(fs::exists(dir / "a.hdb"));
    // The real program hands its arguments over and exits with the status.
    const Result version = Program(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvane 1.0.0.1\n");
    const Result none = Program(dir, {});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("Usage: korvane COMMAND", 0), 0u) << none.err;
    for (const char* command : {"convert", "inspect", "extract", "preview"}) {
        const Result help = Korvane(dir, {command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(std::string("korvane ") + command), std::string::npos);
    }
}

// Options as POSIX tools take them, and paths split by this system's own rules.
TEST_F(Cli, BundledOptionsAndPlainPaths) {
    // Where "a:" is no drive, the output sits beside the source, named after all of "a:b".
    const std::string plain = fs::path("a:b").has_root_name() ? "a b" : "a:b";
    WriteBytes(dir / (plain + ".txt"), {'a'});
    const Result r = Korvane(dir, {"convert", "-vj3", "-tTADS", "-nGame", plain + ".txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain + ".txt -> " + plain + ".hdb (type \"TADS\", name \"Game\")\n");
    const auto db = Open(dir / (plain + ".hdb"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->type, "TADS");
    EXPECT_EQ(db->name, "Game");
    // Without a name the base name is all of the file name before its extension.
    ASSERT_EQ(Korvane(dir, {"convert", plain + ".txt", "-o", "c.hdb"}).status, 0);
    EXPECT_EQ(Open(dir / "c.hdb")->name, plain);

    const struct {
        std::vector<std::string> args;
        std::string error;
    } misuses[] = {
        {{"convert", "-vq", plain + ".txt"}, "unknown option '-q'"},
        {{"convert", plain + ".txt", "--out", "x"}, "option '--out' is ambiguous (--output, --out-dir)"},
        {{"convert", plain + ".txt", "--verbose=yes"}, "option '--verbose' takes no value"},
        {{"convert", plain + ".txt", "-t"}, "option '-t' needs a value"},
        {{"convert", plain + ".txt", "-nA", "--name=B"}, "option '--name' given twice"},
    };
    for (const auto& m : misuses) {
        const Result bad = Korvane(dir, m.args);
        EXPECT_EQ(bad.status, 2) << ::testing::PrintToString(m.args);
        EXPECT_EQ(bad.err.rfind("korvane: " + m.error + "\n", 0), 0u) << bad.err;
    }
}

// What libjpeg says travels on the same line as the message; its warnings are not printed (the
// real program: a library would print on the process's own standard error).
TEST_F(Cli, LibraryTextFollowsTheMessage) {
    KORVANE_REQUIRE_FIXTURES();
    fs::copy_file(testing::FixturesDir() + "/jpeg/monkey12.jpg", dir / "deep.jpg");
    fs::copy_file(testing::FixturesDir() + "/jpeg/testtrunc.jpg", dir / "cut.jpg");
    const Result refused = Program(dir, {"convert", "deep.jpg"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "korvane: deep.jpg: Unable to read input image (Unsupported JPEG data precision 12)\n");
    const Result warned = Program(dir, {"convert", "cut.jpg"});  // ends inside its data: a warning only
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, "");
}

// A picture wider than libpng's default million pixels previews, and libpng prints nothing.
TEST_F(Cli, PreviewOfAPictureWiderThanLibpngsDefault) {
    const uint32_t width = 1000001;
    const uint32_t row = (3 * width + 3) & ~3u;
    std::vector<uint8_t> bmp(54 + row, 0x80);
    const auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, uint32_t(bmp.size()), 4), put(6, 0, 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4), put(22, 1, 4);
    put(26, 1, 2), put(28, 24, 2), put(30, 0, 4), put(34, row, 4);
    std::fill(bmp.begin() + 38, bmp.begin() + 54, uint8_t{0});
    WriteBytes(dir / "wide.bmp", bmp);
    const Result r = Program(dir, {"preview", "wide.bmp", "-o", "wide.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> png = ReadBytes(dir / "wide.png");
    ASSERT_GE(png.size(), 24u);
    const uint32_t pngWidth = uint32_t{png[16]} << 24 | uint32_t{png[17]} << 16 | uint32_t{png[18]} << 8 | png[19];
    EXPECT_EQ(pngWidth, 1000008u + 8 + 160);  // the full-size bitmap's columns, the gap, the reduced copy
}

// `inspect --json` is read back by a real JSON parser, over names that need escaping.
// A name that is not UTF-8 (stored by the Windows build in code page 1252) is shown as the JSON
// output reads it, never as raw bytes that a terminal cannot show.
TEST_F(Cli, InspectShowsANameThatIsNotUtf8AsItsCharacters) {
    CollectingReporter reporter;
    ASSERT_TRUE(WriteDatabase("Caf\xE9", "Text", std::vector<uint8_t>(100, 'x'), U8(dir.path()) + "/cafe.hdb", reporter));
    const Result r = Korvane(dir, {"inspect", "cafe.hdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Windows stores names in its ANSI code page and shows each byte as its character there.
    const std::string system = ShownText("Caf\xE9");
    const std::string shown = IsValidUtf8(system) ? system : "Caf\xC3\xA9";
    EXPECT_NE(r.out.find("name:     \"" + shown + "\"\n"), std::string::npos) << r.out;
}

TEST_F(Cli, InspectJsonParsesWithAwkwardNames) {
    const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC"
                                "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC";
    const struct {
        std::string file;
        std::string name;  // as given to the writer
        std::string read;  // as the parsed JSON gives it back
    } cases[] = {
        {"empty.hdb", "", ""},
        {"quote's.hdb", "say \"hi\" \\ bye", "say \"hi\" \\ bye"},
        {"controls.hdb", "tab\tnew\nline\rend\x01\x1F\x7F", "tab\tnew\nline\rend\x01\x1F\x7F"},
        {"utf8 \xC3\xBC.hdb", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"cut.hdb", umlauts, umlauts.substr(0, 30)},
        {"latin1.hdb", "caf\xE9", "caf\xC3\xA9"},  // not UTF-8: each byte is its Latin-1 character
        {"markup.hdb", "</script>{\"a\": [1]}", "</script>{\"a\": [1]}"},
    };
    std::vector<std::string> args = {"inspect", "--json"};
    for (const auto& c : cases) {
        CollectingReporter reporter;
        ASSERT_TRUE(WriteDatabase(c.name, c.name, std::vector<uint8_t>(3000, 'x'), U8(dir.path()) + "/" + c.file, reporter));
        args.push_back(c.file);
    }
    WriteBytes(dir / "bad.hdb", {0, 1, 2});
    args.push_back("bad.hdb");

    const Result r = Korvane(dir, args);
    EXPECT_EQ(r.status, 1);  // one file is damaged
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(r.out)) << r.out;
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const nlohmann::json& entry = parsed[i];
        SCOPED_TRACE(entry.dump());
        EXPECT_EQ(entry.at("file"), cases[i].file);
        EXPECT_EQ(entry.at("ok"), true);
        // Windows takes the stored bytes for its ANSI code page: each shows as its character there.
        const std::string system = ShownText(cases[i].name.substr(0, CutLength(cases[i].name, 31)));
        const std::string read = IsValidUtf8(system) ? system : cases[i].read;
        EXPECT_EQ(entry.at("name"), read);
        EXPECT_EQ(entry.at("type"), read);
        EXPECT_EQ(entry.at("recordCount"), 3);
        EXPECT_EQ(entry.at("payloadLength"), 3000);
        EXPECT_EQ(entry.at("records").size(), 3u);
    }
    const nlohmann::json& bad = parsed.back();
    EXPECT_EQ(bad.at("ok"), false);
    EXPECT_EQ(bad.at("error"), "Unable to read database");
    EXPECT_EQ(bad.at("detail"), "the file is 3 bytes, shorter than the 92-byte header");
    EXPECT_FALSE(bad.contains("name"));
}

// The progress line, with no delay so that it shows whatever the machine's speed: with --progress even into a file, one update per block, ended by a newline;
// never with --no-progress, nor by default when standard error is no terminal.
TEST_F(Cli, ProgressLineOnRequest) {
    KORVANE_REQUIRE_FIXTURES();
    WriteBytes(dir / "story.txt", testing::TextLikeBytes(2048 * 300));
    fs::copy_file(testing::FixturesDir() + "/jpeg/testorig.jpg", dir / "photo.jpg");
    const std::string story = "korvane: story.txt: ";
    const struct {
        std::vector<std::string> args;
        std::string err;  // exactly, or at the end when `tail`
        bool tail;
    } cases[] = {
        {{"story.txt", "--progress"},
         "\r" + story + "0% (0 of 301 pieces)\r" + story + "42% (128 of 301 pieces)\r" + story +
             "85% (256 of 301 pieces)\r" + story + "100% (301 of 301 pieces)\n",
         false},
        {{"photo.jpg", "--progress", "-j", "2"}, "\rkorvane: photo.jpg: 100%\n", true},
        {{"story.txt", "--no-progress"}, "", false},
        {{"story.txt"}, "", false},
    };
    cli::Console console;
    console.progressDelay = std::chrono::milliseconds(0);
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Korvane(dir, args, console);
        EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
        if (c.tail) {
            EXPECT_TRUE(r.err.size() > c.err.size() && r.err.ends_with(c.err)) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
}


}  // namespace
}  // namespace korvane
