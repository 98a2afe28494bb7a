/*
 * Runs RunConversion on small sources in a temporary folder and compares the database it writes
 * byte for byte: with what BuildDatabase makes of the same bytes, with the output for another file
 * name or thread count, or with what ConvertBuiltPayload writes. Refusals are checked by the
 * single message that a CollectingReporter has gathered and, in most tests, by the output file,
 * which must be absent or still hold its earlier bytes. Every test owns its TempDir, so none
 * depends on another having run. Tests that need sample pictures call KORVANE_REQUIRE_FIXTURES
 * before they touch one.
 */
#include <gtest/gtest.h>

#include <map>

#include "convert/conversion.h"
#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Only the exact spelling "GrayscaleFile2" makes a source a picture. The two other spellings and
// the empty type store these random bytes as they are, where a picture loader would refuse them.
TEST(RunConversion, RawTypesCarryTheBytesUnchanged) {
    TempDir dir;
    const auto bytes = testing::RandomBytes(7000);
    WriteBytes(dir / "game.gam", bytes);
    // All passes write to the same game.hdb, so from the second on an existing output has to be
    // replaced as well.
    for (const std::string type : {"TADS", "", "grayscalefile2", "GRAYSCALEFILE2"}) {
        CollectingReporter reporter;
        ASSERT_TRUE(RunConversion(dir / "game.gam", type, "Game", dir / "game.hdb", reporter)) << type;
        EXPECT_TRUE(reporter.messages.empty());
        SilentReporter silent;
        EXPECT_EQ(ReadBytes(dir / "game.hdb"), BuildDatabase("Game", type, bytes, silent).value()) << type;
    }
}

TEST(RunConversion, UnreadableSourcesWriteNothing) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    // Plays an earlier output. One file serves all three sources, so each refusal must leave it as
    // it was for the next.
    WriteBytes(dir / "out.hdb", {9, 9, 9});
    for (const std::string& source : {dir / "missing.txt", dir / "folder", std::string()}) {
        CollectingReporter reporter;
        EXPECT_FALSE(RunConversion(source, "Text", "n", dir / "out.hdb", reporter)) << source;
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to read source file"}) << source;
        EXPECT_EQ(ReadBytes(dir / "out.hdb"), (std::vector<uint8_t>{9, 9, 9}));
    }
}

TEST(RunConversion, FilesOf2GiBAreRefusedWithoutBeingRead) {
    TempDir dir;
    const std::string big = dir / "big.txt";
    WriteBytes(big, {});
    // 1 << 31 is 2147483648 bytes, exactly 2 GiB, so the limit itself counts as too large. The
    // shift is done in uintmax_t because the result does not fit a 32-bit int.
    fs::resize_file(big, uintmax_t{1} << 31);  // sparse: nothing is stored
    CollectingReporter reporter;
    EXPECT_FALSE(RunConversion(big, "Text", "n", dir / "big.hdb", reporter));
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to convert files of 2 GiB or more"});
    EXPECT_FALSE(fs::exists(dir / "big.hdb"));
}

TEST(RunConversion, AFailedWriteIsAFailure) {
    TempDir dir;
    WriteBytes(dir / "a.txt", {'a'});
    CollectingReporter reporter;
    // The source is readable and only the output's folder is missing, so the failure can come from
    // the writing side alone.
    EXPECT_FALSE(RunConversion(dir / "a.txt", "Text", "n", dir / "no/such/folder/a.hdb", reporter));
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to create output file"});
}

