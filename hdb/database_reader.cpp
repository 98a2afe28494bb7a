// The verifying reader: every byte of a database is checked against the layout the writer
// produces, and every piece is inflated. A damaged file gives one message that says what is wrong
// and where; nothing is ever read outside the file's bytes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <zlib.h>

#include "base/byte_order.h"
#include "base/file_io.h"
#include "base/messages.h"
#include "hdb/database.h"

namespace korvane {
namespace {

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

class Damage {
public:
    explicit Damage(Reporter& reporter) : reporter_(reporter) {}
    std::nullopt_t operator()(const std::string& what) {
        reporter_.Report(kUnableToReadDatabase, what);
        return std::nullopt;
    }

private:
    Reporter& reporter_;
};

// Reads a text field: the bytes up to the first zero; the field's last byte must be zero.
bool ReadTextField(const uint8_t* field, std::string& text) {
    if (field[kTextFieldSize - 1] != 0) return false;
    text.assign(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), kTextFieldSize));
    return true;
}

// Decodes a length prefix within [p, end); returns its size in bytes, 0 when it is malformed.
uint32_t DecodeLengthPrefix(const uint8_t* p, const uint8_t* end, uint32_t& length) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < 5 && p + i < end; ++i) {
        value |= static_cast<uint64_t>(p[i] >> 1) << (7 * i);
        if (p[i] & 1) {
            if (value > 0xFFFFFFFFu) return 0;
            length = static_cast<uint32_t>(value);
            return i + 1;
        }
    }
    return 0;
}

// Inflates one record's zlib stream, fed a part at a time, into a buffer of one piece; the stream
// must end exactly with the record's last byte.
class Inflater {
public:
    Inflater() { ready_ = inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ready_; }

    // Starts a stream that may give at most `limit` (at most kPieceSize) bytes.
    bool Begin(size_t limit) {
        limit_ = limit;
        ended_ = false;
        trailing_ = 0;
        problem_.clear();
        stream_.next_out = piece_.data();
        stream_.avail_out = static_cast<uInt>(limit + 1);  // one byte more than allowed, to see an overlong piece
        return inflateReset(&stream_) == Z_OK;
    }

    // Inflates the next part of the record; false once the record is known to be damaged.
    bool Feed(std::span<const uint8_t> part) {
        if (!problem_.empty()) return false;
        if (ended_) {
            trailing_ += part.size();
            return true;
        }
        stream_.next_in = const_cast<Bytef*>(part.data());
        stream_.avail_in = static_cast<uInt>(part.size());
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        if (Produced() > limit_) {
            problem_ = "the piece inflates to more than " + std::to_string(limit_) + " bytes";
        } else if (rc == Z_STREAM_END) {
            ended_ = true;
            trailing_ += stream_.avail_in;
        } else if (rc == Z_DATA_ERROR) {
            problem_ = std::string("invalid zlib stream (") + (stream_.msg ? stream_.msg : "data error") + ")";
        } else if (rc == Z_MEM_ERROR) {
            problem_ = "not enough memory to inflate";
        }
        return problem_.empty();
    }

    // After the record's last part: empty when the stream ended with it, else what went wrong.
    std::string Finish() {
        if (!problem_.empty()) return problem_;
        if (!ended_) return "the zlib stream is cut short";
        if (trailing_ != 0) return std::to_string(trailing_) + " bytes follow the end of the zlib stream";
        return {};
    }

    std::span<const uint8_t> Piece() const { return {piece_.data(), std::min(Produced(), limit_)}; }

private:
    size_t Produced() const { return limit_ + 1 - stream_.avail_out; }

    z_stream stream_{};
    bool ready_ = false;
    std::array<uint8_t, kPieceSize + 1> piece_{};
    size_t limit_ = 0;
    bool ended_ = false;
    uint64_t trailing_ = 0;
    std::string problem_;
};

// Where the parser takes a database's bytes from, in order from its start. PeekUpTo gives up to
// `most` of the next bytes, valid until the next call, and says how many: fewer only where the
// file ends. Null when the bytes cannot be had, which the source has already reported. A file
// whose size is known up front is never asked past its end; a stream (a pipe) is, and its end is
// found that way.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual const uint8_t* PeekUpTo(size_t most, size_t& got) = 0;
    virtual void Skip(size_t size) = 0;
    // The next `size` bytes; null when reading failed or, with Ended(), when the file ends first.
    const uint8_t* Peek(size_t size) {
        size_t got = 0;
        const uint8_t* bytes = PeekUpTo(size, got);
        if (bytes == nullptr) return nullptr;
        if (got < size) {
            ended_ = true;
            return nullptr;
        }
        return bytes;
    }
    const uint8_t* Take(size_t size) {
        const uint8_t* bytes = Peek(size);
        if (bytes != nullptr) Skip(size);
        return bytes;
    }
    // Whether a Peek or Take failed because the file ended, not because a read failed.
    bool Ended() const { return ended_; }

