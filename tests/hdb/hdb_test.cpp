#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <zlib.h>

#include "base/byte_order.h"
#include "base/messages.h"
#include "tests/support/fed_pipe.h"
#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::vector<uint8_t> Build(std::string_view name, std::string_view type, const std::vector<uint8_t>& payload,
                           unsigned threads = 1) {
    CollectingReporter reporter;
    auto file = BuildDatabase(name, type, payload, reporter, threads);
    EXPECT_TRUE(file.has_value());
    EXPECT_TRUE(reporter.messages.empty());
    return file.value_or(std::vector<uint8_t>{});
}

uint32_t LE32At(const std::vector<uint8_t>& b, size_t at) { return LoadLE32(b.data() + at); }

TEST(LengthPrefix, EncodesSevenBitGroupsLowFirstWithEndMark) {
    const struct {
        uint32_t length;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x01}},       {8, {0x11}},        {11, {0x17}},        {127, {0xFF}},
        {128, {0x00, 0x03}}, {300, {0x58, 0x05}}, {2063, {0x1E, 0x21}}, {0xFFFFFFFFu, {0xFE, 0xFE, 0xFE, 0xFE, 0x1F}},
    };
    for (const auto& c : cases) {
        const LengthPrefix p = EncodeLengthPrefix(c.length);
        EXPECT_EQ(std::vector<uint8_t>(p.view().begin(), p.view().end()), c.bytes) << c.length;
    }
}

