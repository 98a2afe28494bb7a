// A UTF-8 text stored in the handheld's character set: each text of the table against the
// Windows-1252 bytes worked out by hand from the code page's chart, through the encoder fed in
// blocks of every size, through a conversion from a file and from a pipe, and through the command
// line and back out with extract.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/messages.h"
#include "tests/support/cli_support.h"
#include "convert/conversion.h"
#include "convert/text_encoding.h"
#include "tests/support/fed_pipe.h"
#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Each char is converted to uint8_t modulo 256, so '\xE9' becomes 0xE9 even where char is signed.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// One text and what should become of it. A failedAt of 0 or more marks a text that must be
// refused; expected and replaced are then not looked at. The members are views and pointers, so
// the strings behind a case must outlive it.
struct TextCase {
    const char* what;
    std::string_view utf8;
    std::string_view expected;  // the Windows-1252 bytes when the text converts
    uint64_t replaced = 0;
    int64_t failedAt = -1;       // else the first bad byte's offset
    const char* detail = "";     // and the report's detail
};

// Replaced counts source characters, not output bytes: the ligature that becomes "ffi" counts
// once, and so does a zero-width space that becomes nothing, which makes 14 in "plain forms". A
// byte-order mark is dropped uncounted at the very start but counts as a replaced character
// further on. For a refused text the offset is that of the bad character's first byte: in
// "x\xE2\x82" "y" it is 1, though the sequence only breaks at 3. Some literals are split in two
// because a hex escape takes in every hex digit that follows it, as "\x80" "5" shows.
const TextCase kCases[] = {
    {"ASCII, line endings kept", "One\r\ntwo\nthree\r\tend~\x7F", "One\r\ntwo\nthree\r\tend~\x7F"},
    {"accents", "Caf\xC3\xA9 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m \xC3\x9F\xC3\xBF \xC2\xA0|", "Caf\xE9 na\xEFve \xC5ngstr\xF6m \xDF\xFF \xA0|"},
    {"quotes and dashes",
     "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x9Ay\xE2\x80\x9E a\xE2\x80\x93" "b\xE2\x80\x94" "c\xE2\x80\xA6",
     "\x93Hi\x94 \x91x\x92 \x82y\x84 a\x96" "b\x97" "c\x85"},
    {"the euro and the rest of 0x80..0x9F",
     "\xE2\x82\xAC" "5 \xC6\x92\xE2\x80\xA0\xE2\x80\xA1\xCB\x86\xE2\x80\xB0\xC5\xA0\xE2\x80\xB9\xC5\x92\xC5\xBD"
     "\xE2\x80\xA2\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC5\xBE\xC5\xB8",
     "\x80" "5 \x83\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x95\x98\x99\x9A\x9B\x9C\x9E\x9F"},
    {"plain forms",
     "a\xE2\x80\x83" "b\xE3\x80\x80" "c\xE2\x80\xAF" "d\xE2\x80\x91" "e\xE2\x88\x92" "f\xE2\x80\x95" "5\xE2\x80\xB2"
     "6\xE2\x80\xB3 \xEF\xAC\x81" "x \xEF\xAC\x83" "x \xEF\xAC\x86" "x \xE2\x80\x8B|\xE2\x81\xA0|\xEF\xBB\xBF|",
     "a b c d-e-f\x97" "5'6\" fix ffix stx |||", 14},
    {"characters outside the set",
     "\xE4\xB8\xAD \xF0\x9F\x98\x80 \xC4\x81 \xC2\x80\xC2\x81\xC2\x9F \xE2\x82\xAB", "? ? ? ??? ?", 7},
    {"a byte-order mark is dropped", "\xEF\xBB\xBFHi\xC3\xA9", "Hi\xE9"},
    {"only a byte-order mark", "\xEF\xBB\xBF", ""},
    {"empty", "", ""},
    {"a Latin-1 byte at the start", "\xE9t\xC3\xA9", "", 0, 0, "offset 0, byte 0xE9: not a UTF-8 character"},
    {"a stray continuation byte at the start", "\x80" "abc", "", 0, 0, "offset 0, byte 0x80: not a UTF-8 character"},
    {"an overlong form in the middle", "ab\xC0\xAF" "cd", "", 0, 2, "offset 2, byte 0xC0: not a UTF-8 character"},
    {"an overlong three-byte form", "\xC3\xA9\xE0\x80\xAF", "", 0, 2, "offset 2, byte 0xE0: not a UTF-8 character"},
    {"a surrogate in the middle", "ab\xED\xA0\x80" "cd", "", 0, 2, "offset 2, byte 0xED: not a UTF-8 character"},
    {"beyond U+10FFFF", "x\xF4\x90\x80\x80", "", 0, 1, "offset 1, byte 0xF4: not a UTF-8 character"},
    {"a byte UTF-8 never uses", "xy\xF8", "", 0, 2, "offset 2, byte 0xF8: not a UTF-8 character"},
    {"a lead byte without its continuation", "x\xE2\x82" "y", "", 0, 1, "offset 1, byte 0xE2: not a UTF-8 character"},
    {"a character cut at the end", "abc\xE2\x82", "", 0, 3, "offset 3, byte 0xE2: the text ends inside a character"},
    {"a lead byte at the end", "\xE2\x82\xAC\xF0", "", 0, 3, "offset 3, byte 0xF0: the text ends inside a character"},
};

