#include "app/converter_app.h"

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "platform/dialog.h"

namespace korvane::app {

CConverterApp::CConverterApp() : platform::WinApp(ProgramResources()) {}

bool CConverterApp::InitInstance() {
    Enable3dControls();
    CConverterDialog dialog(nullptr);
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

}  // namespace korvane::app
