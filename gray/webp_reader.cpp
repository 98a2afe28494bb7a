// WebP files as 8-bit gray pictures, decoded by libwebp.
//
// Lossy and lossless pictures, with or without alpha, are decoded to RGB (or RGBA when the file
// has alpha) and then turned into gray row by row: transparent pixels laid over white, then the
// truncated mean of the three colour channels. An animation gives its first frame as libwebp's
// animation decoder draws it: on a transparent canvas of the animation's size, so that whatever
// the frame leaves uncovered comes out white.
#include <webp/decode.h>
#include <webp/demux.h>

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

// Turns decoded rows of `channels` (3 or 4) bytes a pixel into a gray picture.
std::optional<GrayImage> RowsToGray(const uint8_t* rows, size_t stride, int channels, int width, int height,
                                    Reporter& reporter) {
    GrayImage image;
    if (!SizeGrayImage(image, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
        reporter.Report(kUnableToAllocateImage);
        return std::nullopt;
    }
    const size_t w = static_cast<size_t>(width);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        const std::span<const uint8_t> row(rows + y * stride, w * static_cast<size_t>(channels));
        const std::span<uint8_t> gray(image.pixels.data() + y * w, w);
        if (channels == 4) {
            MeanOfRgbaRowOverWhite(row, gray);
        } else {
            MeanOfRgbRow(row, gray);
        }
    }
    return image;
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

std::optional<GrayImage> FirstFrame(std::span<const uint8_t> file, Reporter& reporter) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return Refuse(reporter, VP8_STATUS_INVALID_PARAM);
    options.color_mode = MODE_RGBA;  // not premultiplied
    options.use_threads = 0;
    const WebPData data{file.data(), file.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    WebPAnimInfo info{};
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0 ||
        !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr) {
        return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    }
    return RowsToGray(canvas, size_t{info.canvas_width} * 4, 4, static_cast<int>(info.canvas_width),
                      static_cast<int>(info.canvas_height), reporter);
}

// Frees the decoder's output on every path.
struct OutputBuffer {
    WebPDecBuffer* buffer;
    ~OutputBuffer() { WebPFreeDecBuffer(buffer); }
};

}  // namespace

std::optional<GrayImage> ReadWebpGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Refuse(reporter, VP8_STATUS_INVALID_PARAM);
    const VP8StatusCode features = WebPGetFeatures(file.data(), file.size(), &config.input);
    if (features != VP8_STATUS_OK) return Refuse(reporter, features);
    // A WebP picture is at most 16384 x 16384 pixels, just within the pixel limit; the check stays
    // for the day the format allows more.
    const int width = config.input.width, height = config.input.height;
    if (width <= 0 || height <= 0) return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    if (!PictureWithinLimit(uint64_t(width), uint64_t(height))) {
        reporter.Report(kUnableToReadImage, PictureTooLargeDetail(uint64_t(width), uint64_t(height)));
        return std::nullopt;
    }
    if (config.input.has_animation) return FirstFrame(file, reporter);

    const bool alpha = config.input.has_alpha != 0;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    const OutputBuffer output{&config.output};
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    if (status != VP8_STATUS_OK) return Refuse(reporter, status);
    const WebPRGBABuffer& rgba = config.output.u.RGBA;
    if (config.output.width != width || config.output.height != height || rgba.stride <= 0) {
        return Refuse(reporter, VP8_STATUS_BITSTREAM_ERROR);
    }
    return RowsToGray(rgba.rgba, static_cast<size_t>(rgba.stride), alpha ? 4 : 3, width, height, reporter);
}

}  // namespace korvane
