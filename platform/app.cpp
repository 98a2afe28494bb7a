// The application object, the same on every backend: the one current WinApp and its default
// handlers.
#include <cstdio>

#include "platform/app.h"

namespace korvane::platform {
namespace {

WinApp* g_app = nullptr;

}  // namespace

WinApp::WinApp(const ResourceModule& resources) : resources_(resources) {
    if (!g_app) g_app = this;
}

WinApp::~WinApp() {
    if (g_app == this) g_app = nullptr;
}

WinApp* WinApp::Current() { return g_app; }

bool WinApp::OnCommand(int) { return false; }

void WinApp::OnHelp() {}

void WinApp::OnNoDesktop(std::string_view reason) {
    std::fprintf(stderr, "Unable to show any window: %.*s\n", static_cast<int>(reason.size()), reason.data());
}

}  // namespace korvane::platform
