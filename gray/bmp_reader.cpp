// BMP files as 8-bit gray pictures.
//
// The whole file is read into memory with one read and then parsed with every offset checked
// against its length, so a short or lying file is refused instead of being read past its end.
// What is read:
//   - the 40-byte Windows information header and the longer ones that extend it (52, 56, 108 and
//     124 bytes), the 12-byte OS/2 1.x header and the OS/2 2.x header (16 to 64 bytes);
//   - 8-bit palette pictures (uncompressed or run-length encoded), 24-bit pictures, and 16- and
//     32-bit pictures with or without bit-field masks;
//   - rows stored bottom row first (positive height) or top row first (negative height).
// 8- and 24-bit files with a 40-byte header give exactly the pictures they always gave: for
// 8 bits the 256 palette entries are taken from offset 54 whatever colour count the file gives.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <new>
#include <string_view>

#include "base/byte_order.h"
#include "base/messages.h"
#include "gray/loaders.h"
#include "gray/picture.h"

namespace korvane {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kWindowsHeaderSize = 40;
constexpr size_t kOs2HeaderSize = 12;

// How the pixel bytes are stored, as far as this reader cares.
enum class Storage { kPlain, kRunLength8, kBitFields };

uint8_t Mean3(unsigned a, unsigned b, unsigned c) {
    return static_cast<uint8_t>((a + b + c) / 3);
}

// One colour channel of a 16- or 32-bit pixel, cut out by its mask and spread over 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t top = 0;  // the largest value the channel can hold after shifting

    explicit Channel(uint32_t m) : mask(m) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            top = mask >> shift;
        }
    }
    unsigned Scaled(uint32_t pixel) const {
        if (top == 0) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (top == 255) return v;
        return static_cast<unsigned>((uint64_t{v} * 255 + top / 2) / top);
    }
};

struct BmpHeader {
    size_t headerSize = 0;  // biSize
    bool os2 = false;       // compression numbers follow OS/2 2.x (3 and 4 mean Huffman and RLE24)
    int64_t width = 0;
    int64_t height = 0;  // always positive here; topDown says which row comes first
    bool topDown = false;
    unsigned bitCount = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    uint32_t pixelOffset = 0;  // bfOffBits
};

// Reads the file header and the information header. Reports and returns false when the file
// cannot be a BMP this reader understands.
bool ParseHeader(std::span<const uint8_t> file, BmpHeader& h, Reporter& reporter) {
    if (file.size() < kFileHeaderSize + 4) {
        reporter.Report(kUnableToReadImage);
        return false;
    }
    h.pixelOffset = LoadLE32(file.data() + 10);
    const uint32_t infoSize = LoadLE32(file.data() + 14);
    if (infoSize < kOs2HeaderSize || (infoSize > kOs2HeaderSize && infoSize < 16) ||
        infoSize > file.size() - kFileHeaderSize) {
        reporter.Report(kUnableToReadImage);
        return false;
    }
    h.headerSize = infoSize;
    if (infoSize == kOs2HeaderSize) {
        h.width = LoadLE16(file.data() + 18);
        h.height = LoadLE16(file.data() + 20);
        h.bitCount = LoadLE16(file.data() + 24);
    } else {
        h.width = static_cast<int32_t>(LoadLE32(file.data() + 18));
        const int32_t height = static_cast<int32_t>(LoadLE32(file.data() + 22));
        h.bitCount = LoadLE16(file.data() + 28);
        h.compression = infoSize >= 20 ? LoadLE32(file.data() + 30) : 0;
        h.colorsUsed = infoSize >= 36 ? LoadLE32(file.data() + 46) : 0;
        h.os2 = infoSize < kWindowsHeaderSize || infoSize == 64;
        if (height == std::numeric_limits<int32_t>::min()) {
            reporter.Report(kUnableToReadImage);
            return false;
        }
        h.topDown = height < 0;
        h.height = height < 0 ? -int64_t{height} : height;
    }
    return true;
}

// Decides how the pixels are stored, or reports why they cannot be read.
bool ClassifyStorage(const BmpHeader& h, Storage& storage, Reporter& reporter) {
    if (h.bitCount == 1) {
        reporter.Report(kUnableToReadBlackAndWhite);
        return false;
    }
    if (h.bitCount == 4) {
        reporter.Report(kUnableToRead16Color);
        return false;
    }
    const uint32_t c = h.compression;
    const bool bitFields = !h.os2 && (c == 3 || c == 6);
    if (c != 0 && c != 1 && !bitFields) {
        reporter.Report(kUnableToReadCompressed);
        return false;
    }
    bool ok = false;
    if (c == 0) {
        storage = Storage::kPlain;
        ok = h.bitCount == 8 || h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32;
    } else if (c == 1) {
        storage = Storage::kRunLength8;
        ok = h.bitCount == 8 && !h.topDown;  // run-length pictures are always stored bottom up
    } else {
        storage = Storage::kBitFields;
        ok = h.bitCount == 16 || h.bitCount == 32;
    }
    if (!ok) reporter.Report(kUnableToReadImage);
    return ok;
}