private:
    bool ended_ = false;
};

// A database already in memory: nothing is copied.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> file) : file_(file) {}
    const uint8_t* PeekUpTo(size_t most, size_t& got) override {
        got = std::min(most, file_.size() - at_);
        return file_.data() + at_;
    }
    void Skip(size_t size) override { at_ += size; }

private:
    std::span<const uint8_t> file_;
    size_t at_ = 0;
};

// A database file read a part at a time into one buffer that holds what is asked for and a little
// more, so that small steps (directory entries) cost no read each. A file that says its size is
// read by it (one that becomes shorter is a failed read); a stream is read until it ends.
class FileSource final : public ByteSource {
public:
    FileSource(FileReader& reader, std::optional<uint64_t> size) : reader_(reader), unread_(size) {}
    const uint8_t* PeekUpTo(size_t most, size_t& got) override {
        size_t have = buffer_.size() - at_;
        if (have < most && !atEnd_) {
            if (have > 0) std::memmove(buffer_.data(), buffer_.data() + at_, have);
            at_ = 0;
            size_t more = std::max(most - have, kReadAhead);
            if (unread_) more = static_cast<size_t>(std::min<uint64_t>(more, *unread_));
            buffer_.resize(have + more);
            if (unread_) {
                if (!reader_.Read({buffer_.data() + have, more})) return nullptr;
                *unread_ -= more;
                atEnd_ = *unread_ == 0;
            } else {
                const std::optional<size_t> read = reader_.ReadUpTo({buffer_.data() + have, more});
                if (!read) return nullptr;
                atEnd_ = *read < more;
                buffer_.resize(have + *read);
            }
            have = buffer_.size();
        }
        got = std::min(most, have);
        return buffer_.data() + at_;
    }
    void Skip(size_t size) override { at_ += size; }

private:
    static constexpr size_t kReadAhead = size_t{64} << 10;
    FileReader& reader_;
    std::optional<uint64_t> unread_;  // nothing for a stream
    bool atEnd_ = false;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;
};

// A record's content reaches the inflater at most this much at a time: a damaged record may claim
// gigabytes, and none is ever held whole.
constexpr size_t kContentPart = size_t{64} << 10;

