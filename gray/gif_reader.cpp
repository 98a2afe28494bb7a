// GIF files as 8-bit gray pictures, decoded by giflib.
//
// Only the first image counts (an animation shows its first frame). It is drawn at its offset on a
// canvas of the logical screen's size that starts white; the parts of it outside the screen are
// cut off, and pixels of the transparent index named by the graphic control extension before it
// leave the canvas white. Colours come from the image's own colour map, else from the global one;
// an image with neither is refused. An index past the end of its colour map is black.
//
// The image is decoded one line at a time into one line buffer; interlaced lines come in their
// four passes and go straight to their rows.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "gray/loaders.h"
#include "gray/picture.h"

namespace korvane {
namespace {

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), source->size - source->position);
    std::memcpy(out, source->data + source->position, n);
    source->position += n;
    return static_cast<int>(n);
}

// Closes the decoder on every path.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// The four passes of an interlaced image: first row and row step.
constexpr std::array<std::pair<int, int>, 4> kInterlacePasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};

class GifDecoder {
public:
    GifDecoder(GifFileType* gif, uint64_t fileSize, Reporter& reporter, const std::atomic<bool>* cancel)
        : gif_(gif), fileSize_(fileSize), reporter_(reporter), cancel_(cancel) {}

    std::optional<GrayImage> Decode() {
        const int width = gif_->SWidth, height = gif_->SHeight;
        // The canvas is the logical screen, whatever size the image on it has.
        if (width <= 0 || height <= 0) return Refuse("Bad logical screen size");
        if (!PictureWithinLimit(uint64_t(width), uint64_t(height))) {
            return Refuse(PictureTooLargeDetail(uint64_t(width), uint64_t(height)));
        }
        int transparent = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &record) == GIF_ERROR) return Refuse();
            if (record == EXTENSION_RECORD_TYPE) {
                if (!ReadExtension(transparent)) return Refuse();
            } else if (record == IMAGE_DESC_RECORD_TYPE) {
                break;
            } else {
                return Refuse("No image in the file");
            }
        }
        if (DGifGetImageDesc(gif_) == GIF_ERROR) return Refuse();
        const GifImageDesc& desc = gif_->Image;
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
        if (map == nullptr || map->Colors == nullptr) return Refuse("No colour map");
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return Refuse("Bad image size");
        // The decode holds the file, the canvas and one line.
        if (!DecodeWithinBudget(fileSize_ + uint64_t(width) * uint64_t(height) + uint64_t(desc.Width))) {
            return Refuse(PictureTooLargeDetail(uint64_t(width), uint64_t(height)));
        }

        std::array<uint8_t, 256> gray{};  // black past the end of the map
        for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
            const GifColorType& c = map->Colors[i];
            gray[static_cast<size_t>(i)] = static_cast<uint8_t>((c.Red + c.Green + c.Blue) / 3);
        }
        GrayImage canvas;
        std::vector<GifPixelType> line;
        try {
            line.resize(static_cast<size_t>(desc.Width));
        } catch (const std::bad_alloc&) {
            reporter_.Report(kUnableToAllocateImage);
            return std::nullopt;
        }
        if (!SizeGrayImage(canvas, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
            reporter_.Report(kUnableToAllocateImage);
            return std::nullopt;
        }
        std::fill(canvas.pixels.begin(), canvas.pixels.end(), uint8_t{255});

        // The part of each line that lies on the screen.
        const size_t left = static_cast<size_t>(desc.Left);
        const size_t visible = left < size_t(width) ? std::min<size_t>(line.size(), size_t(width) - left) : 0;
        auto draw = [&](int row) {
            const int64_t y = int64_t{desc.Top} + row;
            if (y >= height) return;
            uint8_t* out = canvas.pixels.data() + static_cast<size_t>(y) * size_t(width) + left;
            for (size_t x = 0; x < visible; ++x) {
                const int index = line[x];
                if (index != transparent) out[x] = gray[static_cast<size_t>(index)];
            }
        };
        if (desc.Interlace) {
            for (const auto& [first, step] : kInterlacePasses) {
                for (int row = first; row < desc.Height; row += step) {
                    if (CancelRequested(cancel_)) return std::nullopt;
                    if (DGifGetLine(gif_, line.data(), desc.Width) == GIF_ERROR) return Refuse();
                    draw(row);
                }
            }
        } else {
            for (int row = 0; row < desc.Height; ++row) {
                if (CancelRequested(cancel_)) return std::nullopt;
                if (DGifGetLine(gif_, line.data(), desc.Width) == GIF_ERROR) return Refuse();
                draw(row);
            }
        }
        return canvas;
    }

private:
    // Reads one extension; a graphic control block names the transparent index of the next image.
    bool ReadExtension(int& transparent) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return false;
        }
        return true;
    }

    std::optional<GrayImage> Refuse(std::string_view detail = {}) {
        const char* library = GifErrorString(gif_->Error);
        reporter_.Report(kUnableToReadImage, !detail.empty() ? detail : library != nullptr ? library : "");
        return std::nullopt;
    }

    GifFileType* gif_;
    uint64_t fileSize_;
    Reporter& reporter_;
    const std::atomic<bool>* cancel_;
};

}  // namespace

std::optional<GrayImage> ReadGifGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                               const std::atomic<bool>* cancel) {
    MemorySource source{file.data(), file.size(), 0};
    int error = 0;
    GifHandle gif(DGifOpen(&source, ReadFromMemory, &error));
    if (!gif) {
        if (error == D_GIF_ERR_NOT_ENOUGH_MEM) {
            reporter.Report(kUnableToAllocateImage);
        } else {
            const char* library = GifErrorString(error);
            reporter.Report(kUnableToReadImage, library != nullptr ? library : "");
        }
        return std::nullopt;
    }
    return GifDecoder(gif.get(), file.size(), reporter, cancel).Decode();
}

}  // namespace korvane
