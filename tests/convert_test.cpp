#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "convert/conversion.h"
#include "hdb/database.h"
#include "test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

TEST(RunConversion, RawTypesCarryTheBytesUnchanged) {
    TempDir dir;
    const auto bytes = testing::RandomBytes(7000);
    WriteBytes(dir / "game.gam", bytes);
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

}  // namespace
}  // namespace korvane

#ifdef __linux__  // /proc and /dev/zero
namespace korvane {
namespace {

// Sources that are no plain files: sizes that say 0, and streams that never end.
TEST(RunConversion, StreamsAreReadToTheirEndOrRefused) {
    testing::TempDir dir;
    CollectingReporter reporter;
    // Files under /proc report a size of 0 but have contents.
    ASSERT_TRUE(RunConversion("/proc/self/cmdline", "Text", "n", dir / "cmdline.hdb", reporter));
    const auto db = ReadDatabase(dir / "cmdline.hdb", reporter);
    ASSERT_TRUE(db);
    EXPECT_GT(db->payloadLength, 0u);

    // A picture read from an endless device is refused, not read until memory runs out.
    EXPECT_FALSE(RunConversion("/dev/zero", "GrayscaleFile2", "n", dir / "zero.hdb", reporter));
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to read input image"});
    EXPECT_FALSE(std::filesystem::exists(dir / "zero.hdb"));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Progress and cancel through the conversion's options, for a raw source streamed in blocks, a
// raw source read from a pipe, and a picture (its four steps, then its pieces).
TEST(RunConversion, ProgressEndsAtItsTotalAndCancelKeepsTheOldOutput) {
    KORVANE_REQUIRE_FIXTURES();
    testing::TempDir dir;
    const auto text = testing::TextLikeBytes(2048 * 128 * 5 + 777, 9);
    testing::WriteBytes(dir / "text.txt", text);
    const std::string pipe = dir / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string source, type;
        uint64_t total;  // 0: not checked
    } cases[] = {
        {dir / "text.txt", "Text", text.size() / 2048 + 1},
        {pipe, "Text", text.size() / 2048 + 1},
        {testing::FixturesDir() + "/jpeg/testorig.jpg", "GrayscaleFile2", 0},
    };
    const std::vector<uint8_t> old = {7, 7, 7};
    for (const auto& c : cases) {
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << c.source << ", " << threads << " threads");
            const bool fromPipe = c.source == pipe;
            auto feed = [&] { return fromPipe ? std::thread([&] { testing::WriteBytes(pipe, text); }) : std::thread(); };
            testing::WriteBytes(dir / "out.hdb", old);

            std::vector<std::pair<uint64_t, uint64_t>> calls;
            ConversionOptions options;
            options.threads = threads;
            options.progress = [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
            CollectingReporter reporter;
            std::thread feeder = feed();
            ASSERT_TRUE(RunConversion(c.source, c.type, "n", dir / "out.hdb", reporter, options));
            if (feeder.joinable()) feeder.join();
            ASSERT_FALSE(calls.empty());
            for (size_t i = 1; i < calls.size(); ++i) {
                EXPECT_GE(calls[i].first, calls[i - 1].first);
                EXPECT_EQ(calls[i].second, calls[0].second);
            }
            EXPECT_EQ(calls.back().first, calls.back().second);
            if (c.total != 0) {
                EXPECT_EQ(calls.back().second, c.total);
            }

            // Cancelled at the first progress past the start: nothing written, nothing reported.
            testing::WriteBytes(dir / "out.hdb", old);
            std::atomic<bool> cancel{false};
            options.cancel = &cancel;
            options.progress = [&](uint64_t done, uint64_t) {
                if (done > 0) cancel = true;
            };
            feeder = feed();
            EXPECT_FALSE(RunConversion(c.source, c.type, "n", dir / "out.hdb", reporter, options));
            if (feeder.joinable()) feeder.join();
            EXPECT_TRUE(reporter.messages.empty());
            EXPECT_EQ(testing::ReadBytes(dir / "out.hdb"), old);
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                EXPECT_EQ(entry.path().filename().string().rfind(".korvane-", 0), std::string::npos) << entry.path();
            }
        }
    }
}

// The source itself, under its own name or another, is never the output.
TEST(RunConversion, NeverWritesOverItsSource) {
    testing::TempDir dir;
    const auto bytes = testing::TextLikeBytes(5000);
    testing::WriteBytes(dir / "notes.txt", bytes);
    fs::create_hard_link(dir / "notes.txt", dir / "link.hdb");
    for (const std::string& output : {dir / "notes.txt", dir / "link.hdb"}) {
        CollectingReporter reporter;
        EXPECT_FALSE(RunConversion(dir / "notes.txt", "Text", "n", output, reporter)) << output;
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to write the database over its source file"});
        EXPECT_EQ(testing::ReadBytes(dir / "notes.txt"), bytes);
    }
}

}  // namespace
}  // namespace korvane
#endif  // __linux__
