#include "hdb/database.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "base/byte_order.h"
#include "base/file_io.h"
#include "base/messages.h"
#include "base/text.h"
#include "hdb/piece_compressor.h"

namespace korvane {
namespace {

// Pieces compressed by one worker in one go; each block's records end up back to back in one
// buffer, and the blocks are written in order.
constexpr size_t kPiecesPerBlock = 128;
// A zlib stream of 2048 bytes never exceeds this (zlib's bound is 2061); the writer keeps
// 4096 bytes of room as the format has always allowed.
constexpr size_t kCompressRoom = 4096;

void PutTextField(uint8_t* field, std::string_view text) {
    // A text ends at its first zero byte, as the C string it stands for would.
    text = text.substr(0, text.find('\0'));
    std::memcpy(field, text.data(), CutLength(text, kTextFieldSize - 1));
}

struct EncodedRecords {
    std::vector<std::vector<uint8_t>> blocks;  // data records, prefix and content, back to back
    std::vector<uint32_t> sizes;               // size of each data record, index 0 = record 1
};

size_t PieceCount(size_t payloadLength) { return payloadLength / kPieceSize + 1; }

std::span<const uint8_t> Piece(std::span<const uint8_t> payload, size_t piece) {
    const size_t start = piece * kPieceSize;
    return payload.subspan(start, std::min(kPieceSize, payload.size() - start));
}

// Compresses the pieces of one block into `block`; false when zlib or memory fails.
bool CompressBlock(PieceCompressor& compressor, std::span<const uint8_t> payload, size_t block,
                   std::vector<uint8_t>& out, std::span<uint32_t> sizes) {
    const size_t first = block * kPiecesPerBlock;
    const size_t last = std::min(first + kPiecesPerBlock, PieceCount(payload.size()));
    out.reserve((last - first) * (kPieceSize / 2));
    uint8_t room[kCompressRoom];
    for (size_t piece = first; piece < last; ++piece) {
        const long n = compressor.Compress(Piece(payload, piece), room);
        if (n < 0) return false;
        const LengthPrefix prefix = EncodeLengthPrefix(static_cast<uint32_t>(n));
        out.insert(out.end(), prefix.bytes.begin(), prefix.bytes.begin() + prefix.size);
        out.insert(out.end(), room, room + n);
        sizes[piece] = static_cast<uint32_t>(prefix.size + n);
    }
    return true;
}

bool EncodeRecords(std::span<const uint8_t> payload, unsigned threads, EncodedRecords& records) {
    const size_t pieces = PieceCount(payload.size());
    const size_t blocks = (pieces + kPiecesPerBlock - 1) / kPiecesPerBlock;
    records.blocks.resize(blocks);
    records.sizes.assign(pieces, 0);

    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(threads, blocks);

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]() noexcept {
        try {
            PieceCompressor compressor;
            if (!compressor.ok()) {
                failed = true;
                return;
            }
            for (size_t b = next++; b < blocks && !failed; b = next++) {
                if (!CompressBlock(compressor, payload, b, records.blocks[b], records.sizes)) failed = true;
            }
        } catch (...) {
            failed = true;
        }
    };

    std::vector<std::thread> pool;
    for (size_t i = 1; i < workers; ++i) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break;  // fewer threads than asked for: the others share the work
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    return !failed;
}

// Header, directory and header record: everything in front of the first data record.
std::vector<uint8_t> FrontMatter(std::string_view name, std::string_view type, size_t payloadLength,
                                 const EncodedRecords& records) {
    const uint32_t count = RecordCountFor(payloadLength);
    std::vector<uint8_t> front(kHeaderSize + kEntrySize * count + kHeaderRecordSize);

    DatabaseHeader header{std::string(name), std::string(type), count};
    const auto headerImage = header.Image();
    std::copy(headerImage.begin(), headerImage.end(), front.begin());

    uint32_t offset = static_cast<uint32_t>(kHeaderSize + kEntrySize * count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto entry = RecordEntry{offset, i}.Image();
        std::copy(entry.begin(), entry.end(), front.begin() + static_cast<ptrdiff_t>(kHeaderSize + kEntrySize * i));
        offset += i == 0 ? static_cast<uint32_t>(kHeaderRecordSize) : records.sizes[i - 1];
    }

    uint8_t* record0 = front.data() + kHeaderSize + kEntrySize * count;
    record0[0] = EncodeLengthPrefix(kHeaderRecordSize - 1).bytes[0];
    std::memcpy(record0 + kHeaderRecordMagicAt, kMagic.data(), kMagic.size());
    StoreLE32(record0 + kHeaderRecordLengthAt, static_cast<uint32_t>(payloadLength));
    return front;
}

}  // namespace

