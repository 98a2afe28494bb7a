// Takes the pictures of the Windows program shown in the README: korvane-gui's dialog drawn by the
// Win32 backend, as a user sees it right after picking a source file, with the output folder
// remembered from an earlier run; and the progress window of a long conversion.
//   korvane_dialog_screenshot.exe OUTPUT.png [progress]
// Runs in a temporary current directory, so no settings file is left behind. The picture is the
// dialog's window, frame and caption included, as the screen shows it.
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/converter_app.h"
#include "app/converter_dialog.h"
#include "app/resources.h"
#include "app/settings.h"
#include "tests/gui/tools/still_dialog.h"
#include "platform/file_dialog.h"
#include "platform/testing.h"
#include "platform/win32/win32.h"

namespace {

namespace drive = korvane::platform::testing;

class PickStory final : public korvane::platform::FileChooser {
public:
    std::optional<std::string> Choose(const korvane::platform::FileDialogRequest&) override {
        return std::string("C:\\Users\\user\\Games\\Story.z5");
    }
};

using korvane::testing::StillDialog;

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    PutBig32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBig32(png, static_cast<uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG of `rgb` (rows top first, 3 bytes a pixel).
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
        raw.insert(raw.end(), row, row + width * 3);
    }
    uLongf packedSize = ::compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (::compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
    packed.resize(packedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(width));
    PutBig32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out.flush());
}

// The window as the screen shows it.
bool CaptureWindow(HWND window, const std::string& path) {
    RECT r{};
    if (!::GetWindowRect(window, &r)) return false;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    const bool copied = ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != FALSE;
    ::GdiFlush();
    std::vector<uint8_t> rgb;
    if (copied && bits) {
        const auto* pixels = static_cast<const uint32_t*>(bits);
        rgb.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
            rgb.push_back(static_cast<uint8_t>(pixels[i] >> 16));
            rgb.push_back(static_cast<uint8_t>(pixels[i] >> 8));
            rgb.push_back(static_cast<uint8_t>(pixels[i]));
        }
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return copied && WritePng(path, w, h, rgb);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && mode != "progress")) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [progress]\n", argv[0]);
        return 2;
    }
    const std::string output = std::filesystem::absolute(argv[1]).string();  // before moving away

    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error) / "korvane-dialog-screenshot";
    std::filesystem::create_directories(temp, error);
    std::filesystem::current_path(temp, error);
    if (error) return 1;
    korvane::app::SaveSettings(korvane::app::SettingsPath(), "C:\\Users\\user\\Helio\\old.hdb");

    PickStory chooser;
    korvane::platform::SetFileChooser(&chooser);
    // As the program starts it: the application object with its three-dimensional controls, the
    // dialog its main window.
    korvane::app::CConverterApp application;
    application.Enable3dControls();
    StillDialog dialog;
    application.SetMainWnd(&dialog);
    bool saved = false;
    const auto letPaint = [] {
        for (int i = 0; i < 30; ++i) {
            drive::ProcessEvents();
            ::Sleep(10);
        }
    };
    drive::RunModal(dialog, [&] {
        drive::Click(dialog, korvane::app::IDC_SOURCE_FILE);
        ::SetFocus(::GetDlgItem(korvane::platform::win32::WindowOf(dialog), IDOK));
        if (mode == "progress") {
            drive::WhenReady([&] { return drive::ProgressWindowOf(dialog).has_value(); }, [&] {
                letPaint();
                if (HWND progress = korvane::platform::win32::ProgressWindowOf(dialog)) saved = CaptureWindow(progress, output);
                dialog.release = true;
            });
            drive::Click(dialog, IDOK);  // returns once the conversion has ended
        } else {
            letPaint();
            saved = CaptureWindow(korvane::platform::win32::WindowOf(dialog), output);
        }
        dialog.EndDialog(IDCANCEL);
    });
    application.SetMainWnd(nullptr);
    korvane::platform::SetFileChooser(nullptr);
    std::filesystem::current_path(temp.parent_path(), error);
    std::filesystem::remove_all(temp, error);
    if (!saved) std::fprintf(stderr, "Unable to save the picture\n");
    return saved ? 0 : 1;
}
