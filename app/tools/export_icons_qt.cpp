// Build step: writes icon 128's images as PNG files for the desktop's icon theme, so that the
// installed icon is the very picture the program shows.
//   korvane_export_icons OUTPUT_DIR  ->  OUTPUT_DIR/32x32/korvane-gui.png, OUTPUT_DIR/16x16/korvane-gui.png
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/resources.h"
#include "platform/qt/icon_qt.h"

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
        if (!korvane::platform::qt::SaveIconImagePng(image, path)) {
            std::fprintf(stderr, "Unable to write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
