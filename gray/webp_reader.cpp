// WebP files as 8-bit gray pictures, decoded by libwebp.
//
// Lossy and lossless pictures, with or without alpha, are decoded to RGB (or RGBA when the file
// has alpha) and then turned into gray row by row: transparent pixels laid over white, then the
// truncated mean of the three colour channels. An animation gives its first frame as an animation
// player shows it: drawn at its offset on a transparent canvas of the animation's size, so that
// whatever the frame leaves uncovered comes out white. Only that frame is decoded, into a buffer of
// its own size (the demuxer finds it); the first frame is never blended with anything.
//
// libwebp decodes into a colour picture of the whole frame (and a lossless one keeps its own
// picture of 4 bytes a pixel besides), so the need is worked out from the header and held against
// kPictureMemoryBudget before anything is decoded. The file is handed to the decoder a piece at a
// time, so that the cancel flag is looked at while a large picture decodes.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include "gray/loaders.h"
#include "gray/picture.h"

namespace korvane {
namespace {

std::string_view StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "Out of memory";
        case VP8_STATUS_INVALID_PARAM: return "Invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "Bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "Unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "Not enough data";
        default: return "Decoding failed";
    }
}

std::optional<GrayImage> Refuse(Reporter& reporter, VP8StatusCode status) {
    if (status == VP8_STATUS_OUT_OF_MEMORY) {
        reporter.Report(kUnableToAllocateImage);
    } else {
        reporter.Report(kUnableToReadImage, StatusText(status));
    }
    return std::nullopt;
}

// The bytes libwebp holds while it decodes a picture with these features into `channels` bytes a
// pixel: the colour picture, and a lossless picture's own 4 bytes a pixel, or a lossy picture's
// alpha plane (one byte a pixel, and up to 4 more while its lossless coding is undone); a few rows
// of working memory besides.
uint64_t DecoderBytes(const WebPBitstreamFeatures& features, uint64_t channels) {
    const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height);
    const uint64_t own = features.format == 2 ? 4 * pixels : features.has_alpha ? 5 * pixels : 0;
    return channels * pixels + own + 256 * uint64_t(features.width);
}

// Pieces the file is handed to the decoder in; the cancel flag is looked at between them. A lossy
// picture of 180 million pixels in 900 KB stopped 0.2 to 0.3 s after the flag on a loaded machine.
constexpr size_t kFeedBytes = size_t{16} << 10;

// Frees the decoder on every path.
struct IncrementalDecoderDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Frees the decoder's output on every path.
struct OutputBuffer {
    WebPDecBuffer* buffer;
    ~OutputBuffer() { WebPFreeDecBuffer(buffer); }
};

// Decodes `bytes` (a whole file, or one frame's chunks) as configured, handing them over a piece at
// a time. VP8_STATUS_SUSPENDED means cancelled.
VP8StatusCode Decode(std::span<const uint8_t> bytes, WebPDecoderConfig& config, const std::atomic<bool>* cancel) {
    const std::unique_ptr<WebPIDecoder, IncrementalDecoderDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) return VP8_STATUS_OUT_OF_MEMORY;
    size_t fed = 0;
    for (;;) {
        if (CancelRequested(cancel)) return VP8_STATUS_SUSPENDED;
        fed = std::min(bytes.size(), fed + kFeedBytes);
        const VP8StatusCode status = WebPIUpdate(decoder.get(), bytes.data(), fed);
        if (status != VP8_STATUS_SUSPENDED) return status;
        if (fed == bytes.size()) return VP8_STATUS_NOT_ENOUGH_DATA;  // the file ends before the picture
    }
}

// Turns decoded rows of `channels` (3 or 4) bytes a pixel into gray rows of `picture`, `width`
// pixels each starting at column `left` of row `top`.
void RowsToGray(const WebPRGBABuffer& rgba, int channels, size_t width, size_t height, GrayImage& picture,
                size_t left, size_t top) {
    const size_t stride = static_cast<size_t>(rgba.stride), pictureWidth = static_cast<size_t>(picture.width);
    for (size_t y = 0; y < height; ++y) {
        const std::span<const uint8_t> row(rgba.rgba + y * stride, width * static_cast<size_t>(channels));
        const std::span<uint8_t> gray(picture.pixels.data() + (top + y) * pictureWidth + left, width);
        if (channels == 4) {
            MeanOfRgbaRowOverWhite(row, gray);
        } else {
            MeanOfRgbRow(row, gray);
        }
    }
}

