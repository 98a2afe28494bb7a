#include "convert/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "base/messages.h"
#include "base/text.h"

namespace korvane {
namespace {

// Windows-1252's bytes 0x80..0x9F, as the code page's published mapping gives them; 0 where the
// code page has no character (0x81, 0x8D, 0x8F, 0x90, 0x9D).
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

constexpr uint32_t kByteOrderMark = 0xFEFF;

// The byte for a character of 0x80..0x9F, or 0 when the code page lacks the character.
uint8_t HighControlByte(uint32_t code) {
    // The unused entries are 0, so a code of 0 would match one of them; the caller asks for codes
    // from 0x100 up alone.
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == code) return static_cast<uint8_t>(0x80 + i);
    }
    return 0;
}

// A block of the source as raw reads take it: 128 pieces.
constexpr size_t kScanBlock = 256 * 1024;

// What the survey reads of a file at once. The page reads a file through the browser, a call to
// it each read, and each call costs about as much as a megabyte: 64 MiB took 250 ms in blocks of
// 256 KiB and 100 ms in 4 MiB.
constexpr size_t kSurveyRead = 4 << 20;

}  // namespace

std::optional<TextEncoding> TextEncodingNamed(std::string_view name) {
    if (EqualsIgnoringCase(name, "bytes")) return TextEncoding::kBytes;
    if (EqualsIgnoringCase(name, "windows-1252")) return TextEncoding::kWindows1252;
    return std::nullopt;
}

// Writes the form of one character beyond ASCII; returns its length (0: left out).
size_t Windows1252Encoder::Character(uint32_t code, uint8_t* out) {
    beyondAscii_ = true;
    // In this range the code page's byte equals the character's number: U+00E9 becomes 0xE9.
    if (code >= 0xA0 && code <= 0xFF) {
        out[0] = static_cast<uint8_t>(code);
        return 1;
    }
    // C1 controls, 0x80 to 0x9F, skip the table and end as "?" in the switch's default.
    if (code >= 0x100) {
        if (const uint8_t byte = HighControlByte(code); byte != 0) {
            out[0] = byte;
            return 1;
        }
    }
    // Everything from here on counts as replaced, including the characters that are left out and
    // return 0.
    ++replaced_;
    const auto plain = [out](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        return text.size();
    };
    if ((code >= 0x2000 && code <= 0x200A) || code == 0x202F || code == 0x205F || code == 0x3000) return plain(" ");
    if ((code >= 0x2010 && code <= 0x2012) || code == 0x2043 || code == 0x2212) return plain("-");
    if ((code >= 0x200B && code <= 0x200D) || code == 0x2060 || code == kByteOrderMark) return 0;
    // The replacements are never longer than the UTF-8 they stand for: "ffi" takes three bytes, as
    // U+FB03 does. Converting in place depends on this, so a longer form must not be added.
    switch (code) {
        case 0x2015: out[0] = 0x97; return 1;
        case 0x2032: return plain("'");
        case 0x2033: return plain("\"");
        case 0xFB00: return plain("ff");
        case 0xFB01: return plain("fi");
        case 0xFB02: return plain("fl");
        case 0xFB03: return plain("ffi");
        case 0xFB04: return plain("ffl");
        case 0xFB05:
        case 0xFB06: return plain("st");
        default: return plain("?");
    }
}

// Returns false so that Finish can report and return in one step.
bool Windows1252Encoder::Fail(uint64_t offset, uint8_t byte) {
    failed_ = true;
    failedAt_ = offset;
    failedByte_ = byte;
    return false;
}

