// Build step: writes icon 128's images as PNG files, so that the installed icon and the page's are
// the very picture the program shows, written by the same PNG writer as the command line's
// previews. Plain C++ over the icon data (app/resources.cpp, platform/icon.cpp): the Linux build
// runs it natively for the desktop's icon theme, the browser build under node for the page.
//   korvane_export_icons OUTPUT_DIR         ->  OUTPUT_DIR/32x32/korvane-gui.png, OUTPUT_DIR/16x16/korvane-gui.png
//   korvane_export_icons --page OUTPUT_DIR  ->  OUTPUT_DIR/icon-32.png, OUTPUT_DIR/icon-192.png (the 32 x 32
//                                               image, the second with each pixel a square of 6)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/resources.h"
#include "gray/png_writer.h"
#include "platform/icon.h"

namespace {

// 0xAARRGGBB words as red, green, blue, alpha bytes, each pixel a square of `scale` pixels.
std::vector<uint8_t> RgbaBytes(const korvane::platform::IconImage& image, int scale) {
    std::vector<uint8_t> rgba;
    rgba.reserve(image.argb.size() * 4 * scale * scale);
    for (int y = 0; y < image.height * scale; ++y) {
        for (int x = 0; x < image.width * scale; ++x) {
            const uint32_t pixel = image.argb[(y / scale) * image.width + x / scale];
            for (const int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<uint8_t>(pixel >> shift));
        }
    }
    return rgba;
}

bool Write(const korvane::platform::IconImage& image, int scale, const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::string problem;
    const std::vector<uint8_t> png =
        korvane::EncodePng(static_cast<uint32_t>(image.width * scale), static_cast<uint32_t>(image.height * scale),
                           korvane::PngPixels::kRgba, RgbaBytes(image, scale), problem);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (png.empty() || !out) {
        std::fprintf(stderr, "Unable to write %s %s\n", path.string().c_str(), problem.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool page = argc == 3 && std::strcmp(argv[1], "--page") == 0;
    if (argc != 2 && !page) {
        std::fprintf(stderr, "usage: %s [--page] OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[argc - 1];
    const korvane::platform::Icon icon = korvane::app::MainIcon();
    if (page) {
        const korvane::platform::IconImage* image = icon.ImageForSize(32, 32);
        if (image == nullptr || image->width != 32) return 1;
        // The manifest's icon: 192 pixels, what a phone's home screen asks for at least.
        return Write(*image, 1, dir / "icon-32.png") && Write(*image, 6, dir / "icon-192.png") ? 0 : 1;
    }
    for (const korvane::platform::IconImage& image : icon.Images()) {
        const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
        if (!Write(image, 1, dir / size / "korvane-gui.png")) return 1;
    }
    return 0;
}
