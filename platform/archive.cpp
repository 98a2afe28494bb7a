/*
 * Turns texts into length-prefixed records and back, and moves them between memory and a file.
 * AppendLength writes the length head and ReadRecordHead parses it for both decoders, so the two
 * must change together. Storing runs from WriteString through the archive's buffer and Flush to
 * File::Write; loading runs from ReadString through FillBuffer to File::Read. Write failures stick
 * in failed_ and writeFailed_ and surface at Close. An archive has to be closed before its File,
 * since the last records may still sit in the buffer.
 */
#include "platform/archive.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/text.h"
#include "platform/archive_system.h"

namespace korvane::platform {
namespace {

constexpr uint8_t kByteEscape = 0xFF;
constexpr uint16_t kWordEscape = 0xFFFF;
constexpr uint16_t kWideMarker = 0xFFFE;  // after the byte escape: a record of UTF-16 characters follows
// 0xFFFE and 0xFFFF are taken as marks in the 16-bit field, so the largest length it can carry is
// 0xFFFD.
constexpr size_t kWordLimit = 0xFFFE;     // lengths from here on take the 32-bit form

void AppendLE16(std::vector<uint8_t>& out, uint16_t value) {
    uint8_t bytes[2];
    StoreLE16(bytes, value);
    out.insert(out.end(), bytes, bytes + 2);
}

void AppendLE32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    StoreLE32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// Examples: 254 gives FE; 255 gives FF FF 00; 65533 gives FF FD FF; 65534 gives FF FF FF FE FF 00
// 00.
void AppendLength(std::vector<uint8_t>& out, size_t length) {
    if (length < kByteEscape) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (length < kWordLimit) {
        out.push_back(kByteEscape);
        AppendLE16(out, static_cast<uint16_t>(length));
    } else {
        out.push_back(kByteEscape);
        AppendLE16(out, kWordEscape);
        AppendLE32(out, static_cast<uint32_t>(length));
    }
}

struct RecordHead {
    uint32_t length = 0;  // in bytes, or in UTF-16 characters when wide
    bool wide = false;
};

// The head of a string record, read through `take(count)`, which gives the next `count` bytes or
// nullptr when there are not that many.
template <typename Take>
std::optional<RecordHead> ReadRecordHead(Take take) {
    // The pointer from `take` is used up before the next call, because ReadString hands out the
    // same four bytes each time.
    RecordHead head;
    for (;;) {
        const uint8_t* p = take(1);
        if (!p) return std::nullopt;
        if (p[0] != kByteEscape) return RecordHead{p[0], head.wide};
        if (!(p = take(2))) return std::nullopt;
        const uint16_t word = LoadLE16(p);
        // The marker counts only once. After it, the loop reads a fresh head from its first byte,
        // and a second 0xFFFE would be returned as a plain length.
        if (word == kWideMarker && !head.wide) {
            head.wide = true;  // the length follows
            continue;
        }
        if (word != kWordEscape) return RecordHead{word, head.wide};
        if (!(p = take(4))) return std::nullopt;
        return RecordHead{LoadLE32(p), head.wide};
    }
}

// Builds each character from its two little-endian bytes, so the input needs no alignment. Both
// callers pass an even number of bytes.
std::string FromUtf16Bytes(std::string_view bytes) {
    std::u16string chars(bytes.size() / 2, u'\0');
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<char16_t>(LoadLE16(p + 2 * i));
    return Utf16ToUtf8(chars);
}

}  // namespace

std::vector<uint8_t> EncodeStringRecord(std::string_view text) {
    std::vector<uint8_t> out;
    // The longest head is 7 bytes: the escape, the 16-bit escape and the 32-bit length. The wide
    // form below adds 3 for its marker.
    out.reserve(text.size() + 7);
    AppendLength(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::vector<uint8_t> EncodeWideStringRecord(std::u16string_view text) {
    std::vector<uint8_t> out;
    out.reserve(2 * text.size() + 10);
    // "ab" becomes FF FE FF, then the length 02, then 61 00 62 00.
    out.push_back(kByteEscape);
    AppendLE16(out, kWideMarker);
    AppendLength(out, text.size());
    for (char16_t c : text) AppendLE16(out, static_cast<uint16_t>(c));
    return out;
}

std::optional<std::string> DecodeStringRecord(std::span<const uint8_t> bytes) {
    size_t pos = 0;
    const std::optional<RecordHead> head = ReadRecordHead([&](size_t count) -> const uint8_t* {
        // `pos` never passes the end, so the subtraction cannot wrap around.
        if (bytes.size() - pos < count) return nullptr;
        pos += count;
        return bytes.data() + pos - count;
    });
    if (!head) return std::nullopt;
    // Doubled in 64 bits, since a 32-bit character count could overflow when turned into bytes.
    const uint64_t size = head->wide ? 2 * uint64_t{head->length} : head->length;
    if (bytes.size() - pos < size) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data() + pos), static_cast<size_t>(size));
    // A narrow record comes back as its stored bytes; unlike Archive::ReadString, this does not
    // pass them through NarrowRecordText.
    return head->wide ? FromUtf16Bytes(text) : std::string(text);
}

File::~File() { Close(); }

bool File::Open(const std::string& path, Mode mode) {
    // Finishes whatever this object had open, which puts a pending output file in place if its
    // writes succeeded.
    Close();
    if (mode == modeRead) {
        file_ = OpenForReading(path);
        return file_ != nullptr;
    }
    output_ = std::make_unique<OutputFile>();
    writeFailed_ = false;
    if (!output_->Open(path, {"", ""}, silent_, {.protectedPath = {}, .sequential = true})) {
        // Without the reset IsOpen would report true, and Close would try to commit a file that
        // was never opened.
        output_.reset();
        return false;
    }
    return true;
}

size_t File::Read(void* buffer, size_t count) {
    return file_ ? std::fread(buffer, 1, count, file_) : 0;
}

bool File::Write(const void* buffer, size_t count) {
    if (!output_) return false;
    // Once a write has failed, later ones are refused, so a file with a gap in it can't be
    // committed.
    if (!writeFailed_ && !output_->Write({static_cast<const uint8_t*>(buffer), count})) writeFailed_ = true;
    return !writeFailed_;
}

bool File::Close() {
    if (output_) {
        bool ok = false;
        // The old file is replaced only through Commit; after a failed write the new one is given
        // up and Close returns false. With nothing open, Close returns true.
        if (writeFailed_) {
            output_->Abandon();
        } else {
            ok = output_->Commit();
        }
        output_.reset();
        return ok;
    }
    if (!file_) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

// The buffer holds at least 16 bytes: with an empty one WriteString would never advance and each
// load would look like the end of the file. The File is only referenced and must outlive the
// archive, whose destructor may still write to it.
Archive::Archive(File& file, Mode mode, size_t bufferSize)
    : file_(file), mode_(mode), buffer_(std::max<size_t>(bufferSize, 16)) {}

Archive::~Archive() { Close(); }

bool Archive::FillBuffer() {
    begin_ = 0;
    end_ = failed_ ? 0 : file_.Read(buffer_.data(), buffer_.size());
    // The end of the file counts as failure too, so later reads stop at once and Close then
    // returns false.
    if (end_ == 0) failed_ = true;
    return end_ != 0;
}

// Delivers exactly `count` bytes, refilling as often as needed, or returns false with the bytes
// before the end already consumed.
bool Archive::ReadBytes(void* out, size_t count) {
    auto* dest = static_cast<uint8_t*>(out);
    while (count > 0) {
        if (begin_ == end_ && !FillBuffer()) return false;
        const size_t n = std::min(count, end_ - begin_);
        std::memcpy(dest, buffer_.data() + begin_, n);
        begin_ += n;
        dest += n;
        count -= n;
    }
    return true;
}

bool Archive::ReadIntoString(std::string& out, size_t count) {
    while (count > 0) {
        if (begin_ == end_ && !FillBuffer()) return false;
        const size_t n = std::min(count, end_ - begin_);
        out.append(reinterpret_cast<const char*>(buffer_.data() + begin_), n);
        begin_ += n;
        count -= n;
    }
    return true;
}

std::optional<std::string> Archive::ReadString() {
    if (mode_ != load || closed_) return std::nullopt;
    uint8_t bytes[4];
    const std::optional<RecordHead> head =
        ReadRecordHead([&](size_t count) -> const uint8_t* { return ReadBytes(bytes, count) ? bytes : nullptr; });
    if (!head) return std::nullopt;
    std::string text;
    if (!ReadIntoString(text, head->wide ? 2 * size_t{head->length} : head->length)) return std::nullopt;
    if (head->wide) return FromUtf16Bytes(text);
    return NarrowRecordText(std::move(text));
}

void Archive::Flush() {
    if (end_ == 0) return;
    if (!file_.Write(buffer_.data(), end_)) failed_ = true;
    // Emptied even after a failed write, so that WriteString always finds room and its loop ends;
    // failed_ keeps the loss for Close.
    end_ = 0;
}

void Archive::WriteString(std::string_view text) {
    if (mode_ != store || closed_) return;
    const std::vector<uint8_t> record = EncodeStoredStringRecord(text);
    size_t pos = 0;
    while (pos < record.size()) {
        if (end_ == buffer_.size()) Flush();
        // A record may span several buffers. With a 16-byte buffer holding 10, a 20-byte record
        // puts 6 in, flushes, then buffers the other 14.
        const size_t n = std::min(record.size() - pos, buffer_.size() - end_);
        std::memcpy(buffer_.data() + end_, record.data() + pos, n);
        end_ += n;
        pos += n;
    }
}

bool Archive::Close() {
    // A repeated call, such as the destructor's after an explicit Close, writes nothing and gives
    // the same answer. The File itself stays open for its owner to close.
    if (closed_) return !failed_;
    closed_ = true;
    if (mode_ == store) Flush();
    return !failed_;
}

}  // namespace korvane::platform
