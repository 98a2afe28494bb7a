// The Win32 side of the layer, shared by the backend's files. Include it after every other
// header of the layer: <windows.h> defines as macros many names the layer declares (IDOK, MB_OK,
// SC_CLOSE, ...; their values are the same) and function names that the layer uses for its own
// operations (LoadString, MessageBox, GetWindowText, ...), which are taken back below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/system.h"

namespace korvane::platform::win32::before_windows_h {
inline constexpr unsigned kValues[] = {IDOK, IDCANCEL, MB_OK, MB_ICONERROR, MF_STRING, MF_SEPARATOR, SC_MINIMIZE,
                                       SC_CLOSE, SC_RESTORE, SM_CXICON, SM_CYICON, SM_CXSMICON, SM_CYSMICON,
                                       OFN_OVERWRITEPROMPT, OFN_HIDEREADONLY};
}

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#undef AppendMenu
#undef GetCurrentDirectory
#undef GetDlgItemText
#undef GetWindowText
#undef LoadIcon
#undef LoadString
#undef MessageBox
#undef SetDlgItemText
#undef SetWindowText

namespace korvane::platform::win32 {

// The layer's constants are the system's own.
namespace check {
inline constexpr unsigned kSystem[] = {IDOK, IDCANCEL, MB_OK, MB_ICONERROR, MF_STRING, MF_SEPARATOR, SC_MINIMIZE,
                                       SC_CLOSE, SC_RESTORE, SM_CXICON, SM_CYICON, SM_CXSMICON, SM_CYSMICON,
                                       OFN_OVERWRITEPROMPT, OFN_HIDEREADONLY};
constexpr bool Same() {
    for (size_t i = 0; i < std::size(kSystem); ++i) {
        if (kSystem[i] != before_windows_h::kValues[i]) return false;
    }
    return true;
}
static_assert(Same(), "the layer's constants differ from <windows.h>");
}  // namespace check

HINSTANCE ModuleInstance();
// Common controls 6 (with the manifest) and the standard window classes, once.
void InitControls();
// Whether Enable3dControls was called: dialogs then ask for the three-dimensional look.
bool ThreeDControls();

// The window's icon handle for an icon's image of that size (or its largest), made once and kept
// for the life of the process; nullptr for a null icon.
HICON IconHandle(const Icon& icon, int width, int height);

// The in-memory dialog template (DLGTEMPLATE, then its DLGITEMTEMPLATEs, each on a DWORD
// boundary) for our template, in dialog units, with the font the template names.
std::vector<DWORD> BuildDialogTemplate(const DialogTemplate& tmpl, bool threeD);

// "Description|*.a;*.b|Other|*.*||" as the system's file dialogs want it: each '|' a NUL, the
// whole ended by two NULs.
std::wstring SystemFilter(std::string_view filter);

// The parameters of the system's open or save dialog for a request: its filter, the flags it
// names (in the Explorer style), the default extension without its dot, the initial file name in a
// buffer far beyond the old 260 characters, the owner's window.
class FileDialogSetup {
public:
    static constexpr size_t kPathBuffer = 32768;

    explicit FileDialogSetup(const FileDialogRequest& request);
    FileDialogSetup(const FileDialogSetup&) = delete;
    FileDialogSetup& operator=(const FileDialogSetup&) = delete;

    OPENFILENAMEW& Parameters() { return parameters_; }
    // The file name the dialog wrote back, in UTF-8.
    std::string ChosenPath() const;

private:
    std::wstring filter_;
    std::wstring extension_;
    std::wstring file_;
    OPENFILENAMEW parameters_{};
};

// The window of a running dialog (nullptr before DoModal and after it returns), the dialog of a
// window, and the dialogs running now, innermost last.
HWND WindowOf(const Dialog& dialog);
Dialog* DialogOf(HWND window);
std::vector<Dialog*> RunningDialogs();
// EndDialog has been called in the current run (or there is none).
bool HasEnded(const Dialog& dialog);

// A background task runs for the dialog (it shows the wait cursor), and the progress window it
// shows (nullptr when none).
void SetBusy(Dialog& dialog, bool busy);
void SetProgressWindow(Dialog& dialog, HWND window);
HWND ProgressWindowOf(const Dialog& dialog);

// The items of a menu as the system holds them.
std::vector<Menu::Item> MenuItems(HMENU menu);

}  // namespace korvane::platform::win32

namespace korvane::platform {

struct Dialog::Impl : backend::DialogState {
    using DialogState::DialogState;
    HWND hwnd = nullptr;  // from WM_INITDIALOG to the end of DoModal
    size_t mirroredItems = 0;          // how many of systemMenu's items the real menu holds
    bool busy = false;                 // a background task runs for it
    HWND progressWindow = nullptr;     // that task's progress window, once shown

    void ReadSystemMenu();
    void MirrorSystemMenu();
    void ShowSystemMenu(POINT at);
    HWND Control(int id) const { return hwnd ? ::GetDlgItem(hwnd, id) : nullptr; }
};

}  // namespace korvane::platform
