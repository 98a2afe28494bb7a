// A photo in colour as the page shows its original, made from the very rows its decoder hands
// over for the gray picture: the browser need not decode the file a second time (a phone's photo
// takes its own decoder a third of a second, and a quarter of a GiB while it is drawn).
//
// The picture is shrunk as it is decoded, the way FitBitmap (gray/preview.h) fits the handheld's
// bitmaps: each box of step x step pixels, the least whole step that fits, becomes one pixel, the
// mean of its reds, greens and blues each rounded half up (the boxes at the right and bottom edges
// hold what is left). Only a row of sums and the small picture are kept, and they are sized before
// the first row, so that filling the thumbnail never allocates or throws: it runs inside a C
// library's decode (gray/jpeg_reader.cpp). It is turned upright, as the gray picture is, at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane {

class ColourThumbnail {
public:
    // Fits the upright picture into fitWidth x fitHeight pixels.
    ColourThumbnail(uint32_t fitWidth, uint32_t fitHeight) : fitWidth_(fitWidth), fitHeight_(fitHeight) {}

    // The step of the boxes for a picture stored `width` x `height` pixels with `orientation`.
    size_t StepFor(size_t width, size_t height, int orientation) const;

    // Before the first row of a picture stored `width` x `height` pixels (both at least 1) with the
    // Exif `orientation` (gray/orientation.h); the rows to come start at stored row `firstRow`, which
    // starts a row of boxes (a multiple of StepFor), for a picture decoded in parts. False, and
    // nothing kept, when the memory cannot be had or `firstRow` starts no row of boxes.
    bool Start(size_t width, size_t height, int orientation, size_t firstRow = 0) noexcept;

    // The next stored row: `width` pixels of red, green and blue (AddRgbRow) or of gray alone.
    void AddRgbRow(const uint8_t* rgb) noexcept;
    void AddGrayRow(const uint8_t* gray) noexcept;

    struct Picture {
        uint32_t width = 0, height = 0;              // the thumbnail's own size; 0 when there is none
        uint32_t sourceWidth = 0, sourceHeight = 0;  // the upright picture's
        std::vector<uint8_t> rgba;                   // rows top first, 4 bytes a pixel, alpha 255
    };
    // The upright thumbnail, once every row is in from the first; otherwise (never started, a decode
    // that stopped early, a part) one of width 0.
    Picture Take() const;

    // A picture decoded in parts: what one part filled in (its rows of boxes among every row's, in
    // the form TakeRowsFrom takes), and the part below this one's rows taken in. False, and
    // nothing taken, when `planes` are not of the same picture's part that starts where this one
    // ends.
    const std::vector<uint8_t>& Planes() const { return planes_; }
    bool TakeRowsFrom(const uint8_t* planes, size_t size, size_t firstRow) noexcept;

private:
    template <int Channels>
    void AddRow(const uint8_t* pixels) noexcept;

    uint32_t fitWidth_, fitHeight_;
    size_t width_ = 0, height_ = 0, step_ = 1, columns_ = 0, rows_ = 0, firstRow_ = 0, nextRow_ = 0;
    int orientation_ = 1;
    std::vector<uint64_t> sums_;     // 3 per column of the thumbnail: the current band of rows
    std::vector<uint8_t> planes_;    // red, green, blue: columns_ x rows_ each, as stored
};

}  // namespace korvane
