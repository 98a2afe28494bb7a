// The conversion job: the four texts of a conversion (source path, type text, Helio name, output
// path) become one ".hdb" file. The type text "GrayscaleFile2" (exactly) turns a picture (BMP,
// JPEG, PNG, GIF or WebP, told by its first bytes: gray/picture.h) into two packed 4-bit bitmaps,
// full size then reduced to fit 160 x 160; every other type text carries the source file's bytes
// unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/byte_buffer.h"
#include "base/reporter.h"
#include "convert/text_encoding.h"
#include "gray/picture.h"
#include "hdb/database.h"

namespace korvane {

// How long work runs before its progress is shown: a quick conversion never flashes a progress
// window (the dialog), line (the command line) or bar (the page).
inline constexpr int kProgressDelayMs = 500;

struct ConversionOptions {
    // Compression threads; 0 means one per hardware thread. The bytes written never depend on it.
    unsigned threads = 0;
    // Told how far the conversion is, `done` of `total` steps, on the thread that runs the
    // conversion (never a worker's), at least once per block of 128 pieces: for a raw type the
    // pieces compressed of all pieces; for a picture four steps (loading, reducing, packing each
    // bitmap; the first call comes once the picture is reduced, at 2) and then its pieces. `done`
    // never goes back and ends at `total` on success. May be empty.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // Set from any thread to stop the conversion at its next step: nothing is written, an earlier
    // output file stays as it was, and RunConversion returns false without a report. May be null.
    const std::atomic<bool>* cancel = nullptr;
    // How the source of a type other than "GrayscaleFile2" is stored: its bytes unchanged, or
    // converted from UTF-8 into Windows-1252 (convert/text_encoding.h). A converted source is read
    // twice when it says its size: once to check it and learn the payload's length, which the
    // directory needs before the first record, then to store it; a source that is not UTF-8 is
    // refused before anything is written. The progress then counts the pieces read by the check
    // before those compressed.
    TextEncoding textEncoding = TextEncoding::kBytes;
    // Given the number of characters stored as a plain form or "?" (or left out) once a converted
    // text is written. May be null.
    uint64_t* replaced = nullptr;
    // Given, once a source of a type other than "GrayscaleFile2" is stored unchanged, whether it
    // is UTF-8 with a character beyond ASCII (Utf8Survey): a text that would read right on the
    // handheld only converted. May be null: then the bytes are not looked at.
    bool* utf8BeyondAscii = nullptr;
    // The format of a picture whose first bytes name none of the formats read: unset, the one the
    // source path's name calls for (FormatByName). A caller that reads the file under another name
    // than its own (the page's worker) tells it from the file's own name.
    std::optional<PictureFormat> unnamedPicture;
    // Filled with a picture's colours, shrunk, as a JPEG is decoded (gray/thumbnail.h): what the
    // page shows as the original. May be null.
    ColourThumbnail* thumbnail = nullptr;
};

// True when the options ask the conversion to stop.
inline bool Cancelled(const ConversionOptions& options) {
    return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

// Builds the payload the database will carry: the source's bytes, or the two packed bitmaps.
// Reports and returns nothing on failure.
// Of the options only `unnamedPicture` and `thumbnail` are asked.
std::optional<ByteBuffer> BuildPayload(const std::string& sourcePath, const std::string& typeText, Reporter& reporter,
                                       const ConversionOptions& options = {});

// The payload of a picture already decoded, as BuildPayload builds it for a picture: for one
// decoded in parts by several of the page's workers.
std::optional<ByteBuffer> PicturePayloadOf(const GrayImage& picture, Reporter& reporter);

// Writes the database of a payload built before (BuildPayload's bytes, kept in the file at
// `payloadPath`) with the type text `typeText`: the very file RunConversion writes from the
// source, without reading and building the payload again (a picture shown before it is converted
// is decoded once). The payload streams through as a raw source does.
bool ConvertBuiltPayload(const std::string& payloadPath, const std::string& typeText, const std::string& name,
                         const std::string& outputPath, Reporter& reporter, const ConversionOptions& options = {});

// One stretch of a conversion made in parts (hdb/database.h: a database made in parts): the data
// records of the payload bytes in the file at `stretchPath`, a stretch of a built payload
// (BuildPayload's bytes) or of a source stored unchanged that starts where a piece starts, read as
// a source is read; `last` when it ends the payload.
std::optional<EncodedPieces> EncodeStretch(const std::string& stretchPath, bool last, Reporter& reporter);

// Runs one whole conversion. Returns true when the database was written; false after a failure
// that has been told to the reporter (the dialog then stays open for another try).
bool RunConversion(const std::string& sourcePath, const std::string& typeText, const std::string& name,
                   const std::string& outputPath, Reporter& reporter, const ConversionOptions& options = {});

}  // namespace korvane
