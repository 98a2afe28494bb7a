// The platform's entry point on Win32.
// Implements: WinMain (the common controls registered, the files named on the command line taken
//   in UTF-16, the application object's InitInstance, then a message loop for a program that
//   would go on), Enable3dControls.
// Leaves to the system: everything else about the process and its windows.
// Leaves to the shared layer (platform/app.cpp): the one current application object and its
//   default handlers.
#include <string>
#include <vector>

#include "platform/win32/text_win32.h"
#include "platform/win32/win32.h"

namespace korvane::platform {
namespace {
bool g_threeD = false;
}

namespace win32 {

HINSTANCE ModuleInstance() { return ::GetModuleHandleW(nullptr); }

void InitControls() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
        return ::InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)done;
}

bool ThreeDControls() { return g_threeD; }

}  // namespace win32

void WinApp::Enable3dControls() { g_threeD = true; }

namespace {

// The files after the program's name, from the system's own UTF-16 command line: main()'s narrow
// arguments are in the ANSI code page, which cannot hold every file name. Each becomes a full
// path, as Explorer's "Open with" gives it.
std::vector<std::string> FilesFromCommandLine() {
    std::vector<std::string> files;
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments) return files;
    for (int i = 1; i < count; ++i) {
        const std::wstring given = arguments[i];
        if (given.empty()) continue;
        std::wstring full(MAX_PATH, L'\0');
        DWORD length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length >= full.size()) {
            full.resize(length);
            length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        }
        full.resize(length < full.size() ? length : 0);
        files.push_back(win32::Narrow(full.empty() ? given : full));
    }
    ::LocalFree(arguments);
    return files;
}

}  // namespace

int WinMain(int, char**) {
    win32::InitControls();
    WinApp* app = WinApp::Current();
    if (!app) return 1;
    app->SetCommandLineFiles(FilesFromCommandLine());
    if (!app->InitInstance()) return 0;
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace korvane::platform
