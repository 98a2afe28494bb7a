#include "gray/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>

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


// Every picture format but BMP may be as large as a source can be.
constexpr size_t kMaxPictureStreamBytes = std::numeric_limits<int32_t>::max();

size_t PictureStreamLimit(std::span<const uint8_t> head, std::string_view path) {
    switch (PictureFormatOf(head, path)) {
        case PictureFormat::kBmp:
            return kMaxBmpStreamBytes;
        case PictureFormat::kJpeg:
            // A JPEG chosen by its name alone must still begin with FF D8, or the JPEG loader
            // refuses it: a stream that does not is not read on.
            if (!StartsWith(head, "\xFF\xD8")) return head.size();
            return kMaxPictureStreamBytes;
        default:
            return kMaxPictureStreamBytes;
    }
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
                                                   Reporter& reporter) {
    switch (PictureFormatOf(file.first(std::min(file.size(), kPictureHeadSize)), path)) {
        case PictureFormat::kJpeg:
            return ReadJpegGrayFromMemory(file, reporter);
        case PictureFormat::kPng:
            return ReadPngGrayFromMemory(file, reporter);
        case PictureFormat::kGif:
            return ReadGifGrayFromMemory(file, reporter);
        case PictureFormat::kWebp:
            return ReadWebpGrayFromMemory(file, reporter);
        case PictureFormat::kBmp:
            break;
    }
    return ReadBmpGrayFromMemory(file, reporter);
}

std::optional<GrayImage> ReadPictureGray(const std::string& path, Reporter& reporter) {
    const auto file = ReadPictureFile(path, PictureStreamLimit, reporter);
    if (!file) return std::nullopt;
    return ReadPictureGrayFromMemory(*file, path, reporter);
}

std::optional<std::vector<uint8_t>> ReadPictureFile(const std::string& path, StreamLimit streamLimit,
                                                    Reporter& reporter) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        reporter.Report(kUnableToOpenImage);
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        reporter.Report(kUnableToOpenImage);
        return std::nullopt;
    }
    // One read of the whole file; the length is only a hint, so a file that cannot seek or that
    // changes meanwhile is still read to its end.
    const bool regular = std::filesystem::is_regular_file(path, ec);
    long length = -1;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) length = std::ftell(f.get());
    std::rewind(f.get());
    std::vector<uint8_t> bytes;
    try {
        size_t capacity = length > 0 ? static_cast<size_t>(length) + 1 : 65536;
        size_t used = 0;
        size_t limit = std::numeric_limits<size_t>::max();
        for (;;) {
            bytes.resize(capacity);
            used += std::fread(bytes.data() + used, 1, capacity - used, f.get());
            if (!regular && limit == std::numeric_limits<size_t>::max() && used >= kPictureHeadSize) {
                limit = streamLimit(std::span<const uint8_t>(bytes).first(kPictureHeadSize), path);
            }
            if (used > limit) {
                reporter.Report(kUnableToReadImage);
                return std::nullopt;
            }
            if (used < capacity) break;
            capacity = used > limit / 2 ? limit + 1 : capacity * 2;  // one byte past the limit tells
        }
        bytes.resize(used);
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToAllocateImage);
        return std::nullopt;
    }
    if (std::ferror(f.get())) {
        reporter.Report(kUnableToReadImage);
        return std::nullopt;
    }
    return bytes;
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