// Gray value of each palette index of an 8-bit file. Indices the palette does not cover are black.
bool BuildGrayPalette(std::span<const uint8_t> file, const BmpHeader& h, std::array<uint8_t, 256>& gray,
                      Reporter& reporter) {
    gray.fill(0);
    const size_t start = kFileHeaderSize + h.headerSize;
    const size_t entrySize = h.headerSize == kOs2HeaderSize ? 3 : 4;
    size_t declared = (h.colorsUsed >= 1 && h.colorsUsed <= 256) ? h.colorsUsed : 256;
    if (h.pixelOffset > start) declared = std::min<size_t>(declared, (h.pixelOffset - start) / entrySize);
    if (declared > (file.size() - start) / entrySize) {
        reporter.Report(kUnableToReadImage);  // the file ends inside its own palette
        return false;
    }
    // With a 40-byte header all 256 entries have always come from offset 54, whatever the file
    // declares; such files keep that result wherever the file holds the bytes.
    const size_t entries = h.headerSize == kWindowsHeaderSize
                               ? std::min<size_t>(256, (file.size() - start) / entrySize)
                               : declared;
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = start + i * entrySize;
        gray[i] = Mean3(file[at], file[at + 1], file[at + 2]);
    }
    return true;
}

// Channel masks of a 16- or 32-bit file: red, green, blue.
bool ReadMasks(std::span<const uint8_t> file, const BmpHeader& h, Storage storage, std::array<uint32_t, 3>& masks,
               Reporter& reporter) {
    if (storage == Storage::kPlain) {
        masks = h.bitCount == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                 : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
        return true;
    }
    // Headers of 52 bytes and more carry the masks themselves; after a shorter header they follow it.
    const size_t at = h.headerSize >= 52 ? kFileHeaderSize + kWindowsHeaderSize : kFileHeaderSize + h.headerSize;
    if (at + 12 > file.size()) {
        reporter.Report(kUnableToReadImage);
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        masks[i] = LoadLE32(file.data() + at + 4 * i);
        if (h.bitCount == 16) masks[i] &= 0xFFFF;
    }
    return true;
}

// Rows stored one after another, each padded to a multiple of four bytes. The pad bytes after the
// last row need not be there.
bool PlainRowsFit(std::span<const uint8_t> file, const BmpHeader& h, uint64_t& stride) {
    const uint64_t rowBytes = static_cast<uint64_t>(h.width) * (h.bitCount / 8);
    stride = (rowBytes + 3) / 4 * 4;
    if (h.pixelOffset > file.size()) return false;
    const uint64_t available = file.size() - h.pixelOffset;
    if (rowBytes > available) return false;
    return static_cast<uint64_t>(h.height - 1) <= (available - rowBytes) / stride;
}

// False when `cancel` was set before the last row.
bool DecodePlain(std::span<const uint8_t> file, const BmpHeader& h, uint64_t stride,
                 const std::array<uint8_t, 256>& palette, const std::array<uint32_t, 3>& masks, uint8_t* out,
                 const std::atomic<bool>* cancel) {
    const size_t width = static_cast<size_t>(h.width);
    const size_t height = static_cast<size_t>(h.height);
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (size_t i = 0; i < height; ++i) {
        if (CancelRequested(cancel)) return false;
        const uint8_t* src = file.data() + h.pixelOffset + i * stride;
        uint8_t* dst = out + (h.topDown ? i : height - 1 - i) * width;
        switch (h.bitCount) {
            case 8:
                for (size_t x = 0; x < width; ++x) dst[x] = palette[src[x]];
                break;
            case 24:  // blue, green, red: the mean does not care about the order
                MeanOfRgbRow({src, 3 * width}, {dst, width});
                break;
            case 16:
                for (size_t x = 0; x < width; ++x, src += 2) {
                    const uint32_t p = LoadLE16(src);
                    dst[x] = Mean3(red.Scaled(p), green.Scaled(p), blue.Scaled(p));
                }
                break;
            default:  // 32
                for (size_t x = 0; x < width; ++x, src += 4) {
                    const uint32_t p = LoadLE32(src);
                    dst[x] = Mean3(red.Scaled(p), green.Scaled(p), blue.Scaled(p));
                }
                break;
        }
    }
    return true;
}