// Parses and verifies the database that `source` gives, front to back: of `size` bytes, or for a
// stream of a size found at its end. A file that says its size is measured against it before each
// step; a stream gives the same verdicts where it ends. Nothing is allocated from what the file
// claims: the record list grows as entries are verified. Every piece goes to `sink`, or into the
// contents' payload when there is none.
std::optional<DatabaseContents> Parse(ByteSource& source, std::optional<uint64_t> size, Reporter& reporter,
                                      const PieceSink* sink) {
    Damage damage(reporter);
    const auto fileSize = [&](uint64_t at) { return std::to_string(size ? *size : at); };
    if (size && *size < kHeaderSize) {
        return damage("the file is " + std::to_string(*size) + " bytes, shorter than the 92-byte header");
    }
    if (size && *size > kMaxDatabaseSize) return damage("the file is larger than 4 GiB, beyond what its offsets can address");

    DatabaseContents db;
    size_t headerGot = 0;
    const uint8_t* const header = source.PeekUpTo(kHeaderSize, headerGot);
    if (header == nullptr) return std::nullopt;
    if (headerGot < kHeaderSize) {
        return damage("the file is " + std::to_string(headerGot) + " bytes, shorter than the 92-byte header");
    }
    source.Skip(kHeaderSize);
    if (!ReadTextField(header + kHeaderNameAt, db.name)) {
        return damage("header: the name field (offset " + std::to_string(kHeaderNameAt) + ") does not end in a zero byte");
    }
    if (!ReadTextField(header + kHeaderTypeAt, db.type)) {
        return damage("header: the type field (offset " + std::to_string(kHeaderTypeAt) + ") does not end in a zero byte");
    }
    const uint16_t fixedWord = LoadLE16(header + kHeaderFixedWordAt);
    if (fixedWord != kFixedWord) {
        return damage("header: the word at offset " + std::to_string(kHeaderFixedWordAt) + " is " + Hex(fixedWord) +
                      ", not " + Hex(kFixedWord));
    }
    for (size_t i = kHeaderReservedAt; i < kHeaderRecordCountAt; ++i) {
        if (header[i] != 0) return damage("header: reserved byte at offset " + std::to_string(i) + " is not zero");
    }
    db.recordCount = LoadLE32(header + kHeaderRecordCountAt);
    if (db.recordCount < 2) return damage("header: record count " + std::to_string(db.recordCount) + " is below 2");
    // Every record needs a 16-byte entry and at least a 1-byte prefix.
    const auto countDoesNotFit = [&](uint64_t end) {
        return damage("header: record count " + std::to_string(db.recordCount) + " does not fit in a file of " +
                      fileSize(end) + " bytes");
    };
    if (size && db.recordCount > (*size - kHeaderSize) / (kEntrySize + 1)) return countDoesNotFit(*size);

    try {
        // The directory: each entry's own fields now, its offset once the records before it are read.
        for (uint32_t i = 0; i < db.recordCount; ++i) {
            const uint8_t* entry = source.Take(kEntrySize);
            if (entry == nullptr) {
                if (!source.Ended()) return std::nullopt;
                size_t rest = 0;
                source.PeekUpTo(kEntrySize, rest);
                return countDoesNotFit(kHeaderSize + uint64_t{kEntrySize} * i + rest);
            }
            const std::string where = "directory entry " + std::to_string(i) + " (offset " +
                                      std::to_string(kHeaderSize + kEntrySize * i) + "): ";
            RecordInfo info;
            info.offset = LoadLE32(entry + kEntryOffsetAt);
            info.indexTag = LoadLE32(entry + kEntryIndexTagAt);
            if (info.indexTag != (kIndexTagBit | i)) {
                return damage(where + "index tag " + Hex(info.indexTag) + ", expected " + Hex(kIndexTagBit | i));
            }
            if (LoadLE32(entry + kEntryReservedAt) != 0 || LoadLE16(entry + kEntryFixedOneAt) != 1 ||
                entry[kEntryReservedBytesAt] != 0 || entry[kEntryReservedBytesAt + 1] != 0) {
                return damage(where + "fixed fields are not 0, 1, 0, 0");
            }
            db.records.push_back(info);
        }

        Inflater inflater;
        if (!inflater.ok()) return damage("not enough memory to inflate");
        uint64_t at = kHeaderSize + uint64_t{kEntrySize} * db.recordCount;  // where the next record must start
        for (uint32_t i = 0; i < db.recordCount; ++i) {
            RecordInfo& info = db.records[i];
            const std::string entryAt = "directory entry " + std::to_string(i) + " (offset " +
                                        std::to_string(kHeaderSize + kEntrySize * i) + "): ";
            if (info.offset != at) {
                return damage(entryAt + "record offset " + std::to_string(info.offset) + ", expected " +
                              std::to_string(at) + " (out of order, overlapping or leaving a gap)");
            }
            const auto beyondTheEnd = [&] {
                return damage(entryAt + "record offset " + std::to_string(info.offset) +
                              " lies beyond the end of the file (" + fileSize(at) + " bytes)");
            };
            if (size && info.offset >= *size) return beyondTheEnd();
            const std::string where = "record " + std::to_string(i) + " at offset " + std::to_string(info.offset) + ": ";
            size_t prefixRoom = 0;
            const uint8_t* prefix = source.PeekUpTo(5, prefixRoom);
            if (prefix == nullptr) return std::nullopt;
            if (prefixRoom == 0) return beyondTheEnd();
            uint32_t length = 0;
            info.prefixSize = DecodeLengthPrefix(prefix, prefix + prefixRoom, length);
            if (info.prefixSize == 0) return damage(where + "bad length prefix");
            source.Skip(info.prefixSize);
            info.contentSize = length;
            const auto runsPast = [&] {
                return damage(where + "its " + std::to_string(length) + " bytes run past the end of the file");
            };
            if (size && at + info.prefixSize + length > *size) return runsPast();
            at += info.prefixSize + uint64_t{length};

            if (i == 0) {  // the header record, which says how long the payload is
                const auto notHeaderRecord = [&] {
                    return damage("record 0 at offset " + std::to_string(info.offset) +
                                  ": not the 8-byte \"ZDOC\" header record");
                };
                if (info.prefixSize != 1 || length != kHeaderRecordSize - 1) return notHeaderRecord();
                // The record's fields are counted from its prefix byte, which is behind us.
                const uint8_t* content = source.Take(length);
                if (content == nullptr) return source.Ended() ? runsPast() : std::nullopt;
                if (std::memcmp(content + kHeaderRecordMagicAt - 1, kMagic.data(), kMagic.size()) != 0) {
                    return notHeaderRecord();
                }
                db.payloadLength = LoadLE32(content + kHeaderRecordLengthAt - 1);
                if (db.payloadLength > kMaxPayload) {  // payload lengths are signed 32-bit counts
                    return damage("record 0: payload length " + std::to_string(db.payloadLength) + " exceeds " +
                                  std::to_string(kMaxPayload));
                }
                if (RecordCountFor(db.payloadLength) != db.recordCount) {
                    return damage("record 0: payload length " + std::to_string(db.payloadLength) + " needs " +
                                  std::to_string(RecordCountFor(db.payloadLength)) + " records, the file has " +
                                  std::to_string(db.recordCount));
                }
                // Exactly, so that it never moves: the directory that was read holds one entry for
                // every 2048 bytes of it.
                if (sink == nullptr) db.payload.reserve(db.payloadLength);
                continue;
            }

            const size_t expected = i + 1 < db.recordCount ? kPieceSize : db.payloadLength % kPieceSize;
            if (!inflater.Begin(expected)) return damage("zlib cannot be reset");
            for (uint32_t left = length; left > 0;) {
                const size_t part = std::min<size_t>(left, kContentPart);
                const uint8_t* bytes = source.Take(part);
                if (bytes == nullptr) return source.Ended() ? runsPast() : std::nullopt;
                left -= static_cast<uint32_t>(part);
                // A file that says its size is known to hold the whole record; a stream is read
                // on, so that one cut short says so whatever its bytes.
                if (!inflater.Feed({bytes, part}) && size) break;
            }
            const std::string problem = inflater.Finish();
            const std::span<const uint8_t> piece = inflater.Piece();
            info.pieceSize = static_cast<uint32_t>(piece.size());
            if (!problem.empty()) return damage(where + problem);
            if (info.pieceSize != expected) {
                return damage(where + "the piece inflates to " + std::to_string(info.pieceSize) + " bytes, expected " +
                              std::to_string(expected));
            }
            if (sink != nullptr) {
                if (!(*sink)(db, piece)) return std::nullopt;
            } else {
                db.payload.insert(db.payload.end(), piece.begin(), piece.end());
            }
        }
        // What follows the last record: a stream is counted to its end, up to the largest database.
        uint64_t end = at;
        if (size) {
            end = *size;
        } else {
            for (size_t got = 1; got > 0; source.Skip(got)) {
                if (source.PeekUpTo(kContentPart, got) == nullptr) return std::nullopt;
                end += got;
                if (end > kMaxDatabaseSize) return damage("the file is larger than 4 GiB, beyond what its offsets can address");
            }
        }
        if (at != end) {
            return damage(std::to_string(end - at) + " bytes follow the last record (offset " + std::to_string(at) + ")");
        }
    } catch (const std::bad_alloc&) {
        return damage("not enough memory");
    }
    return db;
}

