// The verifying reader: every byte of a database is checked against the layout the writer
// produces, and every piece is inflated. A damaged file gives one message that says what is wrong
// and where; nothing is ever read outside the file's bytes.
#include <algorithm>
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

class Inflater {
public:
    Inflater() { ready_ = inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ready_; }

    // Inflates one complete stream that must fill exactly `content`; appends at most `limit`
    // bytes to `out`. Returns an empty string on success, else what went wrong.
    std::string Inflate(std::span<const uint8_t> content, size_t limit, std::vector<uint8_t>& out) {
        if (inflateReset(&stream_) != Z_OK) return "zlib cannot be reset";
        const size_t start = out.size();
        out.resize(start + limit + 1);  // one byte more than allowed, to see an overlong piece
        stream_.next_in = const_cast<Bytef*>(content.data());
        stream_.avail_in = static_cast<uInt>(content.size());
        stream_.next_out = out.data() + start;
        stream_.avail_out = static_cast<uInt>(limit + 1);
        const int rc = inflate(&stream_, Z_FINISH);
        const size_t produced = limit + 1 - stream_.avail_out;
        out.resize(start + std::min(produced, limit));
        if (rc == Z_STREAM_END) {
            if (produced > limit) return "the piece inflates to more than " + std::to_string(limit) + " bytes";
            if (stream_.avail_in != 0) return std::to_string(stream_.avail_in) + " bytes follow the end of the zlib stream";
            return {};
        }
        if (produced > limit) return "the piece inflates to more than " + std::to_string(limit) + " bytes";
        if (rc == Z_DATA_ERROR) return std::string("invalid zlib stream (") + (stream_.msg ? stream_.msg : "data error") + ")";
        if (rc == Z_MEM_ERROR) return "not enough memory to inflate";
        return "the zlib stream is cut short";
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::optional<DatabaseContents> ParseDatabase(std::span<const uint8_t> file, Reporter& reporter) {
    Damage damage(reporter);
    const size_t size = file.size();
    if (size < kHeaderSize) {
        return damage("the file is " + std::to_string(size) + " bytes, shorter than the 92-byte header");
    }
    if (size > 0xFFFFFFFFu) return damage("the file is larger than 4 GiB, beyond what its offsets can address");
    const uint8_t* const base = file.data();
    const uint8_t* const end = base + size;

    DatabaseContents db;
    if (!ReadTextField(base + kHeaderNameAt, db.name)) {
        return damage("header: the name field (offset " + std::to_string(kHeaderNameAt) + ") does not end in a zero byte");
    }
    if (!ReadTextField(base + kHeaderTypeAt, db.type)) {
        return damage("header: the type field (offset " + std::to_string(kHeaderTypeAt) + ") does not end in a zero byte");
    }
    const uint16_t fixedWord = LoadLE16(base + kHeaderFixedWordAt);
    if (fixedWord != kFixedWord) {
        return damage("header: the word at offset " + std::to_string(kHeaderFixedWordAt) + " is " + Hex(fixedWord) +
                      ", not " + Hex(kFixedWord));
    }
    for (size_t i = kHeaderReservedAt; i < kHeaderRecordCountAt; ++i) {
        if (base[i] != 0) return damage("header: reserved byte at offset " + std::to_string(i) + " is not zero");
    }
    db.recordCount = LoadLE32(base + kHeaderRecordCountAt);
    if (db.recordCount < 2) return damage("header: record count " + std::to_string(db.recordCount) + " is below 2");
    // Every record needs a 16-byte entry and at least a 1-byte prefix.
    if (db.recordCount > (size - kHeaderSize) / (kEntrySize + 1)) {
        return damage("header: record count " + std::to_string(db.recordCount) + " does not fit in a file of " +
                      std::to_string(size) + " bytes");
    }

    try {
        db.records.resize(db.recordCount);
        const uint64_t firstOffset = kHeaderSize + uint64_t{kEntrySize} * db.recordCount;
        for (uint32_t i = 0; i < db.recordCount; ++i) {
            const uint8_t* entry = base + kHeaderSize + kEntrySize * i;
            const std::string where = "directory entry " + std::to_string(i) + " (offset " +
                                      std::to_string(kHeaderSize + kEntrySize * i) + "): ";
            RecordInfo& info = db.records[i];
            info.offset = LoadLE32(entry + kEntryOffsetAt);
            info.indexTag = LoadLE32(entry + kEntryIndexTagAt);
            if (info.indexTag != (kIndexTagBit | i)) {
                return damage(where + "index tag " + Hex(info.indexTag) + ", expected " + Hex(kIndexTagBit | i));
            }
            if (LoadLE32(entry + kEntryReservedAt) != 0 || LoadLE16(entry + kEntryFixedOneAt) != 1 ||
                entry[kEntryReservedBytesAt] != 0 || entry[kEntryReservedBytesAt + 1] != 0) {
                return damage(where + "fixed fields are not 0, 1, 0, 0");
            }
            const uint64_t expected = i == 0 ? firstOffset
                                             : uint64_t{db.records[i - 1].offset} + db.records[i - 1].prefixSize +
                                                   db.records[i - 1].contentSize;
            if (info.offset != expected) {
                return damage(where + "record offset " + std::to_string(info.offset) + ", expected " +
                              std::to_string(expected) + " (out of order, overlapping or leaving a gap)");
            }
            if (info.offset >= size) {
                return damage(where + "record offset " + std::to_string(info.offset) + " lies beyond the end of the file (" +
                              std::to_string(size) + " bytes)");
            }
            uint32_t length = 0;
            info.prefixSize = DecodeLengthPrefix(base + info.offset, end, length);
            if (info.prefixSize == 0) {
                return damage("record " + std::to_string(i) + " at offset " + std::to_string(info.offset) +
                              ": bad length prefix");
            }
            info.contentSize = length;
            if (uint64_t{info.offset} + info.prefixSize + length > size) {
                return damage("record " + std::to_string(i) + " at offset " + std::to_string(info.offset) + ": its " +
                              std::to_string(length) + " bytes run past the end of the file");
            }
        }
        const RecordInfo& last = db.records.back();
        const uint64_t fileEnd = uint64_t{last.offset} + last.prefixSize + last.contentSize;
        if (fileEnd != size) {
            return damage(std::to_string(size - fileEnd) + " bytes follow the last record (offset " +
                          std::to_string(fileEnd) + ")");
        }

        const RecordInfo& head = db.records[0];
        const uint8_t* record0 = base + head.offset;
        if (head.prefixSize != 1 || head.contentSize != kHeaderRecordSize - 1 ||
            std::memcmp(record0 + kHeaderRecordMagicAt, kMagic.data(), kMagic.size()) != 0) {
            return damage("record 0 at offset " + std::to_string(head.offset) + ": not the 8-byte \"ZDOC\" header record");
        }
        db.payloadLength = LoadLE32(record0 + kHeaderRecordLengthAt);
        if (db.payloadLength > kMaxPayload) {  // payload lengths are signed 32-bit counts
            return damage("record 0: payload length " + std::to_string(db.payloadLength) + " exceeds " +
                          std::to_string(kMaxPayload));
        }
        if (RecordCountFor(db.payloadLength) != db.recordCount) {
            return damage("record 0: payload length " + std::to_string(db.payloadLength) + " needs " +
                          std::to_string(RecordCountFor(db.payloadLength)) + " records, the file has " +
                          std::to_string(db.recordCount));
        }

        Inflater inflater;
        if (!inflater.ok()) return damage("not enough memory to inflate");
        db.payload.reserve(db.payloadLength);
        for (uint32_t i = 1; i < db.recordCount; ++i) {
            RecordInfo& info = db.records[i];
            const size_t expected = i + 1 < db.recordCount ? kPieceSize : db.payloadLength % kPieceSize;
            const size_t before = db.payload.size();
            const std::string problem =
                inflater.Inflate(file.subspan(info.offset + info.prefixSize, info.contentSize), expected, db.payload);
            info.pieceSize = static_cast<uint32_t>(db.payload.size() - before);
            const std::string where = "record " + std::to_string(i) + " at offset " + std::to_string(info.offset) + ": ";
            if (!problem.empty()) return damage(where + problem);
            if (info.pieceSize != expected) {
                return damage(where + "the piece inflates to " + std::to_string(info.pieceSize) + " bytes, expected " +
                              std::to_string(expected));
            }
        }
    } catch (const std::bad_alloc&) {
        return damage("not enough memory");
    }
    return db;
}

std::optional<DatabaseContents> ReadDatabase(const std::string& path, Reporter& reporter) {
    ReadPolicy policy;
    policy.openFailed = kUnableToOpenDatabase;
    policy.readFailed = kUnableToReadDatabaseFile;
    policy.tooLarge = kUnableToReadDatabaseFile;
    policy.noMemory = kUnableToReadDatabaseFile;
    // Record offsets are 32-bit: no database is larger.
    policy.maxSize = policy.maxStreamSize = uint64_t{1} << 32;
    policy.dashIsStandardInput = true;
    const std::optional<ByteBuffer> bytes = ReadWholeFile(path, policy, reporter);
    if (!bytes) return std::nullopt;
    return ParseDatabase(bytes->span(), reporter);
}

}  // namespace korvane
