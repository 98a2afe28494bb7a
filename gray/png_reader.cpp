// PNG files as 8-bit gray pictures, decoded by libpng.
//
// libpng is asked for exactly the samples the gray rule needs and nothing more: gray samples of 1,
// 2 or 4 bits scaled to 8 bits (x 255, x 85, x 17), palette indices one to a byte, tRNS turned
// into an alpha channel, and 16-bit samples cut to their high byte. It does no gamma correction
// and no background composition: the gAMA, sRGB, iCCP and bKGD chunks change nothing. The loader
// lays transparent pixels over white and takes the mean of the colour channels itself, as the last
// of libpng's row transformations (RowsToGray): each row is gray, one byte a pixel, before libpng
// hands it over, so no row wider than the picture's own is kept besides libpng's two.
//
// Rows go straight into the gray picture. An interlaced file is read pass by pass without
// libpng's own de-interlacing: each pass row holds only that pass's pixels, which go to their
// places in the gray picture, so no full-size colour picture is ever held.
//
// Errors inside the library come back through KeepPngError (gray/png_trap.h), which keeps the
// library's text and jumps back to the recovery point in DecodePng. Nothing between that point and the jump may own
// anything with a destructor, so DecodePng touches only plain C data and the buffers it is given.
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "gray/loaders.h"
#include "gray/picture.h"
#include "gray/png_trap.h"

namespace korvane {
namespace {

// What DecodePng hands back besides the picture: the library's error text, or the size of a
// picture past the pixel limit.
struct PngTrap {
    PngErrorText error;
    uint64_t width;
    uint64_t height;
};

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->position) png_error(png, "Read past the end of the file");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

enum class Outcome { kDone, kUnreadable, kOutOfMemory, kTooLarge, kCancelled };

// The most bytes deflate can unpack from one byte (a 258-byte match in two bits).
constexpr uint64_t kMostDeflateRatio = 1032;

constexpr size_t kSignatureSize = 8;

uint32_t LoadBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The width and height the IHDR chunk claims, read before libpng sees the file, so that a picture
// past the pixel limit is told as such and not as libpng's own limit. False when the file does
// not start with an IHDR chunk (libpng then says what is wrong).
bool ClaimedSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    if (size < kSignatureSize + 16 || std::memcmp(data + kSignatureSize + 4, "IHDR", 4) != 0) return false;
    width = LoadBE32(data + kSignatureSize + 8);
    height = LoadBE32(data + kSignatureSize + 12);
    return true;
}

// The bytes of image data (IDAT chunks) in the file: the chunks are walked from the signature to
// IEND or to the end of the bytes. Only these bytes can become rows; a large text chunk cannot.
uint64_t ImageDataBytes(const uint8_t* data, size_t size) {
    uint64_t total = 0;
    size_t at = kSignatureSize;
    while (at <= size && size - at >= 12) {
        const uint64_t length = LoadBE32(data + at);
        const uint8_t* type = data + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        const uint64_t here = std::min<uint64_t>(length, size - at - 8);  // a cut chunk counts what is there
        if (std::memcmp(type, "IDAT", 4) == 0) total += here;
        if (length + 12 > size - at) break;
        at += static_cast<size_t>(length) + 12;
    }
    return total;
}