// The result must not depend on how the text is cut up. In blocks of one byte every longer
// character is spread over several calls, so the encoder has to carry its beginning from one call
// to the next.
TEST(Windows1252Encoder, EveryTextInBlocksOfEverySize) {
    for (const TextCase& c : kCases) {
        const std::vector<uint8_t> in = Bytes(c.utf8);
        // The lower bound of 1 gives the empty text one round, in which Convert is not called at
        // all and Finish alone must succeed.
        for (size_t block = 1; block <= std::max<size_t>(in.size(), 1); ++block) {
            // An encoder holds the unfinished character, the offset and the count of one text, so
            // each round needs a new one.
            Windows1252Encoder encoder;
            std::vector<uint8_t> out;
            bool ok = true;
            for (size_t at = 0; at < in.size() && ok; at += block) {
                const size_t n = std::min(block, in.size() - at);
                // A block can yield more bytes than it holds. When the three bytes of the "ffi"
                // ligature arrive one at a time, the last call gets one byte and has three letters
                // to write; kExtraOutput leaves room for that.
                std::vector<uint8_t> room(n + Windows1252Encoder::kExtraOutput);
                const std::optional<size_t> written = encoder.Convert(std::span(in).subspan(at, n), room.data());
                ok = written.has_value();
                if (ok) out.insert(out.end(), room.begin(), room.begin() + static_cast<long>(*written));
            }
            // Finish finds the text that ends inside a character. Convert cannot tell it from one
            // that goes on in the next block. After a failed Convert it is not called, so the
            // first failure's offset stands.
            ok = ok && encoder.Finish();
            if (c.failedAt >= 0) {
                EXPECT_FALSE(ok) << c.what << ", blocks of " << block;
                // The offset counts from the start of the text, not of the block, and so is the
                // same for every block size.
                EXPECT_EQ(encoder.FailedAt(), static_cast<uint64_t>(c.failedAt)) << c.what << ", blocks of " << block;
            } else {
                EXPECT_TRUE(ok) << c.what << ", blocks of " << block;
                EXPECT_EQ(out, Bytes(c.expected)) << c.what << ", blocks of " << block;
                EXPECT_EQ(encoder.Replaced(), c.replaced) << c.what;
            }
        }
    }
}

TEST(Windows1252Encoder, TellsWhetherATextHasAnythingBeyondAscii) {
    TempDir dir;
    // False covers two kinds of text: pure ASCII, which needs no conversion, and bytes that are
    // not valid UTF-8, such as a lone 0xE9 or a character cut at the end. A byte-order mark before
    // plain ASCII is enough for true.
    const struct {
        std::string_view bytes;
        bool beyond;
    } cases[] = {{"plain\r\n", false}, {"", false}, {"caf\xC3\xA9", true}, {"\xEF\xBB\xBFplain", true},
                 {"caf\xE9", false}, {"ok\xE2\x82", false}};
    for (const auto& c : cases) {
        WriteBytes(dir / "t.txt", Bytes(c.bytes));
        EXPECT_EQ(IsUtf8BeyondAscii(dir / "t.txt"), c.beyond) << c.bytes;
    }
    // A file that cannot be read gives the plain answer false, not an error.
    EXPECT_FALSE(IsUtf8BeyondAscii(dir / "missing.txt"));
    EXPECT_EQ(TextEncodingNamed("Windows-1252"), TextEncoding::kWindows1252);
    EXPECT_EQ(TextEncodingNamed("bytes"), TextEncoding::kBytes);
    EXPECT_EQ(TextEncodingNamed("utf-8"), std::nullopt);
}

