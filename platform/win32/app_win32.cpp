// The platform's entry point on Win32.
// Implements: WinMain (the common controls registered, the application object's InitInstance,
//   then a message loop for a program that would go on), Enable3dControls.
// Leaves to the system: everything else about the process and its windows.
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

int WinMain(int, char**) {
    win32::InitControls();
    WinApp* app = WinApp::Current();
    if (!app) return 1;
    if (!app->InitInstance()) return 0;
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace korvane::platform
