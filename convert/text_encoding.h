// The handheld's character set. The handheld shows a "Text" database one byte per character in
// Windows-1252, the code page its Windows tools use; most texts today are UTF-8, where every
// character beyond ASCII takes two to four bytes and would show as as many wrong ones. A text can
// therefore be converted while it is stored, with the code page's published mapping written out
// here, so that every system gives the same bytes (the systems' own converters disagree about a
// character the code page lacks).
//
// The source must be UTF-8; a byte-order mark at its start is dropped. A character the code page
// has becomes its byte. One it lacks becomes a close plain form where one is obvious, and "?"
// otherwise, one "?" per character:
//   U+2000..U+200A, U+202F, U+205F, U+3000 (spaces of other widths)  ' '
//   U+2010, U+2011, U+2012, U+2043, U+2212 (hyphens, the minus sign)  '-'
//   U+2015 (horizontal bar)                                            0x97 (the em dash)
//   U+2032, U+2033 (prime, double prime)                               '\'', '"'
//   U+FB00..U+FB06 (Latin ligatures)                                   "ff" "fi" "fl" "ffi" "ffl" "st" "st"
//   U+200B..U+200D, U+2060, U+FEFF after the start (invisible joiners)  left out
//   U+0080..U+009F (C1 controls; 0x81, 0x8D, 0x8F, 0x90, 0x9D have no character) '?'
// Each of these counts as replaced. Line endings, controls and every other byte below 0x80 stay.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/reporter.h"

namespace korvane {

// How the source of a type other than "GrayscaleFile2" is stored.
enum class TextEncoding {
    kBytes,        // its bytes unchanged (the default)
    kWindows1252,  // converted from UTF-8 into the handheld's character set
};

// The names the command line and the page use: "bytes", "windows-1252" (letter case ignored).
std::optional<TextEncoding> TextEncodingNamed(std::string_view name);

// Converts a UTF-8 text given in blocks of any size; a character split between two blocks is
// carried over to the next.
class Windows1252Encoder {
public:
    // The most bytes one call writes beyond the length of the block it is given: those of a
    // character begun in the block before (at most "ffi" for three bytes carried).
    static constexpr size_t kExtraOutput = 3;

    // Converts the source's next bytes into `out`, which has room for in.size() + kExtraOutput
    // bytes, and returns how many were written; nothing at the first byte that is not part of a
    // well-formed character (FailedAt). `out` may be in.data() itself when no character is carried
    // (the first block, or a whole text at once): no character is ever written ahead of the bytes
    // it is read from.
    std::optional<size_t> Convert(std::span<const uint8_t> in, uint8_t* out);
    // The source has ended: false when it ends inside a character (FailedAt is its first byte).
    bool Finish();

    // The offset in the source of the first byte of the character that is not well-formed.
    uint64_t FailedAt() const { return failedAt_; }
    // The characters stored as a plain form or "?", or left out.
    uint64_t Replaced() const { return replaced_; }
    // True once a character beyond ASCII was read (the byte-order mark included).
    bool BeyondAscii() const { return beyondAscii_; }
    // The failed byte's value, for the message.
    uint8_t FailedByte() const { return failedByte_; }

private:
    size_t Character(uint32_t code, uint8_t* out);
    bool Fail(uint64_t offset, uint8_t byte);

    uint64_t offset_ = 0;  // of the next byte of the source not yet given
    std::array<uint8_t, 4> carried_{};
    size_t carriedLength_ = 0;
    uint64_t replaced_ = 0;
    uint64_t failedAt_ = 0;
    uint8_t failedByte_ = 0;
    bool beyondAscii_ = false;
    bool failed_ = false;
};

// What a person is told of a converted text: "3 characters that Windows-1252 lacks were stored as
// a close plain form or '?'" (one character: "was"); nothing when none was replaced.
std::string ReplacedCharactersNote(uint64_t replaced);

// Tells the reporter that the source is not UTF-8, naming the first bad byte and its offset.
void ReportNotUtf8(const Windows1252Encoder& encoder, bool atEnd, Reporter& reporter);

// Tells, from a text given in blocks of any size, whether it is UTF-8 and holds a character beyond
// ASCII: a text that Windows-1252 would store differently.
class Utf8Survey {
public:
    void Add(std::span<const uint8_t> bytes);
    // After the last block.
    bool Utf8BeyondAscii();

private:
    Windows1252Encoder encoder_;
    std::vector<uint8_t> scratch_;
    bool failed_ = false;
};

// The same for the file at `path`, read a block at a time; false when it cannot be read, is
// cancelled or is a stream (a pipe can be read once only, and that is the conversion's).
bool IsUtf8BeyondAscii(const std::string& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace korvane
