// Window icons on Win32.
// Implements: an HICON for each of the layer's icon images (a 32-bit colour bitmap with its alpha
//   channel and a mask for the transparent pixels), made once and kept for the program's run.
// Leaves to the system: drawing them. Leaves to the shared layer (platform/icon.cpp): the images
//   and which of them fits a size.
#include <map>
#include <memory>

#include "platform/win32/win32.h"

namespace korvane::platform::win32 {
namespace {

HICON MakeIcon(const IconImage& image) {
    const int w = image.width, h = image.height;
    if (w <= 0 || h <= 0 || image.argb.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return nullptr;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top row first, as the image holds them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour || !bits) return nullptr;
    std::copy(image.argb.begin(), image.argb.end(), static_cast<uint32_t*>(bits));  // BGRA in memory

    // Mask rows are padded to 16 bits; a set bit is a transparent pixel.
    const int stride = ((w + 15) / 16) * 2;
    std::vector<uint8_t> mask(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((image.argb[static_cast<size_t>(y * w + x)] >> 24) == 0)
                mask[static_cast<size_t>(y * stride + x / 8)] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    }
    HBITMAP monochrome = ::CreateBitmap(w, h, 1, 1, mask.data());

    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = monochrome;
    parts.hbmColor = colour;
    HICON icon = ::CreateIconIndirect(&parts);
    ::DeleteObject(colour);
    if (monochrome) ::DeleteObject(monochrome);
    return icon;
}

struct Handles {
    Icon keep;  // holds the images, so that their address names them for the life of the cache
    std::map<const IconImage*, HICON> byImage;
};

}  // namespace

HICON IconHandle(const Icon& icon, int width, int height) {
    const IconImage* image = icon.ImageForSize(width, height);
    if (!image) return nullptr;
    static std::map<const void*, Handles> cache;
    Handles& handles = cache[&icon.Images()];
    if (handles.keep.IsNull()) handles.keep = icon;
    auto [it, inserted] = handles.byImage.try_emplace(image, nullptr);
    if (inserted) it->second = MakeIcon(*image);
    return it->second;
}

}  // namespace korvane::platform::win32
