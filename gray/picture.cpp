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

bool StartsWith(std::span<const uint8_t> head, std::string_view signature) {
    return head.size() >= signature.size() && std::memcmp(head.data(), signature.data(), signature.size()) == 0;
}


// Asks for large pages under a large picture before its memory is first touched: a 6000 x 4000
// photo is 24 MB, which is about 6000 faults at 4 KB a page but a dozen at 2 MB.
void PreferLargePages([[maybe_unused]] uint8_t* start, [[maybe_unused]] size_t size) {
#ifdef __linux__
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(kLargePage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // only advice
#endif
}

}  // namespace

bool EndsWithJpg(std::string_view path) { return EndsWithIgnoringCase(path, ".jpg"); }

PictureFormat PictureFormatOf(std::span<const uint8_t> head, std::string_view path) {
    if (StartsWith(head, "\xFF\xD8\xFF")) return PictureFormat::kJpeg;
    if (StartsWith(head, "BM")) return PictureFormat::kBmp;
    if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return PictureFormat::kPng;
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return PictureFormat::kGif;
    if (StartsWith(head, "RIFF") && head.size() >= 12 && std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
        return PictureFormat::kWebp;
    }
    return EndsWithJpg(path) ? PictureFormat::kJpeg : PictureFormat::kBmp;
}

std::optional<GrayImage> ReadPictureGrayFromMemory(std::span<const uint8_t> file, std::string_view path,
                                                   Reporter& reporter, const std::atomic<bool>* cancel) {
    switch (PictureFormatOf(file.first(std::min(file.size(), kPictureHeadSize)), path)) {
        case PictureFormat::kJpeg:
            return ReadJpegGrayFromMemory(file, reporter, cancel);
        case PictureFormat::kPng:
            return ReadPngGrayFromMemory(file, reporter, cancel);
        case PictureFormat::kGif:
            return ReadGifGrayFromMemory(file, reporter, cancel);
        case PictureFormat::kWebp:
            return ReadWebpGrayFromMemory(file, reporter, cancel);
        case PictureFormat::kBmp:
            break;
    }
    return ReadBmpGrayFromMemory(file, reporter, cancel);
}

std::optional<GrayImage> ReadPictureGray(const std::string& path, Reporter& reporter,
                                         const std::atomic<bool>* cancel) {
    const std::optional<ByteBuffer> file = ReadPictureFile(path, reporter, cancel);
    if (!file) return std::nullopt;
    return ReadPictureGrayFromMemory(file->span(), path, reporter, cancel);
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

bool SizeGrayImage(GrayImage& image, uint32_t width, uint32_t height) noexcept {
    const size_t size = static_cast<size_t>(width) * height;
    try {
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
    const size_t width = std::min(gray.size(), ga.size() / 2);
    const uint8_t* p = ga.data();
    for (size_t x = 0; x < width; ++x, p += 2) gray[x] = OverWhite(p[0], p[1]);
}

void MeanOfRgbaRowOverWhite(std::span<const uint8_t> rgba, std::span<uint8_t> gray) {
    const size_t width = std::min(gray.size(), rgba.size() / 4);
    const uint8_t* p = rgba.data();
    for (size_t x = 0; x < width; ++x, p += 4) {
        const unsigned a = p[3];
        gray[x] = a == 255 ? static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3u) : PaletteGray(p[0], p[1], p[2], a);
    }
}

}  // namespace korvane