// Decodes one picture (a still file, or an animation's first frame) of the size `features` give,
// in RGBA when `alpha`, else RGB, and draws it at (left, top) on `picture`.
std::optional<GrayImage> DecodeOnto(std::span<const uint8_t> bytes, const WebPBitstreamFeatures& features, bool alpha,
                                    GrayImage& picture, size_t left, size_t top, Reporter& reporter,
                                    const std::atomic<bool>* cancel) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Refuse(reporter, VP8_STATUS_INVALID_PARAM);
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    const OutputBuffer output{&config.output};
    const VP8StatusCode status = Decode(bytes, config, cancel);
    if (status == VP8_STATUS_SUSPENDED) return std::nullopt;
    if (status != VP8_STATUS_OK) return Refuse(reporter, status);
    const WebPRGBABuffer& rgba = config.output.u.RGBA;
    if (config.output.width != features.width || config.output.height != features.height || rgba.stride <= 0) {
        return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    }
    RowsToGray(rgba, alpha ? 4 : 3, static_cast<size_t>(features.width), static_cast<size_t>(features.height),
               picture, left, top);
    return std::move(picture);
}

// A gray picture of the given size, or nothing when the memory cannot be had (reported).
bool SizePicture(GrayImage& picture, uint32_t width, uint32_t height, Reporter& reporter) {
    if (SizeGrayImage(picture, width, height)) return true;
    reporter.Report(kUnableToAllocateImage);
    return false;
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// The first frame, drawn on a white canvas of the animation's size. Every frame lies within the
// canvas (the demuxer refuses a file where one does not).
std::optional<GrayImage> FirstFrame(std::span<const uint8_t> file, Reporter& reporter,
                                    const std::atomic<bool>* cancel) {
    const WebPData data{file.data(), file.size()};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemux(&data));
    if (!demuxer) return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    const uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
    WebPIterator frame{};
    if (width == 0 || height == 0 || WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT) == 0 ||
        !WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
        return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    }
    const std::span<const uint8_t> bytes(frame.fragment.bytes, frame.fragment.size);
    const int left = frame.x_offset, top = frame.y_offset;
    WebPDemuxReleaseIterator(&frame);
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return Refuse(reporter, status);
    if (features.width <= 0 || features.height <= 0 || left < 0 || top < 0 ||
        uint64_t(left) + uint64_t(features.width) > width || uint64_t(top) + uint64_t(features.height) > height) {
        return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    }
    // The canvas, the file, and the frame's decode in RGBA.
    if (!PictureWithinLimit(width, height) ||
        !DecodeWithinBudget(file.size() + uint64_t{width} * height + DecoderBytes(features, 4))) {
        reporter.Report(kUnableToReadImage, PictureTooLargeDetail(width, height));
        return std::nullopt;
    }
    GrayImage canvas;
    if (!SizePicture(canvas, width, height, reporter)) return std::nullopt;
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), uint8_t{255});  // transparent, over white
    return DecodeOnto(bytes, features, true, canvas, static_cast<size_t>(left), static_cast<size_t>(top), reporter,
                      cancel);
}

}  // namespace

std::optional<GrayImage> ReadWebpGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                                const std::atomic<bool>* cancel) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) return Refuse(reporter, status);
    // A WebP picture is at most 16384 x 16384 pixels, just within the pixel limit; the check stays
    // for the day the format allows more.
    const int width = features.width, height = features.height;
    if (width <= 0 || height <= 0) return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    if (!PictureWithinLimit(uint64_t(width), uint64_t(height))) {
        reporter.Report(kUnableToReadImage, PictureTooLargeDetail(uint64_t(width), uint64_t(height)));
        return std::nullopt;
    }
    if (features.has_animation) return FirstFrame(file, reporter, cancel);

    // The file, the gray picture and the decode.
    const bool alpha = features.has_alpha != 0;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (!DecodeWithinBudget(file.size() + pixels + DecoderBytes(features, alpha ? 4 : 3))) {
        reporter.Report(kUnableToReadImage, PictureTooLargeDetail(uint64_t(width), uint64_t(height)));
        return std::nullopt;
    }
    GrayImage picture;
    if (!SizePicture(picture, static_cast<uint32_t>(width), static_cast<uint32_t>(height), reporter)) {
        return std::nullopt;
    }
    return DecodeOnto(file, features, alpha, picture, 0, 0, reporter, cancel);
}

}  // namespace korvane