ReadPolicy DatabasePolicy() {
    ReadPolicy policy;
    policy.openFailed = kUnableToOpenDatabase;
    policy.readFailed = kUnableToReadDatabaseFile;
    policy.tooLarge = kUnableToReadDatabaseFile;
    policy.noMemory = kUnableToReadDatabaseFile;
    // One byte past the largest database, so that the parser is the one to say what is wrong. A
    // stream is never held, and the parser stops one that runs past the largest database.
    policy.maxSize = kMaxDatabaseSize + 1;
    policy.dashIsStandardInput = true;
    return policy;
}

// Read a part at a time, front to back, a file that says its size and a stream (a pipe) alike:
// a stream's header is checked before more than its first part is read.
std::optional<DatabaseContents> ReadAndParse(const std::string& path, Reporter& reporter, const PieceSink* sink) {
    const ReadPolicy policy = DatabasePolicy();
    FileReader reader;
    if (!reader.Open(path, policy, reporter)) return std::nullopt;
    FileSource source(reader, reader.Size());
    return Parse(source, reader.Size(), reporter, sink);
}

}  // namespace

std::optional<DatabaseContents> ParseDatabase(std::span<const uint8_t> file, Reporter& reporter) {
    MemorySource source(file);
    return Parse(source, file.size(), reporter, nullptr);
}

std::optional<DatabaseContents> ReadDatabase(const std::string& path, Reporter& reporter) {
    return ReadAndParse(path, reporter, nullptr);
}

std::optional<DatabaseContents> ReadDatabasePieces(const std::string& path, Reporter& reporter, const PieceSink& sink) {
    return ReadAndParse(path, reporter, &sink);
}

}  // namespace korvane