std::optional<size_t> Windows1252Encoder::Convert(std::span<const uint8_t> in, uint8_t* out) {
    if (failed_) return std::nullopt;
    size_t read = 0;
    size_t written = 0;
    // The rest of a character begun in the block before.
    if (carriedLength_ > 0) {
        const Utf8Char lead = DecodeUtf8(std::span<const uint8_t>(carried_.data(), carriedLength_));
        // Taken before the loop below lengthens the carry. With `offset_` at 100 and two bytes
        // carried, the character began at 98.
        const uint64_t leadOffset = offset_ - carriedLength_;
        while (carriedLength_ < lead.needed && read < in.size()) carried_[carriedLength_++] = in[read++];
        // The whole block went into the carry and the character is still incomplete. Both
        // `offset_` and the carried length grew by the same amount, so their difference still
        // gives the character's first byte.
        if (carriedLength_ < lead.needed) {
            offset_ += in.size();
            return 0;
        }
        const Utf8Char c = DecodeUtf8(std::span<const uint8_t>(carried_.data(), carriedLength_));
        if (c.length == 0) {
            Fail(leadOffset, carried_[0]);
            return std::nullopt;
        }
        // Cleared before the main loop, which may start a new carry from this block's end.
        carriedLength_ = 0;
        if (!(c.code == kByteOrderMark && leadOffset == 0)) written += Character(c.code, out);
    }
    while (read < in.size()) {
        // Runs of ASCII eight bytes at a time: most of a text.
        while (in.size() - read >= 8) {
            uint64_t word;
            std::memcpy(&word, in.data() + read, 8);
            // A set top bit in any of the eight bytes means a character beyond ASCII, so the word
            // is left to the byte-wise path. After each character handled there, the outer loop
            // tries whole words again.
            if ((word & 0x8080808080808080u) != 0) break;
            // The word was loaded completely before this store, so the copy is correct even when
            // `out` is the input buffer.
            std::memcpy(out + written, &word, 8);
            read += 8;
            written += 8;
        }
        // The fast loop may have used up the block exactly, and `in[read]` would then lie past its
        // end.
        if (read == in.size()) break;
        const uint8_t byte = in[read];
        if (byte < 0x80) {
            out[written++] = byte;
            ++read;
            continue;
        }
        const Utf8Char c = DecodeUtf8(in.subspan(read));
        if (c.length == 0) {
            // A zero length has two meanings: with `needed` at 0 the bytes are malformed,
            // otherwise the block ended too early.
            if (c.needed == 0) {
                Fail(offset_ + read, byte);
                return std::nullopt;
            }
            // Cut by the block's end: kept for the next.
            carriedLength_ = in.size() - read;
            // An incomplete UTF-8 character has at most three bytes, so it fits the four of
            // `carried_`.
            std::memcpy(carried_.data(), in.data() + read, carriedLength_);
            break;
        }
        const bool byteOrderMark = c.code == kByteOrderMark && offset_ + read == 0;
        read += c.length;
        if (byteOrderMark) {
            beyondAscii_ = true;
            continue;
        }
        written += Character(c.code, out + written);
    }
    // Advanced once per block, which is why `offset_ + read` is the position in the whole source
    // throughout the loop.
    offset_ += in.size();
    return written;
}

bool Windows1252Encoder::Finish() {
    if (failed_) return false;
    if (carriedLength_ > 0) return Fail(offset_ - carriedLength_, carried_[0]);
    return true;
}

void ReportNotUtf8(const Windows1252Encoder& encoder, bool atEnd, Reporter& reporter) {
    char detail[128];
    std::snprintf(detail, sizeof detail, "offset %llu, byte 0x%02X: %s",
                  static_cast<unsigned long long>(encoder.FailedAt()), encoder.FailedByte(),
                  atEnd ? "the text ends inside a character" : "not a UTF-8 character");
    reporter.Report(kUnableToConvertNonUtf8, detail);
}

void Utf8Survey::Add(std::span<const uint8_t> bytes) {
    if (failed_) return;
    // Allocated on first use and overwritten by each block: the converted bytes are not wanted,
    // just the encoder's verdict.
    if (scratch_.empty()) scratch_.resize(kScanBlock + Windows1252Encoder::kExtraOutput);
    while (!bytes.empty() && !failed_) {
        // Larger input is cut to kScanBlock, because `scratch_` has room for that plus
        // kExtraOutput.
        const size_t n = std::min(bytes.size(), kScanBlock);
        // Tests whether a result exists, not its value: a block that yields 0 bytes is no failure.
        failed_ = !encoder_.Convert(bytes.first(n), scratch_.data());
        bytes = bytes.subspan(n);
    }
}

bool Utf8Survey::Utf8BeyondAscii() { return !failed_ && encoder_.Finish() && encoder_.BeyondAscii(); }

std::string ReplacedCharactersNote(uint64_t replaced) {
    if (replaced == 0) return {};
    return std::to_string(replaced) + (replaced == 1 ? " character" : " characters") + " that Windows-1252 lacks " +
           (replaced == 1 ? "was" : "were") + " stored as a close plain form or '?'";
}

bool IsUtf8BeyondAscii(const std::string& path, const std::atomic<bool>* cancel) {
    ReadPolicy policy;
    policy.cancel = cancel;
    SilentReporter silent;
    FileReader source;
    if (!source.Open(path, policy, silent)) return false;
    const std::optional<uint64_t> size = source.Size();
    if (!size) return false;
    Utf8Survey survey;
    std::vector<uint8_t> in(static_cast<size_t>(std::min<uint64_t>(*size, kSurveyRead)));
    for (uint64_t left = *size; left > 0;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
        const size_t n = left < in.size() ? static_cast<size_t>(left) : in.size();
        if (!source.Read(std::span(in).first(n))) return false;
        survey.Add(std::span(in).first(n));
        left -= n;
    }
    return survey.Utf8BeyondAscii();
}

}  // namespace korvane