// Converts `source` with the option set and checks the result against the case.
void ExpectConversion(const TextCase& c, const std::string& source, const TempDir& dir, const std::string& how) {
    const std::vector<uint8_t> earlier = {9, 9, 9};
    WriteBytes(dir / "out.hdb", earlier);
    CollectingReporter reporter;
    ConversionOptions options;
    options.textEncoding = TextEncoding::kWindows1252;
    // No case expects 99, so a conversion that never set the count would be noticed, even where 0
    // is expected.
    uint64_t replaced = 99;
    options.replaced = &replaced;
    const bool converted = RunConversion(source, "Text", "t", dir / "out.hdb", reporter, options);
    if (c.failedAt >= 0) {
        EXPECT_FALSE(converted) << c.what << how;
        EXPECT_EQ(reporter.messages, std::vector<std::string>{std::string(kUnableToConvertNonUtf8)}) << c.what << how;
        EXPECT_EQ(reporter.details, std::vector<std::string>{c.detail}) << c.what << how;
        EXPECT_EQ(ReadBytes(dir / "out.hdb"), earlier) << c.what << how;
        // out.hdb still holds the three earlier bytes here and is no database, so the checks below
        // do not apply.
        return;
    }
    // A failed ASSERT returns from this helper only; the caller's loop goes on with the next case.
    ASSERT_TRUE(converted) << c.what << how << (reporter.messages.empty() ? "" : reporter.messages[0]);
    EXPECT_EQ(replaced, c.replaced) << c.what << how;
    SilentReporter silent;
    const std::optional<DatabaseContents> db = ReadDatabase(dir / "out.hdb", silent);
    ASSERT_TRUE(db) << c.what << how;
    EXPECT_EQ(db->payload, Bytes(c.expected)) << c.what << how;
    EXPECT_EQ(db->type, "Text");
}

TEST(RunConversion, TextsConvertFromFiles) {
    TempDir dir;
    for (const TextCase& c : kCases) {
        WriteBytes(dir / "t.txt", Bytes(c.utf8));
        ExpectConversion(c, dir / "t.txt", dir, " (from a file)");
    }
    // Only the outputs are left: no temporary file of a refused text.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    // directory_iterator gives its entries in no set order, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out.hdb", "t.txt"}));
}

// A pipe cannot be rewound, so a bad byte has to be found in the one reading there is, and the
// earlier output must still be intact when it turns up late.
TEST(RunConversion, TextsConvertFromPipes) {
    TempDir dir;
    for (const TextCase& c : kCases) {
        testing::FedPipe pipe("t.txt", Bytes(c.utf8));
        ASSERT_TRUE(pipe.IsOpen());
        ExpectConversion(c, pipe.path(), dir, " (from a pipe)");
    }
}

// Texts longer than one block of the reader: a character split between two blocks, and a bad
// byte far behind the pieces that an earlier block would already have filled.
TEST(RunConversion, LongTextsAcrossBlocks) {
    TempDir dir;
    const size_t block = 128 * kPieceSize;
    // The euro sign takes three bytes. At block - 1 one byte lies before the boundary and two
    // after it; at block - 2 it is two and one. At 2 * block - 3 its last byte is the last of the
    // second block, so the character just fits.
    for (const size_t split : {block - 1, block - 2, 2 * block - 3}) {
        std::string utf8(3 * block + 100, 'x');
        std::string expected = utf8;
        utf8.replace(split, 3, "\xE2\x82\xAC");  // the euro sign, cut by the block's end
        // Three bytes become one, which shortens expected by two. The emoji below is therefore
        // placed by counting back from each string's own end.
        expected.replace(split, 3, "\x80");
        utf8.replace(utf8.size() - 4, 4, "\xF0\x9F\x98\x80");  // an emoji as the last character
        expected.replace(expected.size() - 4, 4, "?");
        // Made only after both strings are final, because the case holds views into them. The euro
        // sign is in Windows-1252, so the emoji is the one replaced character.
        const TextCase c{"a long text", utf8, expected, 1};
        WriteBytes(dir / "long.txt", Bytes(utf8));
        ExpectConversion(c, dir / "long.txt", dir, " split at " + std::to_string(split));
    }
    std::string bad(3 * block, 'x');
    // The offset is 3 * block - 10, in the third block, so two whole blocks have been found good
    // before the text is refused. 0xE9 opens a three-byte character, and the 'x' after it cannot
    // continue one.
    bad[bad.size() - 10] = '\xE9';
    // Kept in a variable of its own because the case stores only a pointer to its characters.
    const std::string detail = "offset " + std::to_string(bad.size() - 10) + ", byte 0xE9: not a UTF-8 character";
    const TextCase c{"a bad byte near the end", bad, "", 0, static_cast<int64_t>(bad.size() - 10), detail.c_str()};
    WriteBytes(dir / "bad.txt", Bytes(bad));
    ExpectConversion(c, dir / "bad.txt", dir, "");
}