// The loader is chosen by the file's first bytes; only bytes that name no format fall back to the
// name (".jpg" for JPEG, anything else BMP). A picture gives the same database under any name.
TEST(RunConversion, LoaderFollowsTheContentThenTheName) {
    KORVANE_REQUIRE_FIXTURES();
    TempDir dir;
    const std::string bmp = testing::FixturesDir() + "/bmpsuite/g/pal8.bmp";
    const std::string jpeg = testing::FixturesDir() + "/jpeg/testorig.jpg";
    const std::string png = testing::FixturesDir() + "/png/pngsuite/basn2c08.png";
    const struct {
        std::string source, copyOf;
    } sources[] = {
        {"bmp.bmp", bmp},   {"bmp.jpeg", bmp},       {"bmp.jpg", bmp},   {"photo.jpg", jpeg},
        {"capitals.JpG", jpeg}, {"photo.bmp", jpeg},    {"photo.jpeg", jpeg}, {"png.png", png},
        {"png.gif", png},   {"png.jpg", png},
    };
    std::map<std::string, std::vector<uint8_t>> databases;  // by what the file holds
    for (const auto& s : sources) {
        SCOPED_TRACE(s.source);
        fs::copy_file(s.copyOf, dir / s.source);
        CollectingReporter reporter;
        ASSERT_TRUE(RunConversion(dir / s.source, "GrayscaleFile2", "p", dir / "p.hdb", reporter));
        EXPECT_TRUE(reporter.messages.empty());
        const auto bytes = ReadBytes(dir / "p.hdb");
        // emplace keeps the first database made from a given content and hands it back on later
        // tries. The ten sources thus fill three entries, and the other seven are compared with
        // the entry of their content. The stored name is "p" throughout, so the source's own name
        // has no reason to show in the bytes.
        const auto [first, added] = databases.emplace(s.copyOf, bytes);
        if (!added) {
            EXPECT_EQ(bytes, first->second);
        }
    }
    // Bytes of no picture format: the JPEG loader for ".jpg", the BMP loader for the rest.
    WriteBytes(dir / "notes.jpg", {'h', 'e', 'l', 'l', 'o'});
    WriteBytes(dir / "notes.png", {'h', 'e', 'l', 'l', 'o'});
    for (const char* source : {"notes.jpg", "notes.png"}) {
        CollectingReporter reporter;
        EXPECT_FALSE(RunConversion(dir / source, "GrayscaleFile2", "p", dir / "n.hdb", reporter)) << source;
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to read input image"}) << source;
        EXPECT_FALSE(fs::exists(dir / "n.hdb"));
    }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Compression threads change how the work is shared, never the bytes written.
TEST(RunConversion, ThreadCountNeverChangesTheFile) {
    testing::TempDir dir;
    std::vector<std::pair<std::string, std::string>> sources = {{"text.txt", "Text"}};
    // 600 pieces: several 128-piece worker blocks and a short last one.
    testing::WriteBytes(dir / "text.txt", testing::TextLikeBytes(2048 * 600 + 99, 5));
    KORVANE_REQUIRE_FIXTURES();
    std::filesystem::copy_file(testing::FixturesDir() + "/jpeg/testorig.jpg", dir / "photo.jpg");
    sources.emplace_back("photo.jpg", "GrayscaleFile2");
    for (const auto& [source, type] : sources) {
        std::vector<uint8_t> first;
        // 1 has to come first: its output is the reference that the other counts are compared
        // with.
        for (unsigned threads : {1u, 2u, 5u, 0u}) {
            CollectingReporter reporter;
            ConversionOptions options;
            options.threads = threads;
            ASSERT_TRUE(RunConversion(dir / source, type, "n", dir / "out.hdb", reporter, options)) << source;
            const auto bytes = testing::ReadBytes(dir / "out.hdb");
            if (threads == 1) {
                first = bytes;
            } else {
                EXPECT_EQ(bytes, first) << source << " with " << threads << " threads";
            }
        }
    }
}

// A picture's payload built once (for its preview) makes the same database as its source does.
TEST(ConvertBuiltPayload, WritesWhatRunConversionWritesFromTheSource) {
    KORVANE_REQUIRE_FIXTURES();
    testing::TempDir dir;
    const std::string photo = testing::FixturesDir() + "/jpeg/testorig.jpg";
    CollectingReporter reporter;
    const std::optional<ByteBuffer> payload = BuildPayload(photo, "GrayscaleFile2", reporter);
    ASSERT_TRUE(payload);
    // ConvertBuiltPayload takes a path, not a buffer, so the payload goes through a file first.
    testing::WriteBytes(dir / "payload", std::vector<uint8_t>(payload->span().begin(), payload->span().end()));
    ASSERT_TRUE(RunConversion(photo, "GrayscaleFile2", "photo", dir / "source.hdb", reporter));
    // Type and stored name must equal those of the call above. Both end up in the database, and a
    // difference there would hide whether the payloads match.
    ASSERT_TRUE(ConvertBuiltPayload(dir / "payload", "GrayscaleFile2", "photo", dir / "payload.hdb", reporter));
    EXPECT_EQ(testing::ReadBytes(dir / "payload.hdb"), testing::ReadBytes(dir / "source.hdb"));
}

}  // namespace
}  // namespace korvane