TEST(Database, EmptyPayloadIsThe142ByteFile) {
    std::vector<uint8_t> expected(142, 0);
    std::memcpy(expected.data(), "Notes", 5);
    std::memcpy(expected.data() + 32, "Text", 4);
    expected[64] = 0x39;
    expected[65] = 0x89;
    expected[88] = 0x02;
    const uint8_t directory[] = {0x7C, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 1, 0, 0, 0,
                                 0x85, 0, 0, 0, 1, 0, 0, 0x80, 0, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(expected.data() + 92, directory, sizeof directory);
    const uint8_t records[] = {0x11, 0x5A, 0x44, 0x4F, 0x43, 0, 0, 0, 0, 0x11, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 0x01};
    std::memcpy(expected.data() + 124, records, sizeof records);

    EXPECT_EQ(Build("Notes", "Text", {}), expected);
}

// Piece lengths, record counts and directory offsets for payloads around the 2048-byte cut.
TEST(Database, PayloadsAreCutInto2048BytePieces) {
    const struct {
        size_t length;
        uint32_t recordCount;
        std::vector<size_t> pieces;
    } cases[] = {
        {0, 2, {0}},
        {1, 2, {1}},
        {2047, 2, {2047}},
        {2048, 3, {2048, 0}},
        {2049, 3, {2048, 1}},
        {4096, 4, {2048, 2048, 0}},
        {5000, 4, {2048, 2048, 904}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const auto payload = testing::TextLikeBytes(c.length, static_cast<uint32_t>(c.length));
        const auto file = Build("n", "Text", payload);
        ASSERT_EQ(LE32At(file, 88), c.recordCount);
        const uint32_t first = LE32At(file, 92);
        EXPECT_EQ(first, 92 + 16 * c.recordCount);
        EXPECT_EQ(LE32At(file, 108), first + 9);  // record 1 always follows the 9-byte header record

        // Each data record is exactly the one-call compress() of its piece, behind its prefix.
        size_t offset = first + 9;
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            ASSERT_EQ(LE32At(file, 92 + 16 * (k + 1)), offset);
            uint8_t out[4096];
            uLongf n = sizeof out;
            ASSERT_EQ(compress(out, &n, payload.data() + k * 2048, c.pieces[k]), Z_OK);
            const LengthPrefix prefix = EncodeLengthPrefix(static_cast<uint32_t>(n));
            std::vector<uint8_t> record(prefix.view().begin(), prefix.view().end());
            record.insert(record.end(), out, out + n);
            ASSERT_TRUE(std::equal(record.begin(), record.end(), file.begin() + static_cast<ptrdiff_t>(offset)));
            offset += record.size();
        }
        EXPECT_EQ(file.size(), offset);

        CollectingReporter reporter;
        const auto db = ParseDatabase(file, reporter);
        ASSERT_TRUE(db) << reporter.messages.at(0);
        EXPECT_EQ(db->payload, payload);
        EXPECT_EQ(db->payloadLength, c.length);
    }
}

TEST(Database, EntryOneOf5000BytesIsAt165) {
    const auto file = Build("n", "Text", std::vector<uint8_t>(5000, 'x'));
    EXPECT_EQ(LE32At(file, 92 + 16), 165u);
}

TEST(Database, TextFieldsKeepAtMost31Bytes) {
    const std::string s31(31, 'a'), s40 = "0123456789012345678901234567890123456789";
    // 17 letters of two bytes each: the 16th ends at byte 32, so 15 whole letters (30 bytes) fit.
    const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"
                                "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC";
    const std::string euro = std::string(29, 'e') + "\xE2\x82\xAC";  // the 3-byte sign would end at byte 32
    const std::string latin1 = std::string(30, 'l') + "\xE4\xF6\xFC";   // not UTF-8: cut at 31 bytes as ever
    const struct {
        std::string text;
        std::string stored;
    } cases[] = {{"", ""},
                 {s31, s31},
                 {s40, s40.substr(0, 31)},
                 {"GrayscaleFile2", "GrayscaleFile2"},
                 {umlauts, umlauts.substr(0, 30)},
                 {euro, std::string(29, 'e')},
                 {std::string(28, 'e') + "\xE2\x82\xAC", std::string(28, 'e') + "\xE2\x82\xAC"},
                 {latin1, latin1.substr(0, 31)},
                 {std::string("ab\0cd", 5), "ab"}};
    for (const auto& c : cases) {
        const auto file = Build(c.text, c.text, {});
        for (size_t field : {size_t{0}, size_t{32}}) {
            std::string expected = c.stored;
            expected.resize(32, '\0');
            EXPECT_EQ(std::string(file.begin() + static_cast<ptrdiff_t>(field), file.begin() + static_cast<ptrdiff_t>(field) + 32), expected);
        }
    }
}

TEST(Database, IncompressiblePiecesGetTwoBytePrefixes) {
    const auto payload = testing::RandomBytes(3 * 2048 + 10);
    const auto file = Build("rand", "Text", payload);
    // Record 1 starts with a two-byte prefix: its zlib stream is longer than 127 bytes.
    const uint32_t offset1 = LE32At(file, 92 + 16);
    const uint32_t offset2 = LE32At(file, 92 + 32);
    EXPECT_EQ(file[offset1] & 1, 0);
    EXPECT_EQ(file[offset1 + 1] & 1, 1);
    const uint32_t length = (file[offset1] >> 1) | ((file[offset1 + 1] >> 1) << 7);
    EXPECT_EQ(offset2, offset1 + 2 + length);
    EXPECT_EQ(file[offset1 + 2], 0x78);
    EXPECT_EQ(file[offset1 + 3], 0x9C);

    CollectingReporter reporter;
    const auto db = ParseDatabase(file, reporter);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->payload, payload);
}

TEST(Database, ThreadCountNeverChangesTheBytes) {
    // Enough pieces to cross every worker's block boundary several times, ending in a short piece.
    const auto payload = testing::TextLikeBytes(2048 * 128 * 5 + 777, 3);
    const auto one = Build("n", "Text", payload, 1);
    for (unsigned threads : {2u, 3u, 8u, 0u}) EXPECT_EQ(Build("n", "Text", payload, threads), one) << threads;
}

TEST(WriteDatabase, WritesTheFileAndReplacesAnOldOneEntirely) {
    TempDir dir;
    const std::string out = dir / "out.hdb";
    WriteBytes(out, std::vector<uint8_t>(100000, 0xAB));
    CollectingReporter reporter;
    const auto payload = testing::TextLikeBytes(10000);
    ASSERT_TRUE(WriteDatabase("Notes", "Text", payload, out, reporter));
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_EQ(ReadBytes(out), Build("Notes", "Text", payload));
    const auto db = ReadDatabase(out, reporter);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->payload, payload);
    EXPECT_EQ(std::distance(testing::fs::directory_iterator(dir.path()), testing::fs::directory_iterator()), 1);
}

