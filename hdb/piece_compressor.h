// Compresses payload pieces into complete zlib streams, byte for byte what zlib's one-call
// compress() gives at the default level, without its cost: compress() sets up and tears down
// about 260 KB of deflate state on every call, and the page faults of touching that memory again
// cost more than compressing 2048 bytes. One stream is set up once and reset between pieces.
#pragma once

#include <cstdint>
#include <span>

#include <zlib.h>

namespace korvane {

class PieceCompressor {
public:
    PieceCompressor();
    ~PieceCompressor();
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // False when zlib could not get its memory.
    bool ok() const { return ready_; }

    // Compresses `piece` into `out`; returns the stream's length, or -1 when zlib fails or `out`
    // is too small.
    long Compress(std::span<const uint8_t> piece, std::span<uint8_t> out);

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace korvane
