#include "hdb/database.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "base/byte_order.h"
#include "base/file_io.h"
#include "base/messages.h"
#include "base/text.h"
#include "hdb/piece_compressor.h"

namespace korvane {
namespace {

// Each block's records end up back to back in one buffer, and the blocks are taken in order.
constexpr size_t kBlockBytes = kPiecesPerBlock * kPieceSize;
// Blocks on their way per worker: one being compressed while another waits, read, or waits to be
// written. Bounds the memory of a streamed write at about 1 MiB per worker.
constexpr size_t kBlocksPerWorker = 2;
// A zlib stream of 2048 bytes never exceeds this (zlib's bound is 2061); the writer keeps
// 4096 bytes of room as the format has always allowed.
constexpr size_t kCompressRoom = 4096;
// Directory entries handed on at a time while the front of the file is written.
constexpr size_t kEntriesPerPart = 4096;

void PutTextField(uint8_t* field, std::string_view text) {
    const std::string_view kept = FieldText(text);
    std::memcpy(field, kept.data(), kept.size());
}

}  // namespace

std::string_view FieldText(std::string_view text) {
    // A text ends at its first zero byte, as the C string it stands for would.
    text = text.substr(0, text.find('\0'));
    return text.substr(0, CutLength(text, kTextFieldSize - 1));
}

uint64_t PieceCount(uint64_t payloadLength) { return payloadLength / kPieceSize + 1; }

namespace {

uint64_t BlockCount(uint64_t payloadLength) { return (PieceCount(payloadLength) + kPiecesPerBlock - 1) / kPiecesPerBlock; }

// One block of pieces on its way: its payload bytes in, its records out.
struct Block {
    std::vector<uint8_t> scratch;    // the block's bytes when they are read rather than in memory
    std::span<const uint8_t> bytes;  // the block's bytes
    size_t pieces = 0;
    std::vector<uint8_t> records;    // the data records, prefix and content, back to back
    std::array<uint32_t, kPiecesPerBlock> sizes{};  // of each record
    bool done = false;               // records made (or failed)
    bool failed = false;             // zlib or memory failed
};

// Compresses the pieces of one block into its records; false when zlib or memory fails.
bool CompressBlock(PieceCompressor& compressor, Block& block) noexcept {
    try {
        block.records.clear();
        block.records.reserve(block.pieces * (kPieceSize / 2));
        uint8_t room[kCompressRoom];
        for (size_t i = 0; i < block.pieces; ++i) {
            const size_t start = i * kPieceSize;
            const long n = compressor.Compress(block.bytes.subspan(start, std::min(kPieceSize, block.bytes.size() - start)), room);
            if (n < 0) return false;
            const LengthPrefix prefix = EncodeLengthPrefix(static_cast<uint32_t>(n));
            block.records.insert(block.records.end(), prefix.bytes.begin(), prefix.bytes.begin() + prefix.size);
            block.records.insert(block.records.end(), room, room + n);
            block.sizes[i] = static_cast<uint32_t>(prefix.size + n);
        }
        return true;
    } catch (...) {
        return false;
    }
}

enum class Outcome { kDone, kFailed, kCompressFailed, kCancelled };

bool IsCancelled(const WriteControl& control) {
    return control.cancel != nullptr && control.cancel->load(std::memory_order_relaxed);
}

// Sets `block.bytes` to the payload's bytes of block `index` (`length` of them); false after a report.
using FetchBlock = std::function<bool(uint64_t index, size_t length, Block& block)>;
// Takes the records of block `index`; false after a report.
using TakeBlock = std::function<bool(uint64_t index, Block& block)>;

// Compresses the payload's pieces a block at a time on `threads` workers (0: one per hardware
// thread). Blocks are fetched and taken in order on the calling thread, which also tells the
// progress and watches the cancel flag; at most kBlocksPerWorker blocks per worker are on their
// way at once. The records never depend on the number of workers. `failed` means fetch or take
// failed and has reported; `compressFailed` has not reported.
Outcome CompressBlocks(uint64_t payloadLength, unsigned threads, const FetchBlock& fetch, const TakeBlock& take,
                       const WriteControl& control) {
    const uint64_t pieces = PieceCount(payloadLength);
    const uint64_t blocks = BlockCount(payloadLength);
    auto prepare = [&](uint64_t index, Block& block) {
        const uint64_t start = index * kBlockBytes;
        block.pieces = static_cast<size_t>(std::min<uint64_t>(kPiecesPerBlock, pieces - index * kPiecesPerBlock));
        block.done = block.failed = false;
        return fetch(index, static_cast<size_t>(std::min<uint64_t>(kBlockBytes, payloadLength - start)), block);
    };
    auto tell = [&](uint64_t blocksTaken) {
        if (control.progress) control.progress(std::min<uint64_t>(pieces, blocksTaken * kPiecesPerBlock), pieces);
    };

    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = static_cast<size_t>(std::min<uint64_t>(threads, blocks));
    // Each worker's deflate state is set up here, so that a failure shows before any work starts.
    std::vector<std::unique_ptr<PieceCompressor>> compressors;
    for (size_t i = 0; i < workers; ++i) {
        compressors.push_back(std::make_unique<PieceCompressor>());
        if (!compressors.back()->ok()) return Outcome::kCompressFailed;
    }

    tell(0);
    // No thread of its own: fetch, compress and take one block after another. For one worker, and
    // where no thread can be started at all (a WebAssembly module built without threads).
    auto alone = [&] {
        Block block;
        for (uint64_t index = 0; index < blocks; ++index) {
            if (IsCancelled(control)) return Outcome::kCancelled;
            if (!prepare(index, block)) return Outcome::kFailed;
            if (!CompressBlock(*compressors[0], block)) return Outcome::kCompressFailed;
            if (!take(index, block)) return Outcome::kFailed;
            tell(index + 1);
        }
        return IsCancelled(control) ? Outcome::kCancelled : Outcome::kDone;
    };
    if (workers <= 1) return alone();

    // A ring of blocks: block i lives in slot i % slots. The calling thread fills slots in order
    // and counts them in `fetched`; workers claim them in order; the calling thread waits for
    // each in order to be done, takes it, and so frees its slot for the block `slots` further on.
    const size_t slots = workers * kBlocksPerWorker;
    std::vector<Block> ring(slots);
    std::mutex mutex;
    std::condition_variable fetchedMore, blockDone;
    uint64_t fetched = 0, claimed = 0;
    bool stop = false;

    auto work = [&](PieceCompressor& compressor) noexcept {
        for (;;) {
            Block* block;
            {
                std::unique_lock lock(mutex);
                fetchedMore.wait(lock, [&] { return stop || claimed < fetched; });
                if (stop) return;
                block = &ring[claimed++ % slots];
            }
            const bool ok = CompressBlock(compressor, *block);
            {
                std::lock_guard lock(mutex);
                block->done = true;
                block->failed = !ok;
            }
            blockDone.notify_all();
        }
    };

    std::vector<std::thread> pool;
    struct StopAndJoin {
        std::vector<std::thread>& pool;
        std::mutex& mutex;
        std::condition_variable& fetchedMore;
        bool& stop;
        ~StopAndJoin() {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            fetchedMore.notify_all();
            for (std::thread& t : pool) t.join();
        }
    } stopAndJoin{pool, mutex, fetchedMore, stop};
    for (size_t i = 0; i < workers; ++i) {
        try {
            pool.emplace_back(work, std::ref(*compressors[i]));
        } catch (...) {
            break;  // fewer threads than asked for: the others share the work
        }
    }
    if (pool.empty()) return alone();

    for (uint64_t next = 0; next < blocks;) {
        while (fetched < blocks && fetched < next + slots) {
            if (IsCancelled(control)) return Outcome::kCancelled;
            // The slot is free: its last block was taken, and no worker claims this one before
            // `fetched` counts it.
            if (!prepare(fetched, ring[fetched % slots])) return Outcome::kFailed;
            {
                std::lock_guard lock(mutex);
                ++fetched;
            }
            fetchedMore.notify_one();
        }
        Block& block = ring[next % slots];
        {
            std::unique_lock lock(mutex);
            blockDone.wait(lock, [&] { return block.done; });
        }
        if (block.failed) return Outcome::kCompressFailed;
        if (!take(next, block)) return Outcome::kFailed;
        tell(++next);
        if (IsCancelled(control)) return Outcome::kCancelled;
    }
    return Outcome::kDone;
}

// Fetches the blocks of a payload held in memory, where they are.
FetchBlock FromMemory(std::span<const uint8_t> payload) {
    return [payload](uint64_t index, size_t length, Block& block) {
        block.bytes = payload.subspan(static_cast<size_t>(index * kBlockBytes), length);
        return true;
    };
}

// The records of a payload held in memory.
struct EncodedRecords {
    std::vector<std::vector<uint8_t>> blocks;  // data records, prefix and content, back to back
    std::vector<uint32_t> sizes;               // size of each data record, index 0 = record 1
};

Outcome EncodeRecords(std::span<const uint8_t> payload, unsigned threads, const WriteControl& control,
                      EncodedRecords& records) {
    records.blocks.resize(static_cast<size_t>(BlockCount(payload.size())));
    records.sizes.assign(static_cast<size_t>(PieceCount(payload.size())), 0);
    return CompressBlocks(payload.size(), threads, FromMemory(payload),
                          [&](uint64_t index, Block& block) {
                              std::copy_n(block.sizes.begin(), block.pieces,
                                          records.sizes.begin() + static_cast<ptrdiff_t>(index * kPiecesPerBlock));
                              records.blocks[static_cast<size_t>(index)] = std::move(block.records);
                              block.records = {};
                              return true;
                          },
                          control);
}

// Header, directory and header record: everything in front of the first data record, handed to
// `put` a part at a time with the offset of each part. `sizes` are the data records' sizes.
bool PutFrontMatter(std::string_view name, std::string_view type, uint64_t payloadLength,
                    std::span<const uint32_t> sizes,
                    const std::function<bool(uint64_t at, std::span<const uint8_t> bytes)>& put) {
    const uint32_t count = RecordCountFor(payloadLength);
    const auto headerImage = DatabaseHeader{std::string(name), std::string(type), count}.Image();
    if (!put(0, headerImage)) return false;

    std::vector<uint8_t> part;
    part.reserve(kEntrySize * std::min<size_t>(count, kEntriesPerPart));
    uint64_t at = kHeaderSize;
    uint32_t offset = static_cast<uint32_t>(kHeaderSize + kEntrySize * count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto entry = RecordEntry{offset, i}.Image();
        part.insert(part.end(), entry.begin(), entry.end());
        offset += i == 0 ? static_cast<uint32_t>(kHeaderRecordSize) : sizes[i - 1];
        if (part.size() == kEntrySize * kEntriesPerPart || i + 1 == count) {
            if (!put(at, part)) return false;
            at += part.size();
            part.clear();
        }
    }

    std::array<uint8_t, kHeaderRecordSize> record0{};
    record0[0] = EncodeLengthPrefix(kHeaderRecordSize - 1).bytes[0];
    std::memcpy(record0.data() + kHeaderRecordMagicAt, kMagic.data(), kMagic.size());
    StoreLE32(record0.data() + kHeaderRecordLengthAt, static_cast<uint32_t>(payloadLength));
    return put(at, record0);
}

uint64_t FrontMatterSize(uint64_t payloadLength) {
    return kHeaderSize + kEntrySize * uint64_t{RecordCountFor(payloadLength)} + kHeaderRecordSize;
}

std::vector<uint8_t> FrontMatter(std::string_view name, std::string_view type, size_t payloadLength,
                                 std::span<const uint32_t> sizes) {
    std::vector<uint8_t> front(static_cast<size_t>(FrontMatterSize(payloadLength)));
    PutFrontMatter(name, type, payloadLength, sizes, [&](uint64_t at, std::span<const uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), front.begin() + static_cast<ptrdiff_t>(at));
        return true;
    });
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
                                                  unsigned threads, const WriteControl& control) {
    if (payload.size() > kMaxPayload) {
        reporter.Report(kUnableToStoreLargePayload);
        return std::nullopt;
    }
    try {
        EncodedRecords records;
        const Outcome outcome = EncodeRecords(payload, threads, control, records);
        if (outcome == Outcome::kCompressFailed) reporter.Report(kUnableToCompress);
        if (outcome != Outcome::kDone) return std::nullopt;
        std::vector<uint8_t> file = FrontMatter(name, type, payload.size(), records.sizes);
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
                   const std::string& outputPath, Reporter& reporter, unsigned threads, const OutputOptions& output,
                   const WriteControl& control) {
    if (payload.size() > kMaxPayload) {
        reporter.Report(kUnableToStoreLargePayload);
        return false;
    }
    EncodedRecords records;
    std::vector<uint8_t> front;
    try {
        const Outcome outcome = EncodeRecords(payload, threads, control, records);
        if (outcome == Outcome::kCompressFailed) reporter.Report(kUnableToCompress);
        if (outcome != Outcome::kDone) return false;
        front = FrontMatter(name, type, payload.size(), records.sizes);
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
    // A large picture's records take a while to write: the cancel flag is looked at between them.
    for (const auto& block : records.blocks) {
        if (IsCancelled(control) || !file.Write(block)) return false;
    }
    if (IsCancelled(control)) return false;
    return file.Commit();
}

bool WriteDatabaseStreamed(std::string_view name, std::string_view type, uint64_t payloadLength,
                           const PayloadReader& read, const std::string& outputPath, Reporter& reporter,
                           unsigned threads, const OutputOptions& output, const WriteControl& control) {
    if (payloadLength > kMaxPayload) {
        reporter.Report(kUnableToStoreLargePayload);
        return false;
    }
    std::vector<uint32_t> sizes;  // of every data record, for the directory: 4 bytes per 2048
    try {
        sizes.assign(static_cast<size_t>(PieceCount(payloadLength)), 0);
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToCompress);
        return false;
    }

    // The records follow room kept for the header, the directory and the header record, whose
    // size the length tells; they are written into it once every record's size is known.
    OutputOptions positioned = output;
    positioned.sequential = false;
    OutputFile file;
    if (!file.Open(outputPath, {kUnableToCreateOutput, kUnableToWriteOutput}, reporter, positioned) ||
        !file.Reserve(FrontMatterSize(payloadLength))) {
        return false;
    }
    Outcome outcome;
    try {
        outcome = CompressBlocks(
            payloadLength, threads,
            [&](uint64_t, size_t length, Block& block) {
                block.scratch.resize(length);
                block.bytes = block.scratch;
                return read(block.scratch);
            },
            [&](uint64_t index, Block& block) {
                std::copy_n(block.sizes.begin(), block.pieces,
                            sizes.begin() + static_cast<ptrdiff_t>(index * kPiecesPerBlock));
                return file.Write(block.records);
            },
            control);
    } catch (const std::bad_alloc&) {
        outcome = Outcome::kCompressFailed;
    }
    if (outcome == Outcome::kCompressFailed) reporter.Report(kUnableToCompress);
    if (outcome != Outcome::kDone) {
        file.Abandon();
        return false;
    }
    try {
        if (!PutFrontMatter(name, type, payloadLength, sizes, [&](uint64_t at, std::span<const uint8_t> bytes) {
                return file.WriteAt(at, bytes);
            })) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToCompress);
        return false;
    }
    if (IsCancelled(control)) return false;  // the file is dropped with the object
    return file.Commit();
}