TEST(WriteDatabase, RefusesPathsItCannotCreate) {
    TempDir dir;
    testing::fs::create_directory(dir.path() / "folder");
    const std::string cases[] = {
        dir / "missing/out.hdb",  // a folder that does not exist
        dir / "folder",           // the path is a folder
#ifdef __linux__
        "/proc/korvane-test.hdb", // a folder nobody may create files in, root included
#endif
        "",
    };
    for (const auto& path : cases) {
        CollectingReporter reporter;
        EXPECT_FALSE(WriteDatabase("n", "Text", std::vector<uint8_t>(10, 1), path, reporter)) << path;
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to create output file"}) << path;
    }
    EXPECT_TRUE(testing::fs::is_directory(dir.path() / "folder"));
    EXPECT_TRUE(testing::fs::is_empty(dir.path() / "folder"));
}

// The payload lengths around the 2048-byte cut and the 128-piece block.
const size_t kStreamLengths[] = {0, 1, 2047, 2048, 2049, 4096, 5000, 2048 * 128 * 5 + 777};

// Writes `payload` through the streaming writer, which reads it in the parts it asks for.
bool WriteStreamed(const std::vector<uint8_t>& payload, const std::string& out, Reporter& reporter, unsigned threads,
                   const WriteControl& control = {}, size_t* largestRead = nullptr) {
    size_t at = 0;
    auto read = [&](std::span<uint8_t> into) {
        EXPECT_LE(at + into.size(), payload.size());
        if (largestRead != nullptr) *largestRead = std::max(*largestRead, into.size());
        std::copy_n(payload.begin() + static_cast<ptrdiff_t>(at), into.size(), into.begin());
        at += into.size();
        return true;
    };
    const bool ok = WriteDatabaseStreamed("Notes", "Text", payload.size(), read, out, reporter, threads, {}, control);
    if (ok) {
        EXPECT_EQ(at, payload.size());
    }
    return ok;
}

size_t FilesIn(const TempDir& dir) {
    return static_cast<size_t>(std::distance(testing::fs::directory_iterator(dir.path()), testing::fs::directory_iterator()));
}

TEST(WriteDatabaseStreamed, GivesTheInMemoryWritersBytesAtAnyThreadCount) {
    TempDir dir;
    for (const size_t length : kStreamLengths) {
        const auto payload = testing::TextLikeBytes(length, static_cast<uint32_t>(length));
        const auto expected = Build("Notes", "Text", payload);
        for (const unsigned threads : {1u, 2u, 3u, 0u}) {
            SCOPED_TRACE(::testing::Message() << length << " bytes, " << threads << " threads");
            CollectingReporter reporter;
            size_t largestRead = 0;
            ASSERT_TRUE(WriteStreamed(payload, dir / "out.hdb", reporter, threads, {}, &largestRead));
            EXPECT_TRUE(reporter.messages.empty());
            EXPECT_EQ(ReadBytes(dir / "out.hdb"), expected);
            EXPECT_LE(largestRead, 128u * 2048);  // a block at a time, never the whole payload
        }
    }
}

// A database made in parts, each stretch of the payload compressed apart and the front matter
// written from the records' sizes, is the writer's file: for stretches of one piece, of a block and
// a bit, of everything at once, and payloads that end inside a piece, on a piece's end, or are empty.
TEST(DatabaseInParts, FrontMatterAndEveryStretchsRecordsAreTheWritersFile) {
    for (const size_t length : kStreamLengths) {
        const auto payload = testing::TextLikeBytes(length, static_cast<uint32_t>(length));
        const auto expected = Build("Notes", "Text", payload);
        for (const size_t stretch : {size_t{2048}, size_t{2048 * 129}, size_t{1} << 30}) {
            SCOPED_TRACE(::testing::Message() << length << " bytes in stretches of " << stretch);
            CollectingReporter reporter;
            std::vector<uint8_t> records;
            std::vector<uint32_t> sizes;
            for (size_t at = 0;; at += stretch) {
                const bool last = payload.size() - at <= stretch;
                const auto part = EncodePieces(std::span(payload).subspan(at, last ? payload.size() - at : stretch), last,
                                               reporter);
                ASSERT_TRUE(part);
                records.insert(records.end(), part->records.begin(), part->records.end());
                sizes.insert(sizes.end(), part->sizes.begin(), part->sizes.end());
                if (last) break;
            }
            auto file = FrontMatterFor("Notes", "Text", payload.size(), sizes, reporter);
            ASSERT_TRUE(file);
            EXPECT_TRUE(reporter.messages.empty());
            file->insert(file->end(), records.begin(), records.end());
            EXPECT_EQ(*file, expected);
        }
    }
}

