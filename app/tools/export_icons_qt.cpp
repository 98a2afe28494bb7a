// Build step: writes icon 128's images as PNG files for the desktop's icon theme, so that the
// installed icon is the very picture the program shows, written by the same PNG writer as the
// command line's previews.
//   korvane_export_icons OUTPUT_DIR  ->  OUTPUT_DIR/32x32/korvane-gui.png, OUTPUT_DIR/16x16/korvane-gui.png
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/resources.h"
#include "gray/png_writer.h"
#include "platform/icon.h"

namespace {

// 0xAARRGGBB words as red, green, blue, alpha bytes.
std::vector<uint8_t> RgbaBytes(const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> rgba;
    rgba.reserve(argb.size() * 4);
    for (const uint32_t pixel : argb) {
        for (const int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<uint8_t>(pixel >> shift));
    }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const korvane::platform::Icon icon = korvane::app::MainIcon();
    for (const korvane::platform::IconImage& image : icon.Images()) {
        const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / size;
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        const std::string path = (dir / "korvane-gui.png").string();
        std::string problem;
        const std::vector<uint8_t> png =
            korvane::EncodePng(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                               korvane::PngPixels::kRgba, RgbaBytes(image.argb), problem);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        out.close();
        if (png.empty() || !out) {
            std::fprintf(stderr, "Unable to write %s %s\n", path.c_str(), problem.c_str());
            return 1;
        }
    }
    return 0;
}
