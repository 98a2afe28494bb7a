// Conversions of sources that only a POSIX system has: files under /proc, /dev/zero, a FIFO, a
// hard link. The browser build, which has none of them, leaves these tests out by name
// (CMakeLists.txt).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "convert/conversion.h"
#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_FALSE(fs::exists(dir / "zero.hdb"));
}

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