LengthPrefix EncodeLengthPrefix(uint32_t length) {
    LengthPrefix prefix;
    uint32_t v = length;
    do {
        prefix.bytes[prefix.size++] = static_cast<uint8_t>((v % 128) * 2);
        v /= 128;
    } while (v != 0);
    prefix.bytes[prefix.size - 1] |= 1;
    return prefix;
}

std::array<uint8_t, kHeaderSize> DatabaseHeader::Image() const {
    std::array<uint8_t, kHeaderSize> image{};
    PutTextField(image.data() + kHeaderNameAt, name);
    PutTextField(image.data() + kHeaderTypeAt, type);
    StoreLE16(image.data() + kHeaderFixedWordAt, kFixedWord);
    StoreLE32(image.data() + kHeaderRecordCountAt, recordCount);
    return image;
}

std::array<uint8_t, kEntrySize> RecordEntry::Image() const {
    std::array<uint8_t, kEntrySize> image{};
    StoreLE32(image.data() + kEntryOffsetAt, offset);
    StoreLE32(image.data() + kEntryIndexTagAt, kIndexTagBit | index);
    StoreLE16(image.data() + kEntryFixedOneAt, 1);
    return image;
}

uint32_t RecordCountFor(uint64_t payloadLength) { return static_cast<uint32_t>(payloadLength / kPieceSize + 2); }

std::optional<std::vector<uint8_t>> BuildDatabase(std::string_view name, std::string_view type,
                                                  std::span<const uint8_t> payload, Reporter& reporter,
                                                  unsigned threads) {
    if (payload.size() > kMaxPayload) {
        reporter.Report(kUnableToStoreLargePayload);
        return std::nullopt;
    }
    try {
        EncodedRecords records;
        if (!EncodeRecords(payload, threads, records)) {
            reporter.Report(kUnableToCompress);
            return std::nullopt;
        }
        std::vector<uint8_t> file = FrontMatter(name, type, payload.size(), records);
        size_t total = file.size();
        for (const auto& block : records.blocks) total += block.size();
        file.reserve(total);
        for (const auto& block : records.blocks) file.insert(file.end(), block.begin(), block.end());
        return file;
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToCompress);
        return std::nullopt;
    }
}

bool WriteDatabase(std::string_view name, std::string_view type, std::span<const uint8_t> payload,
                   const std::string& outputPath, Reporter& reporter, unsigned threads, const OutputOptions& output) {
    if (payload.size() > kMaxPayload) {
        reporter.Report(kUnableToStoreLargePayload);
        return false;
    }
    EncodedRecords records;
    std::vector<uint8_t> front;
    try {
        if (!EncodeRecords(payload, threads, records)) {
            reporter.Report(kUnableToCompress);
            return false;
        }
        front = FrontMatter(name, type, payload.size(), records);
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToCompress);
        return false;
    }

    // The file layer writes through a temporary file and puts it in place only once complete: a
    // failed write never leaves a truncated database or harms an old one.
    OutputOptions sequential = output;
    sequential.sequential = true;
    OutputFile file;
    if (!file.Open(outputPath, {kUnableToCreateOutput, kUnableToWriteOutput}, reporter, sequential) ||
        !file.Write(front)) {
        return false;
    }
    for (const auto& block : records.blocks) {
        if (!file.Write(block)) return false;
    }
    return file.Commit();
}

}  // namespace korvane