TEST(RunConversion, TextProgressEndsAtItsTotal) {
    TempDir dir;
    WriteBytes(dir / "t.txt", testing::TextLikeBytes(5 * 128 * kPieceSize));
    ConversionOptions options;
    options.textEncoding = TextEncoding::kWindows1252;
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    options.progress = [&calls](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
    CollectingReporter reporter;
    ASSERT_TRUE(RunConversion(dir / "t.txt", "Text", "t", dir / "t.hdb", reporter, options));
    // The text is five blocks of 128 pieces, so more than eight calls means that progress comes
    // more often than once a block.
    ASSERT_GT(calls.size(), 8u);
    // Done may repeat but never fall back, also when the work passes from checking the text to
    // writing it.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].first, calls[i - 1].first) << i;
    EXPECT_EQ(calls.back().first, calls.back().second);
    // Cancelled during the check: nothing written.
    std::atomic<bool> cancel = false;
    options.cancel = &cancel;
    // The flag is raised from inside the progress call, so the conversion is already under way
    // when it meets the cancel.
    options.progress = [&cancel](uint64_t done, uint64_t) { if (done >= 128) cancel = true; };
    // Written under a new name, since t.hdb is left from the first conversion and could not show
    // that nothing was written.
    EXPECT_FALSE(RunConversion(dir / "t.txt", "Text", "t", dir / "c.hdb", reporter, options));
    EXPECT_FALSE(fs::exists(dir / "c.hdb"));
}

// What a person is told, one character or several, and nothing when none was replaced.
TEST(ReplacedCharactersNote, CountsInWords) {
    EXPECT_EQ(ReplacedCharactersNote(0), "");
    // The verb changes with the noun, so the two forms are compared as whole sentences.
    EXPECT_EQ(ReplacedCharactersNote(1), "1 character that Windows-1252 lacks was stored as a close plain form or '?'");
    EXPECT_EQ(ReplacedCharactersNote(2), "2 characters that Windows-1252 lacks were stored as a close plain form or '?'");
}

// The command line: the option, the count of replaced characters, extract giving back the
// converted bytes, the refusal, and the hint on a terminal for a UTF-8 text carried unchanged.
TEST(TextEncodingCli, ConvertsExtractsAndHints) {
    TempDir dir;
    // Two characters here are not in Windows-1252: the "fi" ligature, stored as two letters, and
    // the Chinese character, stored as '?'. The curly quotes and the accented i have bytes of
    // their own and are not counted.
    WriteBytes(dir / "notes.txt", Bytes("\xE2\x80\x9CNa\xC3\xAFve\xE2\x80\x9D \xEF\xAC\x81ne \xE4\xB8\xAD\r\n"));
    // 0xEF would open a three-byte character, but a 'v' follows, so the text fails at offset 2.
    WriteBytes(dir / "latin1.txt", Bytes("na\xEFve"));
    testing::Result r = testing::RunCommand(dir.path(), {"convert", "notes.txt", "--text-encoding", "windows-1252"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "korvane: notes.txt: 2 characters that Windows-1252 lacks were stored as a close plain form or '?'\n");
    // Without an output option, convert has put its database beside the source as notes.hdb.
    r = testing::RunCommand(dir.path(), {"extract", "notes.hdb", "--output", "back.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "back.txt"), Bytes("\x93Na\xEFve\x94 fine ?\r\n"));

    r = testing::RunCommand(dir.path(), {"convert", "latin1.txt", "--text-encoding", "windows-1252"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane: latin1.txt: Unable to convert a text that is not UTF-8 (offset 2, byte 0xEF: not a UTF-8 character)\n");
    EXPECT_FALSE(fs::exists(dir / "latin1.hdb"));
    // An encoding name that is not known is a usage error with status 2, unlike the refused text
    // above with status 1.
    EXPECT_EQ(testing::RunCommand(dir.path(), {"convert", "notes.txt", "--text-encoding", "utf-16"}).status, 2);

    cli::Console terminal;
    terminal.errIsTerminal = true;
    // An hour is far longer than these conversions take, so no progress display gets into the
    // error text that is compared as a whole.
    terminal.progressDelay = std::chrono::hours(1);
    const std::string hint = "korvane: notes.txt: hint: this UTF-8 text will show wrong characters on the handheld; "
                             "--text-encoding windows-1252 converts it\n";
    // The hint needs all of these at once: a terminal, a UTF-8 text with something beyond ASCII,
    // the Text type and no encoding option. Each line below takes away one of them and expects
    // silence.
    EXPECT_EQ(testing::RunCommand(dir.path(), {"convert", "notes.txt"}, terminal).err, hint);
    EXPECT_EQ(testing::RunCommand(dir.path(), {"convert", "notes.txt"}).err, "");  // not a terminal
    EXPECT_EQ(testing::RunCommand(dir.path(), {"convert", "latin1.txt"}, terminal).err, "");  // not UTF-8
    // Naming "bytes" gives the same conversion as leaving the option out, but the choice has been
    // made, so there is no hint.
    EXPECT_EQ(testing::RunCommand(dir.path(), {"convert", "notes.txt", "--text-encoding", "bytes"}, terminal).err, "");
    EXPECT_EQ(testing::RunCommand(dir.path(), {"convert", "notes.txt", "--type", "TADS"}, terminal).err, "");
}

}  // namespace
}  // namespace korvane
