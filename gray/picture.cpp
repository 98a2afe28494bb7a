/*
 * Recognises a picture's format from its first bytes and hands the whole file to the matching
 * loader, which yields a gray image. Control runs from ReadPictureGray through ReadPictureFile,
 * which loads the file into memory, to ReadPictureGrayFromMemory, which picks the loader. The
 * content decides, and the caller's fallback format counts only when no signature matches. The
 * remaining functions size a gray image and turn rows with alpha into gray over white.
 */
#include "gray/picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/file_io.h"
#include "base/text.h"
#include "gray/loaders.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace korvane {
namespace {

// The signature's length comes from its string_view, so a plain literal with a zero byte inside
// would be cut short there and match too much.
bool StartsWith(std::span<const uint8_t> head, std::string_view signature) {
    return head.size() >= signature.size() && std::memcmp(head.data(), signature.data(), signature.size()) == 0;
}

// An ISO media file starts with its ftyp box: a 32-bit big-endian size, "ftyp", the major brand,
// a minor version, then compatible brands to the box's end. Phones write "heic" or "mif1" as the
// major brand, some tools an unrelated one with the HEIF brands among the compatible ones.
bool IsHeif(std::span<const uint8_t> head) {
    if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const uint32_t boxSize = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
    // Brands are read only inside both the box and the bytes at hand. A box size below 12 leaves
    // no room for one, so the loop does not run.
    const size_t end = std::min<size_t>(head.size(), boxSize);
    static constexpr std::string_view kBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                                   "hevx", "mif1", "msf1", "avif", "avis"};
    // With a box of 24 bytes this looks at offsets 8, 16 and 20, stepping over the minor version
    // at 12.
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // the minor version is no brand
        const std::string_view brand(reinterpret_cast<const char*>(head.data() + at), 4);
        if (std::find(std::begin(kBrands), std::end(kBrands), brand) != std::end(kBrands)) return true;
    }
    return false;
}


// Asks for large pages under a large picture before its memory is first touched: a 6000 x 4000
// photo is 24 MB, which is about 6000 faults at 4 KB a page but a dozen at 2 MB.
void PreferLargePages([[maybe_unused]] uint8_t* start, [[maybe_unused]] size_t size) {
#ifdef __linux__
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    // The start is rounded up and the end down, so that only whole 2 MB pages inside the buffer
    // are named. A buffer from 3 MB to 27 MB gets advice for 4 MB to 26 MB; a small one may hold
    // no whole page and gets none.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(kLargePage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // only advice
#endif
}

}  // namespace

// Every name without a .jpg ending gives BMP, ".jpeg" and ".png" included.
PictureFormat FormatByName(std::string_view fileName) {
    return EndsWithIgnoringCase(fileName, ".jpg") ? PictureFormat::kJpeg : PictureFormat::kBmp;
}

PictureFormat PictureFormatOf(std::span<const uint8_t> head, PictureFormat unnamed) {
    if (StartsWith(head, "\xFF\xD8\xFF")) return PictureFormat::kJpeg;
    if (StartsWith(head, "BM")) return PictureFormat::kBmp;
    if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return PictureFormat::kPng;
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return PictureFormat::kGif;
    // RIFF is a container that WAV and AVI use too, so the form type at offset 8, after the 32-bit
    // size, has to match as well.
    if (StartsWith(head, "RIFF") && head.size() >= 12 && std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
        return PictureFormat::kWebp;
    }
    if (IsHeif(head)) return PictureFormat::kHeif;
    return unnamed;
}

// Only the JPEG loader is given the thumbnail, so for other formats it is left untouched. The HEIF
// loader takes no cancel flag.
std::optional<GrayImage> ReadPictureGrayFromMemory(std::span<const uint8_t> file, PictureFormat unnamed,
                                                   Reporter& reporter, const std::atomic<bool>* cancel,
                                                   ColourThumbnail* thumbnail) {
    switch (PictureFormatOf(file.first(std::min(file.size(), kPictureHeadSize)), unnamed)) {
        case PictureFormat::kJpeg:
            return ReadJpegGrayFromMemory(file, reporter, cancel, thumbnail);
        case PictureFormat::kPng:
            return ReadPngGrayFromMemory(file, reporter, cancel);
        case PictureFormat::kGif:
            return ReadGifGrayFromMemory(file, reporter, cancel);
        case PictureFormat::kWebp:
            return ReadWebpGrayFromMemory(file, reporter, cancel);
        case PictureFormat::kHeif:
            return ReadHeifGrayFromMemory(file, reporter);
        case PictureFormat::kBmp:
            break;
    }
    return ReadBmpGrayFromMemory(file, reporter, cancel);
}

std::optional<GrayImage> ReadPictureGray(const std::string& path, PictureFormat unnamed, Reporter& reporter,
                                         const std::atomic<bool>* cancel, ColourThumbnail* thumbnail) {
    // The buffer has to outlive the decoding below, which reads it through a span.
    const std::optional<ByteBuffer> file = ReadPictureFile(path, reporter, cancel);
    if (!file) return std::nullopt;
    return ReadPictureGrayFromMemory(file->span(), unnamed, reporter, cancel, thumbnail);
}

std::optional<ByteBuffer> ReadPictureFile(const std::string& path, Reporter& reporter,
                                          const std::atomic<bool>* cancel) {
    ReadPolicy policy;
    policy.cancel = cancel;
    policy.openFailed = kUnableToOpenImage;
    policy.readFailed = kUnableToReadImage;
    policy.tooLarge = kUnableToReadImage;
    policy.noMemory = kUnableToAllocateImage;
    policy.maxStreamSize = kMaxPictureStreamBytes;
    return ReadWholeFile(path, policy, reporter);
}

std::string PictureTooLargeDetail(uint64_t width, uint64_t height) {
    return "picture too large: " + std::to_string(width) + " x " + std::to_string(height);
}

// Width and height are set only once the memory is there, so a false return leaves them as they
// were. Both must fit in an int32_t.
bool SizeGrayImage(GrayImage& image, uint32_t width, uint32_t height) noexcept {
    // Widened before multiplying: 70000 x 70000 would wrap in 32 bits.
    const size_t size = static_cast<size_t>(width) * height;
    try {
        // Reserving first gives the advice an address while the new elements do not exist yet;
        // resize then stays within that capacity and does not move the buffer.
        image.pixels.reserve(size);
        PreferLargePages(image.pixels.data(), size);
        image.pixels.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    return true;
}

void GrayAlphaRowOverWhite(std::span<const uint8_t> ga, std::span<uint8_t> gray) {
    // The shorter span sets the width: a trailing odd byte is ignored, and gray pixels without a
    // source keep their value.
    const size_t width = std::min(gray.size(), ga.size() / 2);
    const uint8_t* p = ga.data();
    for (size_t x = 0; x < width; ++x, p += 2) gray[x] = OverWhite(p[0], p[1]);
}

void MeanOfRgbaRowOverWhite(std::span<const uint8_t> rgba, std::span<uint8_t> gray) {
    const size_t width = std::min(gray.size(), rgba.size() / 4);
    const uint8_t* p = rgba.data();
    for (size_t x = 0; x < width; ++x, p += 4) {
        const unsigned a = p[3];
        // Opaque pixels need no blending and take the plain mean, rounded down: 10, 20, 32 gives
        // 62 / 3 = 20.
        gray[x] = a == 255 ? static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3u) : PaletteGray(p[0], p[1], p[2], a);
    }
}

}  // namespace korvane
