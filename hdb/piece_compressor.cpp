/*
 * Runs each piece through one reused deflate state, so calls on the same object must not overlap.
 */
#include "hdb/piece_compressor.h"

namespace korvane {

PieceCompressor::PieceCompressor() {
    // The parameters compress() uses: default level, 15-bit window, default memory level.
    ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

PieceCompressor::~PieceCompressor() {
    if (ready_) deflateEnd(&stream_);
}

long PieceCompressor::Compress(std::span<const uint8_t> piece, std::span<uint8_t> out) {
    if (!ready_ || deflateReset(&stream_) != Z_OK) return -1;
    stream_.next_in = const_cast<Bytef*>(piece.data());
    stream_.avail_in = static_cast<uInt>(piece.size());
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    // Any other result, such as Z_OK when `out` fills up, leaves a partial stream that the next
    // reset discards.
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return -1;
    // deflateReset zeroed total_out, so it counts this piece alone.
    return static_cast<long>(stream_.total_out);
}

}  // namespace korvane
