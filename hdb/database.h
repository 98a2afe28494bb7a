// The ".hdb" database file: a 92-byte header, a directory of 16-byte record entries, a 9-byte
// "ZDOC" header record carrying the payload's length, then one record per 2048-byte piece of the
// payload, each a complete zlib stream. Records are cut at 2048 bytes so that the handheld can
// inflate one at a time. Fixed-width integers are little-endian. docs/FORMAT.md shows the layout;
// the offsets below are the ones it names, and both the writer and the reader use them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/reporter.h"

namespace korvane {

inline constexpr size_t kHeaderSize = 92;
inline constexpr size_t kEntrySize = 16;
inline constexpr size_t kPieceSize = 2048;
// Pieces the writer compresses in one go: the part of a payload a worker takes at a time, whose
// records are made in one buffer. A database made in parts is cut at these too.
inline constexpr size_t kPiecesPerBlock = 128;
inline constexpr size_t kTextFieldSize = 32;
inline constexpr uint16_t kFixedWord = 0x8939;
inline constexpr uint32_t kIndexTagBit = 0x80000000u;
inline constexpr size_t kHeaderRecordSize = 9;
inline constexpr std::string_view kMagic = "ZDOC";
// The database file's extension: the name the dialog, the command line and the page give a new
// database, and the one they know a database by.
inline constexpr std::string_view kDatabaseExtension = ".hdb";

// The header's fields, from the start of the file.
inline constexpr size_t kHeaderNameAt = 0;         // text field
inline constexpr size_t kHeaderTypeAt = 32;        // text field
inline constexpr size_t kHeaderFixedWordAt = 64;   // u16 kFixedWord
inline constexpr size_t kHeaderReservedAt = 66;    // 22 zero bytes, up to the record count
inline constexpr size_t kHeaderRecordCountAt = 88; // u32
// A directory entry's fields, from the start of the entry; entry i is at kHeaderSize + kEntrySize * i.
inline constexpr size_t kEntryOffsetAt = 0;         // u32: file offset of the record's length prefix
inline constexpr size_t kEntryIndexTagAt = 4;       // u32: kIndexTagBit | index
inline constexpr size_t kEntryReservedAt = 8;       // u32 0
inline constexpr size_t kEntryFixedOneAt = 12;      // u16 1
inline constexpr size_t kEntryReservedBytesAt = 14; // two zero bytes
// The header record's fields, from the record's first byte (its one-byte length prefix).
inline constexpr size_t kHeaderRecordMagicAt = 1;   // kMagic
inline constexpr size_t kHeaderRecordLengthAt = 5;  // u32: the payload's length
// The largest payload the 32-bit length of the header record and our signed sizes can carry.
inline constexpr uint64_t kMaxPayload = 0x7FFFFFFFu;
// The largest database file: record offsets are 32-bit.
inline constexpr uint64_t kMaxDatabaseSize = 0xFFFFFFFFu;

// The record length prefix: 7-bit groups, least significant first, each stored times two; bit 0
// marks the last byte. 1 to 5 bytes.
struct LengthPrefix {
    std::array<uint8_t, 5> bytes{};
    uint8_t size = 0;
    std::span<const uint8_t> view() const { return {bytes.data(), size}; }
};
LengthPrefix EncodeLengthPrefix(uint32_t length);

// Header image: name and type as 32-byte text fields: at most 31 bytes of text, then zeros. A text
// ends at its first zero byte; a longer one is cut at 31 bytes, or when it is valid UTF-8 at the
// last whole character that fits.
// What a text field keeps of `text` (the header's name or type): the bytes up to a zero byte, cut
// at 31 bytes, at the last whole UTF-8 character that fits when the text is UTF-8.
std::string_view FieldText(std::string_view text);

struct DatabaseHeader {
    std::string name;
    std::string type;
    uint32_t recordCount = 0;
    std::array<uint8_t, kHeaderSize> Image() const;
};

// One directory entry image.
struct RecordEntry {
    uint32_t offset = 0;
    uint32_t index = 0;
    std::array<uint8_t, kEntrySize> Image() const;
};

// Number of records for a payload: the header record plus one per started 2048-byte piece plus
// the final piece of 0..2047 bytes.
uint32_t RecordCountFor(uint64_t payloadLength);

// How a long write tells how far it is and learns that it should stop. Both are used on the
// thread that called the writer, after every block of 128 pieces (and once before the first):
// `progress` gets the pieces compressed so far and the number of pieces; once `cancel` is set
// the workers stop at their next block, nothing is written, an old output file stays as it was,
// and the writer returns false without a report.
struct WriteControl {
    std::function<void(uint64_t piecesDone, uint64_t pieces)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

// Builds the complete file image in memory. `threads` compression workers (0: one per hardware
// thread); the bytes never depend on it. Reports "Unable to compress the data" and returns
// nothing when zlib or memory fails.
std::optional<std::vector<uint8_t>> BuildDatabase(std::string_view name, std::string_view type,
                                                  std::span<const uint8_t> payload, Reporter& reporter,
                                                  unsigned threads = 1, const WriteControl& control = {});

// Builds the database and writes it in place of outputPath as OutputFile does (base/file_io.h): a
// failed write leaves any earlier file untouched. `output.protectedPath` names a file the database
// must never be written over (its source).
bool WriteDatabase(std::string_view name, std::string_view type, std::span<const uint8_t> payload,
                   const std::string& outputPath, Reporter& reporter, unsigned threads = 1,
                   const OutputOptions& output = {}, const WriteControl& control = {});

// Gives the payload's next into.size() bytes, in order; false after it has told the reporter why.
using PayloadReader = std::function<bool(std::span<uint8_t> into)>;

// Writes the same file as WriteDatabase for a payload of `payloadLength` bytes that is read a
// block at a time and never held whole: the records go to the file as they are made, behind room
// kept for the header and directory, which are written last. Memory stays a few blocks per worker
// whatever the length.
bool WriteDatabaseStreamed(std::string_view name, std::string_view type, uint64_t payloadLength,
                           const PayloadReader& read, const std::string& outputPath, Reporter& reporter,
                           unsigned threads = 1, const OutputOptions& output = {}, const WriteControl& control = {});

// A database made in parts, by workers that share no memory (the page's, each a module of one
// thread): each compresses a stretch of the payload into its data records (EncodePieces), and one
// of them writes what goes in front of the first record once every record's size is known
// (FrontMatterFor). The front matter followed by every stretch's records in the payload's order
// is the very file WriteDatabase writes.
struct EncodedPieces {
    std::vector<uint8_t> records;  // prefix and content of each data record, back to back
    std::vector<uint32_t> sizes;   // of each record
};

// The data records of `bytes`, a stretch of a payload that starts where a piece starts, cut into
// pieces as the writer cuts them: whole pieces, and when `last` (the stretch ends the payload) the
// payload's final piece of 0 to 2047 bytes as well, an empty one when the payload ends on a
// piece's end. A stretch that is not `last` holds whole pieces only. Reports "Unable to compress
// the data" and returns nothing when zlib or memory fails.
std::optional<EncodedPieces> EncodePieces(std::span<const uint8_t> bytes, bool last, Reporter& reporter);

// The pieces of a payload of `payloadLength` bytes, each a data record: the final one holds the
// last 0 to 2047 bytes.
uint64_t PieceCount(uint64_t payloadLength);

// The header, the directory and the header record of a payload of `payloadLength` bytes whose data
// records have the sizes `sizes` (PieceCount of them, in order). Reports "Unable to store more
// than 2147483647 bytes in one database" for a payload too long, and "Unable to compress the data"
// when the sizes are not the payload's.
std::optional<std::vector<uint8_t>> FrontMatterFor(std::string_view name, std::string_view type, uint64_t payloadLength,
                                                   std::span<const uint32_t> sizes, Reporter& reporter);

// A parsed and verified database.
struct RecordInfo {
    uint32_t offset = 0;       // of the record's first byte (its prefix)
    uint32_t indexTag = 0;
    uint32_t prefixSize = 0;   // bytes of the length prefix
    uint32_t contentSize = 0;  // bytes after the prefix
    uint32_t pieceSize = 0;    // inflated bytes (data records)
};
struct DatabaseContents {
    std::string name;
    std::string type;
    uint32_t recordCount = 0;
    uint32_t payloadLength = 0;
    std::vector<RecordInfo> records;
    std::vector<uint8_t> payload;
};

// Parses and verifies every byte of a database image. On damage reports "Unable to read database"
// once, with what is wrong and where as the detail ("record 3 at offset 180: ..."), and returns
// nothing.
std::optional<DatabaseContents> ParseDatabase(std::span<const uint8_t> file, Reporter& reporter);
// The same for the file at `path` ("-": the standard input). The file is read a part at a time, a
// pipe as a file that says its size, so that only the payload is held, never the file beside it;
// a pipe's header is checked before more than its first part is read.
std::optional<DatabaseContents> ReadDatabase(const std::string& path, Reporter& reporter);

// Gets each piece of the payload in order, once it is inflated and checked, with what is known of
// the database so far (its name, type, payload length and records). False stops the reading: the
// sink has told the reporter why.
using PieceSink = std::function<bool(const DatabaseContents& db, std::span<const uint8_t> piece)>;

// Reads and verifies the database at `path` as ReadDatabase does, but hands the payload to `sink` a
// piece at a time and keeps none of it (the payload of the result stays empty): a file or a pipe is
// read in constant memory whatever its payload's length (the record list grows with the directory
// that is read). A piece reaches the sink before the rest of the file is checked, so damage further
// on is reported after earlier pieces were given.
std::optional<DatabaseContents> ReadDatabasePieces(const std::string& path, Reporter& reporter, const PieceSink& sink);

}  // namespace korvane
