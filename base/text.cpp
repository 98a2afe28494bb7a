/*
 * Checks, cuts and rewrites text, stepping through it by character, byte or UTF-16 unit. The UTF-8
 * check decides both where a cut may fall and whether bytes are reread as Latin-1. The escaping
 * works on the result of that rereading, so it can rely on well-formed UTF-8. No state is kept
 * between calls.
 */
#include "base/text.h"

#include <cstdint>
#include <cstdio>

namespace korvane {

bool IsValidUtf8(std::string_view text) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Char c = DecodeUtf8(bytes.subspan(i));
        // A character cut short by the end of the text also has length 0, and going on would leave
        // `i` where it is forever.
        if (c.length == 0) return false;
        i += c.length;
    }
    return true;
}

size_t CutLength(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // `text[cut]` is the first byte dropped. With limit 2, the bytes 61 C3 A9 would lose A9, a
    // continuation byte, so the cut moves back to 1. It reaches 0 when the first character alone
    // exceeds the limit.
    size_t cut = limit;
    if (IsValidUtf8(text)) {
        // Back to the first byte of the character that straddles the limit.
        while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    return cut;
}

std::string Utf8OrLatin1(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    for (const unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Byte E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string VisibleText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = Utf8OrLatin1(text);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        const auto next = i + 1 < utf8.size() ? static_cast<uint8_t>(utf8[i + 1]) : 0;
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t' || c == '\n' || c == '\r') {
            out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F, two bytes in UTF-8
            // The second byte equals the code point here: C2 9B is U+009B, so its two hex digits
            // complete the escape.
            out += "\\u00";
            out += kHex[next >> 4];
            out += kHex[next & 0x0F];
            // The second byte is already written as digits; copied as well, it would be a stray
            // continuation byte.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t code = utf16[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment consumes the low
            // half.
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00u);
        } else if (code >= 0xD800 && code < 0xE000) {
            // Only this unit is replaced; the next is judged on its own.
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace korvane