TEST(DatabaseInParts, RefusesWhatNoDatabaseHolds) {
    CollectingReporter reporter;
    EXPECT_FALSE(EncodePieces(std::vector<uint8_t>(3000), false, reporter));
    const std::vector<uint32_t> two(2, 10);
    EXPECT_FALSE(FrontMatterFor("n", "Text", 4096, two, reporter));  // 4096 bytes are three records
    EXPECT_FALSE(FrontMatterFor("n", "Text", kMaxPayload + 1, two, reporter));
    ASSERT_EQ(reporter.messages.size(), 3u);
    EXPECT_EQ(reporter.messages[0], kUnableToCompress);
    EXPECT_EQ(reporter.messages[1], kUnableToCompress);
    EXPECT_EQ(reporter.messages[2], kUnableToStoreLargePayload);
}

// Both writers, streamed and in memory, at one and several threads: the progress counts pieces up
// to all of them, and a cancel after the first block leaves the old file and no temporary one.
TEST(WriteDatabaseStreamed, ProgressCountsPiecesAndCancelKeepsTheOldFile) {
    const auto payload = testing::TextLikeBytes(2048 * 128 * 5 + 777, 5);
    const uint64_t pieces = payload.size() / 2048 + 1;
    const std::vector<uint8_t> old(3000, 0x5A);
    for (const bool streamed : {true, false}) {
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(::testing::Message() << (streamed ? "streamed, " : "in memory, ") << threads << " threads");
            auto write = [&](const std::string& out, Reporter& reporter, const WriteControl& control) {
                return streamed ? WriteStreamed(payload, out, reporter, threads, control)
                                : WriteDatabase("Notes", "Text", payload, out, reporter, threads, {}, control);
            };
            TempDir dir;
            WriteBytes(dir / "out.hdb", old);

            std::vector<std::pair<uint64_t, uint64_t>> calls;
            WriteControl control;
            control.progress = [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
            CollectingReporter reporter;
            ASSERT_TRUE(write(dir / "out.hdb", reporter, control));
            ASSERT_GE(calls.size(), 6u);  // once before the first block, once after each of the 6
            for (size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].second, pieces);
                if (i > 0) {
                    EXPECT_GE(calls[i].first, calls[i - 1].first);
                }
            }
            EXPECT_EQ(calls.front().first, 0u);
            EXPECT_EQ(calls.back().first, pieces);

            WriteBytes(dir / "out.hdb", old);
            std::atomic<bool> cancel{false};
            uint64_t lastDone = 0;
            control.cancel = &cancel;
            control.progress = [&](uint64_t done, uint64_t) {
                lastDone = done;
                if (done > 0) cancel = true;
            };
            EXPECT_FALSE(write(dir / "out.hdb", reporter, control));
            EXPECT_TRUE(reporter.messages.empty());
            EXPECT_LT(lastDone, pieces);
            EXPECT_EQ(ReadBytes(dir / "out.hdb"), old);
            EXPECT_EQ(FilesIn(dir), 1u);  // no .korvane-* left behind
        }
    }
}

