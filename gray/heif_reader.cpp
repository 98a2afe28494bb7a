// HEIF files as 8-bit gray pictures, decoded by libheif: HEIC photos (HEVC, through libde265) and
// AVIF pictures (AV1, through dav1d).
//
// The file's primary image is read, a grid of tiles as the one picture it makes. libheif applies
// the file's own rotation, mirroring and crop (irot, imir, clap), so the picture arrives upright;
// an Exif orientation inside the file describes the same turn once more for programs that know
// only Exif, and is deliberately not applied a second time.
//
// Gray is the luma: libheif hands over the picture as YCbCr and the Y plane is taken as it is.
// (libheif 1.15 passes a coded image through RGB on its way out and forms Y again from that RGB
// by its own conversion, so Y equals the stored luma up to rounding, and a gray picture's
// exactly; the same source code runs on every system, so every system gets the same Y.)
// Samples of more than 8 bits (10- and 12-bit pictures) become 8-bit by rounding to the nearest:
//   v8 = (v * 255 + max / 2) / max, max = 2^bits - 1, in integers (0 stays 0, max becomes 255).
// The alpha plane, reduced the same way, lays the picture over white as PNG and WebP pictures are
// (OverWhite in gray/picture.h); premultiplied alpha has the white added instead: min(255, y + 255 - a).
//
// Before anything is decoded, the size in the file's header (the image's ispe property, which for
// a grid is the whole picture) is held against the pixel limit and the decode's memory against
// kPictureMemoryBudget. libheif's messages travel as the detail of "Unable to read input image";
// neither it nor its decoders print anything.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "base/messages.h"
#include "gray/loaders.h"
#include "gray/picture.h"

