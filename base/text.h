// Small text helpers. Letter case is that of the ASCII letters alone, whatever the locale: file-name
// extensions and file-dialog patterns are compared this way. Names and types stored in a database
// are cut to a byte limit without splitting a UTF-8 character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares byte by byte after lowering ASCII letters, bytes taken as unsigned; a text that is the
// start of the other comes first. Negative, zero or positive, as strcmp.
constexpr int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int d = static_cast<unsigned char>(LowerAscii(a[i])) - static_cast<unsigned char>(LowerAscii(b[i]));
        if (d != 0) return d;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareIgnoringCase(a, b) == 0;
}

constexpr bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// The UTF-8 character at the start of `bytes`: its code point and its length in bytes. `length` is 0
// when the bytes do not begin a well-formed character (a stray continuation byte, an overlong
// form, a surrogate, a code point beyond U+10FFFF, a lead byte followed by too few continuation
// bytes); `needed` is then the length the lead byte announces when the bytes end before it, so that
// a reader of blocks can wait for the rest. `bytes` must not be empty.
struct Utf8Char {
    uint32_t code = 0;
    uint8_t length = 0;
    uint8_t needed = 0;
};
inline Utf8Char DecodeUtf8(std::span<const uint8_t> bytes) {
    const uint8_t lead = bytes[0];
    if (lead < 0x80) return {lead, 1, 0};
    uint8_t length = 0;
    uint32_t lowest = 0;  // the smallest code point that needs this many bytes
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, lowest = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, lowest = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, lowest = 0x10000, code = lead & 0x07u;
    } else {
        return {};  // a continuation byte without its lead, or a byte UTF-8 never uses
    }
    if (bytes.size() < length) return {0, 0, length};
    for (size_t k = 1; k < length; ++k) {
        const uint8_t next = bytes[k];
        if ((next & 0xC0) != 0x80) return {};
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length, 0};
}

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF. Plain ASCII is UTF-8.
bool IsValidUtf8(std::string_view text);

// How many bytes of `text` to keep when at most `limit` fit: all of them when they fit; else
// `limit`, moved back to the start of the character it would split when the text is valid UTF-8.
// Text in any other encoding is cut at `limit` exactly.
size_t CutLength(std::string_view text, size_t limit);

// Text in UTF-8 whatever its bytes: valid UTF-8 as it is; in any other text each byte from 0x80 on
// stands for the Latin-1 character of that number. For showing text of unknown encoding (a name
// another system stored) where only UTF-8 may go: JSON, a terminal.
std::string Utf8OrLatin1(std::string_view text);

// Text as a person reads it between double quotes on a terminal, whatever its bytes: UTF-8 as
// Utf8OrLatin1 makes it, with every control character written as a visible escape (\t, \n, \r,
// \x1B for the other C0 characters and DEL, \u009B for the C1 characters), and the quote and the
// backslash as \" and \\, so that no stored byte moves the cursor or changes the colours and
// every escape is unambiguous. Text with none of these comes back as Utf8OrLatin1 gives it.
std::string VisibleText(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// The texts a database stores (its name and type) are the system's narrow texts: the ANSI code
// page on Windows, as the handheld's desktop tools always wrote them, UTF-8 elsewhere. The programs
// take and show them in UTF-8.

// The stored form of a text, or nothing when a character has none (on Windows: the code page
// lacks it).
std::optional<std::string> StoredText(std::string_view utf8);
// The stored form with "?" for each character that has none: a name taken from a file name is
// kept as closely as the system can store it.
std::string StoredTextReplacing(std::string_view utf8);
// A stored text in UTF-8, to show it.
std::string ShownText(std::string_view stored);
// The same, and UTF-8 whatever the bytes (Utf8OrLatin1), for where only UTF-8 may go: JSON, a
// terminal. (A name another system stored may not be valid in this system's form.)
inline std::string ReadableText(std::string_view stored) { return Utf8OrLatin1(ShownText(stored)); }

}  // namespace korvane