// A database laid out as the writer lays it out, around pieces that need not be what the header
// record's payload length says: each piece is deflated as it is given.
std::vector<uint8_t> Assemble(uint32_t payloadLength, const std::vector<std::vector<uint8_t>>& pieces) {
    std::vector<std::vector<uint8_t>> records = {{'Z', 'D', 'O', 'C', 0, 0, 0, 0}};
    StoreLE32(records[0].data() + kHeaderRecordLengthAt - 1, payloadLength);
    for (const auto& piece : pieces) {
        std::vector<uint8_t> stream(compressBound(static_cast<uLong>(piece.size())));
        uLongf size = static_cast<uLongf>(stream.size());
        EXPECT_EQ(compress(stream.data(), &size, piece.data(), static_cast<uLong>(piece.size())), Z_OK);
        stream.resize(size);
        records.push_back(std::move(stream));
    }
    const DatabaseHeader header{"Notes", "Text", static_cast<uint32_t>(records.size())};
    const auto headerImage = header.Image();
    std::vector<uint8_t> file(headerImage.begin(), headerImage.end());
    std::vector<uint8_t> body;
    uint32_t at = static_cast<uint32_t>(kHeaderSize + kEntrySize * records.size());
    for (uint32_t i = 0; i < records.size(); ++i) {
        const auto entry = RecordEntry{at, i}.Image();
        file.insert(file.end(), entry.begin(), entry.end());
        const LengthPrefix prefix = EncodeLengthPrefix(static_cast<uint32_t>(records[i].size()));
        body.insert(body.end(), prefix.view().begin(), prefix.view().end());
        body.insert(body.end(), records[i].begin(), records[i].end());
        at += static_cast<uint32_t>(prefix.size + records[i].size());
    }
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

struct DamagedCase {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
    // From a pipe, which has no size to measure the header against: what is found first instead,
    // when it differs.
    const char* fromPipe = nullptr;
};

// Damaged files, each with a part of the message that names what is wrong.
std::vector<DamagedCase> DamagedCases() {
    const auto text = testing::TextLikeBytes(5000);
    const auto good = Build("Notes", "Text", text);
    const auto slice = [&](size_t from, size_t size) {
        return std::vector<uint8_t>(text.begin() + from, text.begin() + from + size);
    };
    EXPECT_EQ(Assemble(5000, {slice(0, 2048), slice(2048, 2048), slice(4096, 904)}).size(), good.size());
    const uint32_t record1 = LE32At(good, 92 + 16);
    auto with = [&](auto change) {
        auto file = good;
        change(file);
        return file;
    };
    auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) { StoreLE32(f.data() + at, v); };
    return {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 50), "shorter than the 92-byte header"},
        {"cut in the directory", std::vector<uint8_t>(good.begin(), good.begin() + 92 + 20), "does not fit in a file of 112 bytes"},
        {"truncated in a record", std::vector<uint8_t>(good.begin(), good.end() - 5), "run past the end of the file"},
        {"trailing bytes", with([](auto& f) { f.push_back(0); }), "bytes follow the last record"},
        {"bad fixed word", with([](auto& f) { f[64] = 0; }), "not 0x8939"},
        {"name not ended", with([](auto& f) { f[31] = 'x'; }), "name field"},
        {"record count below 2", with([&](auto& f) { put32(f, 88, 1); }), "below 2"},
        {"record count too large", with([&](auto& f) { put32(f, 88, 0x10000000); }), "does not fit", "index tag"},
        {"offset out of range", with([&](auto& f) { put32(f, 92 + 32, 0x7FFFFFF0); }), "record offset"},
        {"offsets out of order", with([&](auto& f) { put32(f, 92 + 16, LE32At(f, 92)); }), "record offset"},
        // The record is where the previous one ends; only its entry says one byte further.
        {"offset one byte after the previous record", with([&](auto& f) { put32(f, 92 + 32, LE32At(f, 92 + 32) + 1); }),
         "leaving a gap"},
        {"a piece one byte too long", Assemble(5000, {slice(0, 2049), slice(2048, 2048), slice(4096, 904)}),
         "inflates to more than 2048 bytes"},
        {"a last piece one byte too long", Assemble(5000, {slice(0, 2048), slice(2048, 2048), slice(4095, 905)}),
         "inflates to more than 904 bytes"},
        {"bad index tag", with([&](auto& f) { put32(f, 92 + 16 + 4, 0x80000005); }), "index tag"},
        {"bad prefix", with([&](auto& f) { std::fill(f.begin() + record1, f.begin() + record1 + 5, 0); }), "bad length prefix"},
        {"bad magic", with([&](auto& f) { f[LE32At(f, 92) + 1] = 'X'; }), "ZDOC"},
        {"invalid zlib stream", with([&](auto& f) { f[record1 + 3] ^= 0xFF; }), "record 1 at offset"},
        {"length mismatch", with([&](auto& f) { put32(f, LE32At(f, 92) + 5, 4999 + 2048); }), "payload length"},
        {"length beyond 31 bits", with([&](auto& f) { put32(f, LE32At(f, 92) + 5, 0x80000000u); }), "exceeds 2147483647"},
        {"short last piece", with([&](auto& f) { put32(f, LE32At(f, 92) + 5, 5001); }), "expected 905"},
    };
}