namespace korvane {
namespace {

// The longest side libheif is to accept in any image of the file (a tile or the whole picture):
// its own default, stated here so that the limit does not move with the library's version. Sides
// beyond it are refused while the file is read, before any pixel memory is taken.
constexpr int kHeifMaxSide = 32768;

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

std::optional<GrayImage> Refuse(Reporter& reporter, const heif_error& error) {
    if (error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded) {
        reporter.Report(kUnableToAllocateImage);
    } else {
        std::string detail = error.message != nullptr ? error.message : "";
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
        reporter.Report(kUnableToReadImage, detail.empty() ? "Decoding failed" : detail);
    }
    return std::nullopt;
}

std::optional<GrayImage> Refuse(Reporter& reporter, std::string_view detail) {
    reporter.Report(kUnableToReadImage, detail);
    return std::nullopt;
}

// Registers libheif's built-in decoders once for the whole program, from whichever thread reads
// the first HEIF file.
heif_error InitializeOnce() {
    static const heif_error result = heif_init(nullptr);
    return result;
}

// What decoding a picture of width x height takes at most, in bytes: libheif 1.15 keeps, at
// `sampleBytes` a sample, the decoder's own frame (1.5 samples a pixel at 4:2:0), the RGB picture
// it makes of it (3), a turned copy of that when the file rotates it (3) and the YCbCr picture it
// hands over (3 at most), plus the alpha plane and its decode (2) when there is one; then the gray
// picture itself at one byte a pixel.
uint64_t DecodeBytes(uint64_t width, uint64_t height, int bits, bool alpha) {
    const uint64_t sampleBytes = bits > 8 ? 2 : 1;
    const uint64_t halfSamples = 3 + 6 + 6 + 6 + (alpha ? 4 : 0);  // samples a pixel, doubled
    const uint64_t pixels = width * height;                        // within the pixel limit: no overflow below
    return pixels * sampleBytes * halfSamples / 2 + pixels;
}

// One sample of `bits` bits (stored in 16 bits when more than 8) at column x of a plane's row.
inline unsigned Sample(const uint8_t* row, size_t x, bool wide) {
    if (!wide) return row[x];
    uint16_t v;
    std::memcpy(&v, row + 2 * x, sizeof v);
    return v;
}

// `v` of `max` = 2^bits - 1 levels as 0 to 255, rounded to the nearest (see the top of the file).
inline unsigned To8Bits(unsigned v, unsigned max) { return max == 255 ? v : (std::min(v, max) * 255 + max / 2) / max; }

struct Plane {
    const uint8_t* data = nullptr;
    size_t stride = 0;
    unsigned max = 255;
    bool wide = false;
};

std::optional<Plane> PlaneOf(const heif_image* image, heif_channel channel, int width) {
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image, channel, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(image, channel);
    if (data == nullptr || bits < 1 || bits > 16 || heif_image_get_width(image, channel) < width) return std::nullopt;
    Plane plane{data, static_cast<size_t>(stride), (1u << bits) - 1u, bits > 8};
    if (stride <= 0 || plane.stride < static_cast<size_t>(width) * (plane.wide ? 2 : 1)) return std::nullopt;
    return plane;
}

}  // namespace

std::optional<GrayImage> ReadHeifGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter) {
    try {
        if (const heif_error init = InitializeOnce(); init.code != heif_error_Ok) return Refuse(reporter, init);
        const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
        if (!context) {
            reporter.Report(kUnableToAllocateImage);
            return std::nullopt;
        }
        heif_context_set_maximum_image_size_limit(context.get(), kHeifMaxSide);
        heif_error error = heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
        if (error.code != heif_error_Ok) return Refuse(reporter, error);

        heif_image_handle* rawHandle = nullptr;
        error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
        const std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
        if (error.code != heif_error_Ok) return Refuse(reporter, error);
        if (!handle) return Refuse(reporter, "no primary image");

        // The stored size (before any turn or crop) is what the decode holds; the upright size is
        // what comes out. Either past the limit refuses the picture.
        const int storedWidth = heif_image_handle_get_ispe_width(handle.get());
        const int storedHeight = heif_image_handle_get_ispe_height(handle.get());
        const int shownWidth = heif_image_handle_get_width(handle.get());
        const int shownHeight = heif_image_handle_get_height(handle.get());
        if (shownWidth <= 0 || shownHeight <= 0) return Refuse(reporter, "the picture has no size");
        const uint64_t storedPixels = uint64_t(std::max(storedWidth, 0)) * uint64_t(std::max(storedHeight, 0));
        const bool storedLarger = storedPixels > uint64_t(shownWidth) * uint64_t(shownHeight);
        const uint64_t decodeWidth = storedLarger ? uint64_t(storedWidth) : uint64_t(shownWidth);
        const uint64_t decodeHeight = storedLarger ? uint64_t(storedHeight) : uint64_t(shownHeight);
        const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
        const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(handle.get()), 8);
        if (!PictureWithinLimit(uint64_t(shownWidth), uint64_t(shownHeight)) ||
            !PictureWithinLimit(decodeWidth, decodeHeight) ||
            !DecodeWithinBudget(DecodeBytes(decodeWidth, decodeHeight, bits, alpha))) {
            reporter.Report(kUnableToReadImage, PictureTooLargeDetail(uint64_t(shownWidth), uint64_t(shownHeight)));
            return std::nullopt;
        }

        const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
        if (!options) {
            reporter.Report(kUnableToAllocateImage);
            return std::nullopt;
        }
        heif_image* rawImage = nullptr;
        error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_YCbCr, heif_chroma_420, options.get());
        const std::unique_ptr<heif_image, ImageRelease> image(rawImage);
        if (error.code != heif_error_Ok) return Refuse(reporter, error);
        if (!image) return Refuse(reporter, "Decoding failed");
        // The picture as it came out is the picture: libheif 1.15 gives the handle's size before or
        // after the file's quarter turn depending on the order of the file's properties, so the size
        // may differ from the header's by that turn (or by a crop), never in the number of pixels.
        const int width = heif_image_get_width(image.get(), heif_channel_Y);
        const int height = heif_image_get_height(image.get(), heif_channel_Y);
        if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > decodeWidth * decodeHeight) {
            return Refuse(reporter, "the decoded picture is larger than its header gives");
        }
        const std::optional<Plane> luma = PlaneOf(image.get(), heif_channel_Y, width);
        if (!luma) return Refuse(reporter, "the decoded picture has no luma plane");
        std::optional<Plane> opacity;
        if (heif_image_has_channel(image.get(), heif_channel_Alpha)) {
            if (heif_image_get_height(image.get(), heif_channel_Alpha) < height) {
                return Refuse(reporter, "the alpha plane is smaller than the picture");
            }
            opacity = PlaneOf(image.get(), heif_channel_Alpha, width);
            if (!opacity) return Refuse(reporter, "the alpha plane is smaller than the picture");
        }
        const bool premultiplied = heif_image_is_premultiplied_alpha(image.get()) != 0;

        GrayImage gray;
        if (!SizeGrayImage(gray, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
            reporter.Report(kUnableToAllocateImage);
            return std::nullopt;
        }
        const size_t w = static_cast<size_t>(width);
        for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
            const uint8_t* lumaRow = luma->data + y * luma->stride;
            uint8_t* out = gray.pixels.data() + y * w;
            if (!opacity) {
                if (!luma->wide) {
                    std::memcpy(out, lumaRow, w);
                } else {
                    for (size_t x = 0; x < w; ++x)
                        out[x] = static_cast<uint8_t>(To8Bits(Sample(lumaRow, x, true), luma->max));
                }
                continue;
            }
            const uint8_t* alphaRow = opacity->data + y * opacity->stride;
            for (size_t x = 0; x < w; ++x) {
                const unsigned v = To8Bits(Sample(lumaRow, x, luma->wide), luma->max);
                const unsigned a = To8Bits(Sample(alphaRow, x, opacity->wide), opacity->max);
                out[x] = premultiplied ? static_cast<uint8_t>(std::min(255u, v + 255u - a)) : OverWhite(v, a);
            }
        }
        return gray;
    } catch (const std::bad_alloc&) {
        // libheif is C++ inside and lets a failed allocation through as the exception.
        reporter.Report(kUnableToAllocateImage);
        return std::nullopt;
    } catch (const std::exception& e) {
        // Nothing else is expected from it; should a damaged file raise something, it is refused.
        reporter.Report(kUnableToReadImage, e.what());
        return std::nullopt;
    }
}

}  // namespace korvane
