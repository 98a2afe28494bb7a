#include "app/converter_app.h"

#include <cstdio>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "platform/dialog.h"

namespace korvane::app {

CConverterApp::CConverterApp() : platform::WinApp(ProgramResources()) {}

bool CConverterApp::InitInstance() {
    Enable3dControls();
    CConverterDialog dialog(nullptr);
    dialog.SetStartFiles(CommandLineFiles());
    SetMainWnd(&dialog);
    dialog.DoModal();  // OK or Cancel: either way the program is done
    SetMainWnd(nullptr);
    return false;
}

bool CConverterApp::OnCommand(int id) {
    if (id == platform::ID_HELP) {
        OnHelp();
        return true;
    }
    return platform::WinApp::OnCommand(id);
}

void CConverterApp::OnNoDesktop(std::string_view reason) {
    // One plain line: what is missing and the two ways that work without a desktop.
    std::fprintf(stderr,
                 "korvane-gui: %.*s; run it on a virtual display with \"xvfb-run -a korvane-gui\", or use the "
                 "command line \"korvane\" (korvane --help)\n",
                 static_cast<int>(reason.size()), reason.data());
}

}  // namespace korvane::app