// 8-bit run-length data: pairs (count, index) for runs; 0 then 0 ends a row, 0 then 1 ends the
// picture, 0 then 2 moves right and up by the next two bytes, 0 then n >= 3 copies n indices
// (padded to an even count). Pixels the data skips keep the gray of palette index 0. Data that
// would write outside the picture, or that ends before the last row, is refused. `cancel` is
// looked at at each row's end (and `cancelled` set when it stopped the decode).
bool DecodeRunLength8(std::span<const uint8_t> file, const BmpHeader& h, const std::array<uint8_t, 256>& palette,
                      uint8_t* out, const std::atomic<bool>* cancel, bool& cancelled) {
    const size_t width = static_cast<size_t>(h.width);
    const size_t height = static_cast<size_t>(h.height);
    std::fill(out, out + width * height, palette[0]);
    const size_t end = file.size();
    size_t p = h.pixelOffset;
    size_t x = 0, y = 0;  // y counts file rows, bottom row first
    auto row = [&](size_t fileRow) { return out + (height - 1 - fileRow) * width; };
    for (;;) {
        // The data may stop once the last row is complete, with or without its end marks.
        if (p + 2 > end) return y >= height || (y + 1 == height && x == width);
        const size_t count = file[p];
        const size_t value = file[p + 1];
        p += 2;
        if (count > 0) {
            if (y >= height || count > width - x) return false;
            std::fill_n(row(y) + x, count, palette[value]);
            x += count;
            continue;
        }
        switch (value) {
            case 0:  // end of row
                x = 0;
                ++y;
                if (CancelRequested(cancel)) {
                    cancelled = true;
                    return false;
                }
                break;
            case 1:  // end of picture
                return true;
            case 2: {  // move
                if (p + 2 > end) return false;
                const size_t dx = file[p], dy = file[p + 1];
                p += 2;
                if (dx > width - x || y + dy > height) return false;
                x += dx;
                y += dy;
                break;
            }
            default: {  // literal indices
                const size_t n = value;
                if (y >= height || n > width - x || n > end - p) return false;
                uint8_t* dst = row(y) + x;
                for (size_t i = 0; i < n; ++i) dst[i] = palette[file[p + i]];
                x += n;
                p = std::min(end, p + n + (n & 1));
                break;
            }
        }
    }
}

// A run-length file can describe far more pixels than it has bytes (a row end or the picture end
// leaves the rest blank), so its size says nothing definite; a picture larger than this is not
// believed.
bool RunLengthSizePlausible(std::span<const uint8_t> file, const BmpHeader& h, uint64_t pixels) {
    if (h.pixelOffset > file.size()) return false;
    const uint64_t dataBytes = file.size() - h.pixelOffset;
    return pixels <= 65536 + dataBytes * 1024;
}

}  // namespace

std::optional<GrayImage> ReadBmpGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                               const std::atomic<bool>* cancel) {
    BmpHeader h;
    if (!ParseHeader(file, h, reporter)) return std::nullopt;
    Storage storage = Storage::kPlain;
    if (!ClassifyStorage(h, storage, reporter)) return std::nullopt;

    // The picture's size: positive, within the pixel limit, and something the file can hold.
    if (h.width <= 0 || h.height <= 0) {
        reporter.Report(kUnableToReadImage);
        return std::nullopt;
    }
    const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
    // The decode holds the file and the gray picture, nothing more.
    if (!PictureWithinLimit(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height)) ||
        !DecodeWithinBudget(file.size() + pixels)) {
        reporter.Report(kUnableToReadImage, PictureTooLargeDetail(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height)));
        return std::nullopt;
    }
    uint64_t stride = 0;
    const bool fits = storage == Storage::kRunLength8 ? RunLengthSizePlausible(file, h, pixels)
                                                      : PlainRowsFit(file, h, stride);
    if (!fits) {
        reporter.Report(kUnableToReadImage);
        return std::nullopt;
    }

    std::array<uint8_t, 256> palette{};
    if (h.bitCount == 8 && !BuildGrayPalette(file, h, palette, reporter)) return std::nullopt;
    std::array<uint32_t, 3> masks{};
    if ((h.bitCount == 16 || h.bitCount == 32) && !ReadMasks(file, h, storage, masks, reporter)) {
        return std::nullopt;
    }

    GrayImage image;
    try {
        image.pixels.resize(static_cast<size_t>(pixels));
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToAllocateImage);
        return std::nullopt;
    }
    image.width = static_cast<int32_t>(h.width);
    image.height = static_cast<int32_t>(h.height);
    if (storage == Storage::kRunLength8) {
        bool cancelled = false;
        if (!DecodeRunLength8(file, h, palette, image.pixels.data(), cancel, cancelled)) {
            if (!cancelled) reporter.Report(kUnableToReadImage);
            return std::nullopt;
        }
    } else if (!DecodePlain(file, h, stride, palette, masks, image.pixels.data(), cancel)) {
        return std::nullopt;
    }
    return image;
}

std::optional<GrayImage> ReadBmpGray(const std::string& path, Reporter& reporter) {
    const std::optional<ByteBuffer> file = ReadPictureFile(path, reporter);
    if (!file) return std::nullopt;
    return ReadBmpGrayFromMemory(file->span(), reporter);
}

}  // namespace korvane