bool SizeScratch(std::vector<uint8_t>& scratch, size_t size) noexcept {
    try {
        scratch.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// What one pixel of a transformed row is.
enum class Layout { kPalette, kGray, kGrayAlpha, kRgb, kRgba };

// Turns `width` transformed pixels into gray.
void RowToGray(Layout layout, const uint8_t* row, size_t width, const std::array<uint8_t, 256>& palette,
               uint8_t* gray) {
    switch (layout) {
        case Layout::kPalette:
            for (size_t x = 0; x < width; ++x) gray[x] = palette[row[x]];
            break;
        case Layout::kGray:
            if (gray != row) std::memcpy(gray, row, width);
            break;
        case Layout::kGrayAlpha:
            GrayAlphaRowOverWhite({row, 2 * width}, {gray, width});
            break;
        case Layout::kRgb:
            MeanOfRgbRow({row, 3 * width}, {gray, width});
            break;
        case Layout::kRgba:
            MeanOfRgbaRowOverWhite({row, 4 * width}, {gray, width});
            break;
    }
}

// What the row transformation needs to know: the layout libpng's own transformations leave and
// the gray of each palette index.
struct GrayRule {
    Layout layout;
    std::array<uint8_t, 256> palette;
};

// libpng's last row transformation: the row becomes gray in place. Each gray byte lands at or
// before the pixel it comes from, after that pixel has been read, so the row can be its own output.
// libpng then takes the row as 8-bit gray (png_set_user_transform_info). A row that is not what
// the layout says ends the decode (png_error jumps back to DecodePng; nothing here needs undoing).
void RowsToGray(png_structp png, png_row_infop row, png_bytep data) {
    const auto* rule = static_cast<const GrayRule*>(png_get_user_transform_ptr(png));
    const Layout layout = rule->layout;
    const unsigned channels = layout == Layout::kRgba        ? 4
                              : layout == Layout::kRgb       ? 3
                              : layout == Layout::kGrayAlpha ? 2
                                                             : 1;
    if (row->bit_depth != 8 || row->channels != channels || row->rowbytes < size_t{row->width} * channels) {
        png_error(png, "Unexpected row layout");
    }
    if (layout != Layout::kGray) RowToGray(layout, data, row->width, rule->palette, data);
}

// The bytes of one row of `width` pixels of `bits` bits each.
uint64_t RowBytes(uint64_t width, uint64_t bits) { return (width * bits + 7) / 8; }

// The gray of each palette index with its tRNS opacity. Indices past the palette are black, as
// libpng's own expansion makes them.
void BuildPalette(png_structp png, png_infop info, std::array<uint8_t, 256>& gray) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) == 0) count = 0;
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p unusedColour = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &unusedColour) == 0 || alpha == nullptr) alphaCount = 0;
    gray.fill(0);
    for (int i = 0; i < std::min(count, 256); ++i) {
        const unsigned a = i < alphaCount ? alpha[i] : 255;
        gray[static_cast<size_t>(i)] = PaletteGray(colours[i].red, colours[i].green, colours[i].blue, a);
    }
}

