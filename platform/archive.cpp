#include "platform/archive.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

#ifdef _WIN32
#include "platform/win32/text_win32.h"
#endif

namespace korvane::platform {
namespace {

constexpr uint8_t kByteEscape = 0xFF;
constexpr uint16_t kWordEscape = 0xFFFF;
constexpr size_t kWordLimit = 0xFFFE;  // lengths from here on take the 32-bit form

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

// The length at the head of a string record, read through `take(count)`, which gives the next
// `count` bytes or nullptr when there are not that many.
template <typename Take>
std::optional<uint32_t> ReadRecordLength(Take take) {
    const uint8_t* p = take(1);
    if (!p) return std::nullopt;
    if (p[0] != kByteEscape) return p[0];
    if (!(p = take(2))) return std::nullopt;
    if (LoadLE16(p) != kWordEscape) return LoadLE16(p);
    if (!(p = take(4))) return std::nullopt;
    return LoadLE32(p);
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
        AppendLE16(out, static_cast<uint16_t>(length));
    } else {
        out.push_back(kByteEscape);
        AppendLE16(out, kWordEscape);
        AppendLE32(out, static_cast<uint32_t>(length));
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::optional<std::string> DecodeStringRecord(std::span<const uint8_t> bytes) {
    size_t pos = 0;
    const std::optional<uint32_t> length = ReadRecordLength([&](size_t count) -> const uint8_t* {
        if (bytes.size() - pos < count) return nullptr;
        pos += count;
        return bytes.data() + pos - count;
    });
    if (!length || bytes.size() - pos < *length) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes.data() + pos), *length);
}

File::~File() { Close(); }

bool File::Open(const std::string& path, Mode mode) {
    Close();
    if (mode == modeRead) {
#ifdef _WIN32
        // Paths are UTF-8: the wide call opens any name.
        file_ = ::_wfopen(win32::Widen(path).c_str(), L"rb");
#else
        file_ = std::fopen(path.c_str(), "rb");
#endif
        return file_ != nullptr;
    }
    output_ = std::make_unique<OutputFile>();
    writeFailed_ = false;
    if (!output_->Open(path, {"", ""}, silent_, {.protectedPath = {}, .sequential = true})) {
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
    if (!writeFailed_ && !output_->Write({static_cast<const uint8_t*>(buffer), count})) writeFailed_ = true;
    return !writeFailed_;
}

bool File::Close() {
    if (output_) {
        bool ok = false;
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
    const std::optional<uint32_t> length =
        ReadRecordLength([&](size_t count) -> const uint8_t* { return ReadBytes(head, count) ? head : nullptr; });
    if (!length) return std::nullopt;
    std::string text;
    if (!ReadIntoString(text, *length)) return std::nullopt;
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
