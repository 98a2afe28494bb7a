#include "platform/archive.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include "platform/win32/text_win32.h"
#endif

namespace korvane::platform {
namespace {

constexpr uint8_t kByteEscape = 0xFF;
constexpr uint16_t kWordEscape = 0xFFFF;
constexpr size_t kWordLimit = 0xFFFE;  // lengths from here on take the 32-bit form

void AppendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> EncodeStringRecord(std::string_view text) {
    std::vector<uint8_t> out;
    const size_t length = text.size();
    out.reserve(length + 7);
    if (length < kByteEscape) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (length < kWordLimit) {
        out.push_back(kByteEscape);
        AppendLittleEndian(out, static_cast<uint32_t>(length), 2);
    } else {
        out.push_back(kByteEscape);
        AppendLittleEndian(out, kWordEscape, 2);
        AppendLittleEndian(out, static_cast<uint32_t>(length), 4);
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::optional<std::string> DecodeStringRecord(std::span<const uint8_t> bytes) {
    size_t pos = 0;
    auto take = [&](int count, uint32_t& value) {
        if (bytes.size() - pos < static_cast<size_t>(count)) return false;
        value = 0;
        for (int i = 0; i < count; ++i) value |= static_cast<uint32_t>(bytes[pos + i]) << (8 * i);
        pos += static_cast<size_t>(count);
        return true;
    };
    uint32_t length = 0;
    if (!take(1, length)) return std::nullopt;
    if (length == kByteEscape) {
        if (!take(2, length)) return std::nullopt;
        if (length == kWordEscape && !take(4, length)) return std::nullopt;
    }
    if (bytes.size() - pos < length) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes.data() + pos), length);
}

File::~File() { Close(); }

bool File::Open(const std::string& path, Mode mode) {
    Close();
#ifdef _WIN32
    // Paths are UTF-8: the wide call opens any name.
    file_ = ::_wfopen(win32::Widen(path).c_str(), mode == modeRead ? L"rb" : L"wb");
#else
    file_ = std::fopen(path.c_str(), mode == modeRead ? "rb" : "wb");
#endif
    return file_ != nullptr;
}

size_t File::Read(void* buffer, size_t count) {
    return file_ ? std::fread(buffer, 1, count, file_) : 0;
}

bool File::Write(const void* buffer, size_t count) {
    return file_ && std::fwrite(buffer, 1, count, file_) == count;
}

bool File::Close() {
    if (!file_) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

Archive::Archive(File& file, Mode mode, size_t bufferSize)
    : file_(file), mode_(mode), buffer_(std::max<size_t>(bufferSize, 16)) {}

Archive::~Archive() { Close(); }

bool Archive::FillBuffer() {
    begin_ = 0;
    end_ = failed_ ? 0 : file_.Read(buffer_.data(), buffer_.size());
    if (end_ == 0) failed_ = true;
    return end_ != 0;
}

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
    uint8_t head[4];
    if (!ReadBytes(head, 1)) return std::nullopt;
    uint32_t length = head[0];
    if (length == kByteEscape) {
        if (!ReadBytes(head, 2)) return std::nullopt;
        length = static_cast<uint32_t>(head[0] | (head[1] << 8));
        if (length == kWordEscape) {
            if (!ReadBytes(head, 4)) return std::nullopt;
            length = static_cast<uint32_t>(head[0]) | (static_cast<uint32_t>(head[1]) << 8) |
                     (static_cast<uint32_t>(head[2]) << 16) | (static_cast<uint32_t>(head[3]) << 24);
        }
    }
    std::string text;
    if (!ReadIntoString(text, length)) return std::nullopt;
#ifdef _WIN32
    return win32::Utf8FromAnsi(text);
#else
    return text;
#endif
}

void Archive::Flush() {
    if (end_ == 0) return;
    if (!file_.Write(buffer_.data(), end_)) failed_ = true;
    end_ = 0;
}

void Archive::WriteString(std::string_view text) {
    if (mode_ != store || closed_) return;
#ifdef _WIN32
    // The record keeps the narrow form Windows programs store: the ANSI code page.
    const std::vector<uint8_t> record = EncodeStringRecord(win32::AnsiFromUtf8(text));
#else
    const std::vector<uint8_t> record = EncodeStringRecord(text);
#endif
    size_t pos = 0;
    while (pos < record.size()) {
        if (end_ == buffer_.size()) Flush();
        const size_t n = std::min(record.size() - pos, buffer_.size() - end_);
        std::memcpy(buffer_.data() + end_, record.data() + pos, n);
        end_ += n;
        pos += n;
    }
}

bool Archive::Close() {
    if (closed_) return !failed_;
    closed_ = true;
    if (mode_ == store) Flush();
    return !failed_;
}

}  // namespace korvane::platform