// Each damaged file is refused with one report, read from memory or from a file alike.
TEST(ReadDatabase, RefusesDamagedFiles) {
    testing::TempDir dir;
    for (const auto& c : DamagedCases()) {
        CollectingReporter reporter;
        EXPECT_FALSE(ParseDatabase(c.file, reporter).has_value()) << c.what;
        ASSERT_EQ(reporter.messages.size(), 1u) << c.what;
        EXPECT_EQ(reporter.messages[0], "Unable to read database") << c.what;
        EXPECT_NE(reporter.details[0].find(c.message), std::string::npos) << c.what << ": " << reporter.details[0];
        // Read from a file a part at a time, with or without keeping the payload: the same report.
        testing::WriteBytes(dir / "damaged.hdb", c.file);
        CollectingReporter fromFile, inPieces;
        EXPECT_FALSE(ReadDatabase(dir / "damaged.hdb", fromFile).has_value()) << c.what;
        EXPECT_FALSE(ReadDatabasePieces(dir / "damaged.hdb", inPieces, [](auto&, auto) { return true; })) << c.what;
        EXPECT_EQ(fromFile.details, reporter.details) << c.what;
        EXPECT_EQ(inPieces.details, reporter.details) << c.what;
    }
}

// A pipe has no size to measure against: it is read a part at a time as a file is, and where it
// ends says what a file's size says.
TEST(ReadDatabase, PipesAreReadAsFilesAre) {
    for (const auto& c : DamagedCases()) {
        CollectingReporter reporter;
        ParseDatabase(c.file, reporter);
        testing::FedPipe pipe("damaged.hdb", c.file);
        ASSERT_TRUE(pipe.IsOpen());
        CollectingReporter fromPipe;
        EXPECT_FALSE(ReadDatabasePieces(pipe.path(), fromPipe, [](auto&, auto) { return true; })) << c.what;
        if (c.fromPipe == nullptr) {
            EXPECT_EQ(fromPipe.details, reporter.details) << c.what;
        } else {
            ASSERT_EQ(fromPipe.details.size(), 1u) << c.what;
            EXPECT_NE(fromPipe.details[0].find(c.fromPipe), std::string::npos) << c.what << ": " << fromPipe.details[0];
        }
    }
    // A good database many times the system's pipe buffer.
    const std::vector<uint8_t> payload = testing::RandomBytes(300000);
    testing::FedPipe pipe("big.hdb", Build("Big", "Data", payload));
    ASSERT_TRUE(pipe.IsOpen());
    CollectingReporter reporter;
    const auto fromPipe = ReadDatabase(pipe.path(), reporter);
    ASSERT_TRUE(fromPipe.has_value()) << ::testing::PrintToString(reporter.details);
    EXPECT_EQ(fromPipe->payload, payload);
}

// Read from a file, the payload comes whole (ReadDatabase) or a piece at a time in order
// (ReadDatabasePieces, which keeps none of it), and either way it is the payload written.
TEST(ReadDatabase, FromAFileWholeOrPieceByPiece) {
    testing::TempDir dir;
    const std::vector<uint8_t> payload = testing::RandomBytes(300000);
    testing::WriteBytes(dir / "big.hdb", Build("Big", "Data", payload));
    CollectingReporter reporter;
    const auto whole = ReadDatabase(dir / "big.hdb", reporter);
    ASSERT_TRUE(whole.has_value()) << ::testing::PrintToString(reporter.details);
    EXPECT_EQ(whole->payload, payload);
    EXPECT_EQ(whole->payload.capacity(), payload.size());  // reserved once, never moved
    std::vector<uint8_t> joined;
    std::vector<size_t> sizes;
    const auto pieces = ReadDatabasePieces(dir / "big.hdb", reporter, [&](const DatabaseContents& db, auto piece) {
        EXPECT_EQ(db.payloadLength, payload.size());
        joined.insert(joined.end(), piece.begin(), piece.end());
        sizes.push_back(piece.size());
        return true;
    });
    ASSERT_TRUE(pieces.has_value());
    EXPECT_TRUE(pieces->payload.empty());
    EXPECT_EQ(pieces->records.size(), whole->records.size());
    EXPECT_EQ(joined, payload);
    EXPECT_EQ(sizes.size(), payload.size() / kPieceSize + 1);
    EXPECT_EQ(sizes.back(), payload.size() % kPieceSize);
}

}  // namespace
}  // namespace korvane