Outcome DecodePng(const uint8_t* data, size_t size, GrayImage& image, std::vector<uint8_t>& scratch, PngTrap& trap,
                  GrayRule& rule, const std::atomic<bool>* cancel) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &trap.error, KeepPngError, DropPngWarning);
    if (png == nullptr) return Outcome::kOutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Outcome::kOutOfMemory;
    }
    MemorySource source{data, size, 0};
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::kUnreadable;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    uint32_t claimedWidth = 0, claimedHeight = 0;
    if (ClaimedSize(data, size, claimedWidth, claimedHeight) && !PictureWithinLimit(claimedWidth, claimedHeight)) {
        trap.width = claimedWidth;
        trap.height = claimedHeight;
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::kTooLarge;
    }
    // libpng's own limits of a million pixels a side would refuse pictures that the other formats
    // take: its limits are ours.
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxPicturePixels), static_cast<png_uint_32>(kMaxPicturePixels));
    // Only IHDR, PLTE, tRNS and the image data matter here: every other chunk is skipped unread
    // (gamma, colour profiles, background, text), which also spares decompressing a text chunk
    // that claims gigabytes.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    // The pixel limit (checked on the IHDR above; libpng has checked it again). And deflate packs
    // at most 1032 bytes into one, so image data too short to hold the rows the file claims is
    // refused before anything the size of the picture is allocated.
    const uint64_t bitsPerPixel = uint64_t(depth) * png_get_channels(png, info);
    const uint64_t storedBytes = uint64_t{height} * (1 + (uint64_t{width} * bitsPerPixel + 7) / 8);
    if (width == 0 || height == 0 || !PictureWithinLimit(width, height)) {
        trap.width = width;
        trap.height = height;
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::kTooLarge;
    }
    if (storedBytes / kMostDeflateRatio > ImageDataBytes(data, size)) {
        std::strcpy(trap.error.text, "too little image data for the size in the header");
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::kUnreadable;
    }

    // What the decode holds at once: the file, the gray picture, and libpng's two rows (the row
    // as stored, for the filters, and the row it transforms, as wide as its widest step: 16-bit
    // colour with tRNS becomes 64 bits a pixel before it is cut to 8); an interlaced file adds one
    // gray pass row. Our own rows are gray by the time libpng hands them over.
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const uint64_t expandedBits = palette ? 8
                                          : uint64_t(std::max(depth, 8)) *
                                                (png_get_channels(png, info) +
                                                 (transparency && (colourType & PNG_COLOR_MASK_ALPHA) == 0 ? 1 : 0));
    const uint64_t need = size + uint64_t{width} * height + RowBytes(width, bitsPerPixel) +
                          RowBytes(width, std::max(bitsPerPixel, expandedBits)) + 64 + (interlaced ? width : 0);
    if (!DecodeWithinBudget(need)) {
        trap.width = width;
        trap.height = height;
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::kTooLarge;
    }

    rule.layout = Layout::kGray;
    if (palette) {
        png_set_packing(png);  // one index to a byte, unscaled
        BuildPalette(png, info, rule.palette);
        rule.layout = Layout::kPalette;
    } else {
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (transparency) png_set_tRNS_to_alpha(png);
        if (depth == 16) png_set_strip_16(png);  // the high byte
        const bool colour = (colourType & PNG_COLOR_MASK_COLOR) != 0;
        const bool alpha = transparency || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
        rule.layout = colour ? (alpha ? Layout::kRgba : Layout::kRgb) : (alpha ? Layout::kGrayAlpha : Layout::kGray);
    }
    png_set_read_user_transform_fn(png, RowsToGray);
    png_set_user_transform_info(png, &rule, 8, 1);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 1 || png_get_rowbytes(png, info) != width) {
        std::strcpy(trap.error.text, "Unexpected row layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::kUnreadable;
    }
    if (!SizeScratch(scratch, interlaced ? width : 0) || !SizeGrayImage(image, width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::kOutOfMemory;
    }
    uint8_t* const pixels = image.pixels.data();

    if (!interlaced) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (CancelRequested(cancel)) {
                png_destroy_read_struct(&png, &info, nullptr);
                return Outcome::kCancelled;
            }
            png_read_row(png, pixels + size_t{y} * width, nullptr);
        }
    } else {
        uint8_t* const passGray = scratch.data();
        // Adam7: seven passes, each a smaller picture of every so many rows and columns.
        for (int pass = 0; pass < 7; ++pass) {
            const png_uint_32 columns = PNG_PASS_COLS(width, pass);
            const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
            if (columns == 0 || rows == 0) continue;  // libpng skips empty passes too
            const size_t firstColumn = PNG_PASS_START_COL(pass), columnStep = PNG_PASS_COL_OFFSET(pass);
            const size_t firstRow = PNG_PASS_START_ROW(pass), rowStep = PNG_PASS_ROW_OFFSET(pass);
            for (png_uint_32 r = 0; r < rows; ++r) {
                if (CancelRequested(cancel)) {
                    png_destroy_read_struct(&png, &info, nullptr);
                    return Outcome::kCancelled;
                }
                png_read_row(png, passGray, nullptr);
                uint8_t* out = pixels + (firstRow + r * rowStep) * width + firstColumn;
                for (size_t i = 0; i < columns; ++i) out[i * columnStep] = passGray[i];
            }
        }
    }
    // Chunks after the image data are not read: nothing in them changes the picture.
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::kDone;
}

}  // namespace

std::optional<GrayImage> ReadPngGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                               const std::atomic<bool>* cancel) {
    GrayImage image;
    std::vector<uint8_t> scratch;
    PngTrap trap{};
    GrayRule rule{};
    switch (DecodePng(file.data(), file.size(), image, scratch, trap, rule, cancel)) {
        case Outcome::kDone:
            return image;
        case Outcome::kCancelled:
            return std::nullopt;
        case Outcome::kOutOfMemory:
            reporter.Report(kUnableToAllocateImage);
            return std::nullopt;
        case Outcome::kTooLarge:
            reporter.Report(kUnableToReadImage, PictureTooLargeDetail(trap.width, trap.height));
            return std::nullopt;
        case Outcome::kUnreadable:
            break;
    }
    reporter.Report(kUnableToReadImage, trap.error.text);
    return std::nullopt;
}

}  // namespace korvane
