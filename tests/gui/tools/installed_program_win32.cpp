// Looks at what the installer left, from outside, as Explorer and the user meet it:
//   installed_program shortcut LINK.lnk   the link's target, arguments and working folder
//   installed_program fields              waits for the program's dialog, prints its source, type,
//                                         name and output fields, then closes it with Cancel
// One "key=value" line each, UTF-8. The installed program is another process, so its dialog is
// read through the system's messages to its controls, by the same ids the dialog tests use.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "app/resources.h"
#include "base/text_win32.h"

namespace {

void Print(const char* key, const std::wstring& value) {
    const std::string line = std::string(key) + "=" + korvane::WideToUtf8(value) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

int Shortcut(const wchar_t* path) {
    if (FAILED(::CoInitialize(nullptr))) return 1;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path, STGM_READ))) {
        wchar_t text[MAX_PATH * 4] = {};
        if (SUCCEEDED(link->GetPath(text, MAX_PATH * 4, nullptr, 0))) Print("target", text);
        text[0] = L'\0';
        if (SUCCEEDED(link->GetArguments(text, MAX_PATH * 4))) Print("arguments", text);
        text[0] = L'\0';
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 4))) Print("working-folder", text);
        status = 0;
    } else {
        std::fprintf(stderr, "installed_program: cannot read the link\n");
    }
    if (file) file->Release();
    if (link) link->Release();
    ::CoUninitialize();
    return status;
}

std::wstring ControlText(HWND dialog, int id) {
    HWND control = ::GetDlgItem(dialog, id);
    if (!control) return L"(no control)";
    // WM_GETTEXT is carried across processes; GetWindowText of another program's control is not.
    const LRESULT length = ::SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = ::SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(got));
    return text;
}

int Fields() {
    // The dialog fills its fields before it is shown: once visible, they hold what it took.
    HWND dialog = nullptr;
    for (int i = 0; i < 600; ++i) {  // a minute at most
        dialog = ::FindWindowW(L"#32770", L"Korvane GUI");
        if (dialog && ::IsWindowVisible(dialog)) break;
        dialog = nullptr;
        ::Sleep(100);
    }
    if (!dialog) {
        std::fprintf(stderr, "installed_program: the dialog did not appear\n");
        return 1;
    }
    Print("source", ControlText(dialog, korvane::app::IDC_SOURCE_PATH));
    Print("type", ControlText(dialog, korvane::app::IDC_HELIO_TYPE));
    Print("name", ControlText(dialog, korvane::app::IDC_HELIO_NAME));
    Print("output", ControlText(dialog, korvane::app::IDC_OUTPUT_PATH));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"shortcut" && argc == 3) return Shortcut(argv[2]);
    if (command == L"fields" && argc == 2) return Fields();
    std::fprintf(stderr, "usage: installed_program shortcut LINK.lnk | fields\n");
    return 2;
}