std::optional<EncodedPieces> EncodePieces(std::span<const uint8_t> bytes, bool last, Reporter& reporter) {
    const uint64_t pieces = last ? PieceCount(bytes.size()) : bytes.size() / kPieceSize;
    if (!last && bytes.size() % kPieceSize != 0) {
        reporter.Report(kUnableToCompress, "a stretch of a payload that holds part of a piece");
        return std::nullopt;
    }
    try {
        EncodedPieces encoded;
        encoded.sizes.reserve(static_cast<size_t>(pieces));
        encoded.records.reserve(bytes.size() / 2);
        PieceCompressor compressor;
        Block block;
        for (uint64_t first = 0; first < pieces; first += kPiecesPerBlock) {
            block.pieces = static_cast<size_t>(std::min<uint64_t>(kPiecesPerBlock, pieces - first));
            const size_t start = static_cast<size_t>(first * kPieceSize);
            block.bytes = bytes.subspan(start, std::min(kBlockBytes, bytes.size() - start));
            if (!compressor.ok() || !CompressBlock(compressor, block)) {
                reporter.Report(kUnableToCompress);
                return std::nullopt;
            }
            encoded.records.insert(encoded.records.end(), block.records.begin(), block.records.end());
            encoded.sizes.insert(encoded.sizes.end(), block.sizes.begin(), block.sizes.begin() + block.pieces);
        }
        return encoded;
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToCompress);
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> FrontMatterFor(std::string_view name, std::string_view type, uint64_t payloadLength,
                                                   std::span<const uint32_t> sizes, Reporter& reporter) {
    if (payloadLength > kMaxPayload) {
        reporter.Report(kUnableToStoreLargePayload);
        return std::nullopt;
    }
    if (sizes.size() != PieceCount(payloadLength)) {
        reporter.Report(kUnableToCompress, "the records do not match the payload's length");
        return std::nullopt;
    }
    try {
        return FrontMatter(name, type, static_cast<size_t>(payloadLength), sizes);
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToCompress);
        return std::nullopt;
    }
}

}  // namespace korvane
