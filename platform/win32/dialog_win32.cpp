// Dialogs and controls on Win32: our templates become in-memory dialog templates that the system's
// dialog manager lays out and runs (DialogBoxIndirectParamW), and the controls are the system's
// own, addressed by id through their messages.
// Implements: the template in the system's binary form, the dialog procedure that sends messages
//   to the layer's handlers, the system menu's items mirrored from the program's, dropped files,
//   the edit and combo-box operations the program uses.
// Leaves to the system: layout in dialog units, drawing, focus, tab order, Enter and Esc, the
//   system menu itself and its commands' default handling, painting the minimised window.
// Leaves to the shared layer (platform/dialog.cpp): finding the template by its id, the default
//   handlers (OK, Cancel, Help, the lists' items), binding controls, the modal owner.
#include <algorithm>

#include "platform/win32/text_win32.h"
#include "platform/win32/win32.h"

namespace korvane::platform {

using win32::Narrow;
using win32::Widen;

namespace {

// Predefined window classes, by their atoms in a dialog item template.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

// Writes the words of a dialog template.
class TemplateWriter {
public:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Short(int value) { Word(static_cast<WORD>(static_cast<int16_t>(value))); }
    void Text(std::string_view utf8) {
        for (wchar_t c : Widen(utf8)) Word(static_cast<WORD>(c));
        Word(0);
    }
    void AlignDword() {
        if (words_.size() % 2 != 0) Word(0);
    }
    std::vector<DWORD> Take() {
        AlignDword();
        std::vector<DWORD> out(words_.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) out[i] = MAKELONG(words_[2 * i], words_[2 * i + 1]);
        return out;
    }

private:
    std::vector<WORD> words_;
};

DWORD ControlStyle(const ControlTemplate& c, WORD& windowClass) {
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (c.styles & style::kTabStop) style |= WS_TABSTOP;
    if (c.styles & style::kGroup) style |= WS_GROUP;
    if (c.styles & style::kBorder) style |= WS_BORDER;
    if (c.styles & style::kVScroll) style |= WS_VSCROLL;
    switch (c.kind) {
        case ControlKind::kPushButton:
            windowClass = kButtonClass;
            style |= (c.styles & style::kDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            break;
        case ControlKind::kEdit:
            windowClass = kEditClass;
            style |= ES_LEFT;
            if (c.styles & style::kAutoHScroll) style |= ES_AUTOHSCROLL;
            break;
        case ControlKind::kStatic:
            windowClass = kStaticClass;
            style |= (c.styles & style::kRightAlign) ? SS_RIGHT : SS_LEFT;
            if (c.styles & style::kNoPrefix) style |= SS_NOPREFIX;
            break;
        case ControlKind::kIcon:
            windowClass = kStaticClass;
            style |= SS_ICON;
            break;
        case ControlKind::kComboBox:
            windowClass = kComboBoxClass;
            style |= (c.styles & style::kDropDown) ? CBS_DROPDOWN : CBS_DROPDOWNLIST;
            if (c.styles & style::kSort) style |= CBS_SORT;
            if (c.styles & style::kAutoHScroll) style |= CBS_AUTOHSCROLL;
            break;
    }
    return style;
}

bool IsClass(HWND window, const wchar_t* className) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    return ::lstrcmpiW(name, className) == 0;
}

bool IsComboBox(HWND window) { return IsClass(window, L"ComboBox"); }

std::string WindowText(HWND window) {
    if (!window) return {};
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return Narrow(text);
}

std::vector<Dialog*>& Running() {
    static std::vector<Dialog*> running;
    return running;
}

}  // namespace

namespace win32 {

std::vector<DWORD> BuildDialogTemplate(const DialogTemplate& tmpl, bool threeD) {
    const uint32_t ds = tmpl.styles;
    DWORD style = DS_SETFONT | DS_CENTER;
    if (ds & dialog_style::kPopup) style |= WS_POPUP;
    if (ds & dialog_style::kVisible) style |= WS_VISIBLE;
    if (ds & dialog_style::kCaption) style |= WS_CAPTION;
    if (ds & dialog_style::kSysMenu) style |= WS_SYSMENU;
    if (ds & dialog_style::kModalFrame) style |= DS_MODALFRAME;
    if (threeD) style |= DS_3DLOOK;
    const DWORD exStyle = (ds & dialog_style::kAppWindow) ? WS_EX_APPWINDOW : 0;

    TemplateWriter w;
    w.Dword(style);
    w.Dword(exStyle);
    w.Word(static_cast<WORD>(tmpl.controls.size()));
    w.Short(0);
    w.Short(0);
    w.Short(tmpl.cx);
    w.Short(tmpl.cy);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(tmpl.caption);
    w.Word(static_cast<WORD>(tmpl.fontPoints > 0 ? tmpl.fontPoints : 8));
    w.Text(tmpl.fontName.empty() ? std::string_view("MS Sans Serif") : std::string_view(tmpl.fontName));

    for (const ControlTemplate& c : tmpl.controls) {
        w.AlignDword();
        WORD windowClass = kStaticClass;
        DWORD itemStyle = ControlStyle(c, windowClass);
        DWORD itemExStyle = 0;
        if (threeD && (itemStyle & WS_BORDER) && windowClass == kEditClass) {
            // The three-dimensional look: a field sits sunken in the dialog.
            itemStyle &= ~static_cast<DWORD>(WS_BORDER);
            itemExStyle |= WS_EX_CLIENTEDGE;
        }
        w.Dword(itemStyle);
        w.Dword(itemExStyle);
        w.Short(c.x);
        w.Short(c.y);
        w.Short(c.cx);
        w.Short(c.cy);
        w.Word(static_cast<WORD>(c.id));  // -1 becomes 0xFFFF, the id of controls never addressed
        w.Word(0xFFFF);
        w.Word(windowClass);
        w.Text(c.kind == ControlKind::kIcon ? std::string_view() : std::string_view(c.text));
        w.Word(0);  // no creation data
    }
    return w.Take();
}

std::vector<Dialog*> RunningDialogs() { return Running(); }

}  // namespace win32

// What a paint device context holds while OnPaint draws.
struct PaintDC::Impl {
    HWND hwnd = nullptr;
    PAINTSTRUCT ps{};
    HDC hdc = nullptr;
};

// ---- the dialog procedure ----

class DialogHost {
public:
    static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static Dialog::Impl& ImplOf(const Dialog& dialog) { return *dialog.impl_; }

private:
    static void Setup(Dialog::Impl& impl);
};

void DialogHost::Setup(Dialog::Impl& impl) {
    for (const ControlTemplate& c : impl.tmpl.controls) {
        HWND control = c.id == kStaticId ? nullptr : impl.Control(c.id);
        switch (c.kind) {
            case ControlKind::kEdit:
                // No limit: paths and names are taken whole.
                if (control) ::SendMessageW(control, EM_LIMITTEXT, 0, 0);
                break;
            case ControlKind::kComboBox:
                if (control) ::SendMessageW(control, CB_LIMITTEXT, 0, 0);
                break;
            case ControlKind::kPushButton:
                if (control && (c.styles & style::kDefaultButton)) ::SendMessageW(impl.hwnd, DM_SETDEFID, c.id, 0);
                break;
            case ControlKind::kIcon:
            case ControlKind::kStatic:
                break;
        }
    }
    // Icon controls carry no id of their own: find them by their style, in template order.
    size_t index = 0;
    for (HWND child = ::GetWindow(impl.hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT), ++index) {
        if (index >= impl.tmpl.controls.size()) break;
        const ControlTemplate& c = impl.tmpl.controls[index];
        if (c.kind != ControlKind::kIcon) continue;
        const Icon icon = impl.resources ? LoadIcon(*impl.resources, c.imageId) : Icon();
        if (HICON handle = win32::IconHandle(icon, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)))
            ::SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(handle), 0);
    }
    impl.ReadSystemMenu();
}

INT_PTR CALLBACK DialogHost::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* impl = reinterpret_cast<Dialog::Impl*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        impl->hwnd = hwnd;
        Setup(*impl);
        if (impl->acceptFiles) ::DragAcceptFiles(hwnd, TRUE);
        const bool focusFirst = impl->self.OnInitDialog();
        impl->MirrorSystemMenu();
        return focusFirst ? TRUE : FALSE;
    }
    auto* impl = reinterpret_cast<Dialog::Impl*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!impl) return FALSE;
    Dialog& self = impl->self;
    switch (message) {
        case WM_COMMAND:
            // Button clicks, Enter (IDOK) and Esc (IDCANCEL) arrive as BN_CLICKED; the edit and
            // combo box notifications carry other codes.
            if (HIWORD(wParam) == BN_CLICKED) return self.OnCommand(LOWORD(wParam)) ? TRUE : FALSE;
            return FALSE;
        case WM_SYSCOMMAND:
            self.OnSysCommand(static_cast<unsigned>(wParam), static_cast<intptr_t>(lParam));
            return TRUE;
        case WM_INITMENU:
        case WM_INITMENUPOPUP:
            impl->MirrorSystemMenu();
            return FALSE;
        case WM_PAINT:
            self.OnPaint();
            return TRUE;
        case WM_QUERYDRAGICON: {
            const Icon icon = self.OnQueryDragIcon();
            HICON handle = win32::IconHandle(icon, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
            // The dialog procedure's result is the answer itself.
            return reinterpret_cast<INT_PTR>(handle);
        }
        case WM_HELP:
            self.OnCommand(ID_HELP);
            return TRUE;
        case WM_SETCURSOR:
            if (!impl->busy) return FALSE;
            ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514) /* IDC_WAIT */));
            ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_CONTEXTMENU: {
            // The system menu: from the keyboard (Shift+F10, the Menu key) at the focused control,
            // which text fields never pass on, having menus of their own; from the mouse where the
            // dialog's background or a static text was clicked. Push buttons have no menu.
            HWND source = reinterpret_cast<HWND>(wParam);
            if (lParam == -1) {
                HWND focus = ::GetFocus();
                RECT r{};
                ::GetWindowRect(focus && ::IsChild(hwnd, focus) ? focus : hwnd, &r);
                impl->ShowSystemMenu({r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2});
                return TRUE;
            }
            if (source == hwnd || IsClass(source, L"Static")) {
                impl->ShowSystemMenu({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
                return TRUE;
            }
            return FALSE;
        }
        case WM_DROPFILES: {
            // Edit fields don't take drops of their own, so a drop anywhere on the dialog lands
            // here. Only files are taken, and only all together: a drop with a folder among them
            // is left alone.
            HDROP drop = reinterpret_cast<HDROP>(wParam);
            std::vector<std::string> paths;
            bool folder = false;
            const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
                std::wstring path(static_cast<size_t>(length) + 1, L'\0');
                path.resize(::DragQueryFileW(drop, i, path.data(), length + 1));
                const DWORD attributes = ::GetFileAttributesW(path.c_str());
                folder = folder || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
                paths.push_back(Narrow(path));
            }
            ::DragFinish(drop);
            if (impl->acceptFiles && !paths.empty() && !folder) self.OnDropFiles(paths);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// ---- the system menu ----

namespace win32 {

std::vector<Menu::Item> MenuItems(HMENU menu) {
    std::vector<Menu::Item> items;
    const int count = menu ? ::GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        if (info.fType & MFT_SEPARATOR) {
            items.push_back({MF_SEPARATOR, 0, {}});
            continue;
        }
        std::wstring text(info.cch + 1, L'\0');
        info.dwTypeData = text.data();
        info.cch += 1;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        items.push_back({MF_STRING, info.wID, Narrow(text)});
    }
    return items;
}

}  // namespace win32

void Dialog::Impl::ReadSystemMenu() {
    systemMenu = Menu();
    for (const Menu::Item& item : win32::MenuItems(hwnd ? ::GetSystemMenu(hwnd, FALSE) : nullptr))
        systemMenu.AppendMenu(item.flags, item.id, item.text);
    mirroredItems = systemMenu.Items().size();
}

void Dialog::Impl::MirrorSystemMenu() {
    HMENU menu = hwnd ? ::GetSystemMenu(hwnd, FALSE) : nullptr;
    if (!menu) return;
    const std::vector<Menu::Item>& items = systemMenu.Items();
    for (; mirroredItems < items.size(); ++mirroredItems) {
        const Menu::Item& item = items[mirroredItems];
        if (item.flags & MF_SEPARATOR) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            const std::wstring text = Widen(item.text);
            ::AppendMenuW(menu, item.flags, item.id, text.c_str());
        }
    }
}

void Dialog::Impl::ShowSystemMenu(POINT at) {
    HMENU menu = hwnd ? ::GetSystemMenu(hwnd, FALSE) : nullptr;
    if (!menu) return;
    // Opened by the program, the menu gets its items' states from the window as the system's own
    // opening does: only what a fixed-size, shown dialog can do is offered.
    ::EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | (::IsIconic(hwnd) ? MF_ENABLED : MF_GRAYED));
    for (UINT command : {SC_SIZE, SC_MAXIMIZE}) ::EnableMenuItem(menu, command, MF_BYCOMMAND | MF_GRAYED);
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                            at.x, at.y, 0, hwnd, nullptr));
    // Like the system's own menu, the command arrives after the menu has closed.
    if (chosen != 0) ::PostMessageW(hwnd, WM_SYSCOMMAND, chosen, 0);
}

// ---- Dialog ----

backend::DialogState& backend::StateOf(const Dialog& dialog) { return *dialog.impl_; }

bool backend::HasControl(const Dialog& dialog, int id) { return dialog.impl_->Control(id) != nullptr; }

Dialog::Dialog(DialogTemplate dialogTemplate, Dialog* parent)
    : impl_(std::make_unique<Impl>(*this, std::move(dialogTemplate), parent)) {}

Dialog::~Dialog() {
    if (impl_->hwnd && ::IsWindow(impl_->hwnd)) ::DestroyWindow(impl_->hwnd);
}

int Dialog::DoModal() {
    if (impl_->hwnd) return -1;
    win32::InitControls();
    Dialog* ownerDialog = backend::ModalOwner(*this);
    HWND owner = ownerDialog ? ownerDialog->impl_->hwnd : nullptr;
    const std::vector<DWORD> bytes = win32::BuildDialogTemplate(impl_->tmpl, win32::ThreeDControls());
    impl_->ended = false;
    Running().push_back(this);
    const INT_PTR result =
        ::DialogBoxIndirectParamW(win32::ModuleInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                  &DialogHost::Proc, reinterpret_cast<LPARAM>(impl_.get()));
    Running().erase(std::find(Running().begin(), Running().end(), this));
    impl_->hwnd = nullptr;
    impl_->ended = true;
    return static_cast<int>(result);
}

void Dialog::EndDialog(int result) {
    impl_->ended = true;
    if (impl_->hwnd) ::EndDialog(impl_->hwnd, result);
}

bool Dialog::IsIconic() const { return impl_->hwnd != nullptr && ::IsIconic(impl_->hwnd); }

Rect Dialog::GetClientRect() const {
    RECT r{};
    if (impl_->hwnd) ::GetClientRect(impl_->hwnd, &r);
    return {r.left, r.top, r.right, r.bottom};
}

BaseUnits Dialog::GetDialogBaseUnits() const {
    if (!impl_->hwnd) return {};
    RECT r{0, 0, 4, 8};
    ::MapDialogRect(impl_->hwnd, &r);
    return {r.right, r.bottom};
}

Menu* Dialog::GetSystemMenu(bool revert) {
    if (!(impl_->tmpl.styles & dialog_style::kSysMenu)) return nullptr;
    if (impl_->hwnd && revert) {
        ::GetSystemMenu(impl_->hwnd, TRUE);
        impl_->ReadSystemMenu();
    }
    return &impl_->systemMenu;
}

void Dialog::SetIcon(const Icon& icon, bool big) {
    (big ? impl_->bigIcon : impl_->smallIcon) = icon;
    if (!impl_->hwnd) return;
    const int cx = ::GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
    const int cy = ::GetSystemMetrics(big ? SM_CYICON : SM_CYSMICON);
    ::SendMessageW(impl_->hwnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                   reinterpret_cast<LPARAM>(win32::IconHandle(icon, cx, cy)));
}

std::string Dialog::GetDlgItemText(int id) const { return WindowText(impl_->Control(id)); }

void Dialog::SetDlgItemText(int id, std::string_view text) {
    if (HWND control = impl_->Control(id)) ::SetWindowTextW(control, Widen(text).c_str());
}

void Dialog::EraseIconBackground(PaintDC& dc) {
    if (impl_->hwnd && dc.impl_) ::SendMessageW(impl_->hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.impl_->hdc), 0);
}

void Dialog::OnSysCommand(unsigned id, intptr_t param) {
    // The system's own handling: Close sends WM_CLOSE, which the dialog manager turns into
    // IDCANCEL; Move, Minimize, Restore and the menu keys do what they do for every window.
    if (impl_->hwnd) ::DefWindowProcW(impl_->hwnd, WM_SYSCOMMAND, id, static_cast<LPARAM>(param));
}

void Dialog::OnPaint() {
    if (impl_->hwnd) ::DefWindowProcW(impl_->hwnd, WM_PAINT, 0, 0);
}

void Dialog::DragAcceptFiles(bool accept) {
    impl_->acceptFiles = accept;
    if (impl_->hwnd) ::DragAcceptFiles(impl_->hwnd, accept ? TRUE : FALSE);
}

// ---- controls ----


void Edit::SetSel(int start, int end, bool noScroll) {
    HWND edit = dialog_ ? dialog_->impl_->Control(id_) : nullptr;
    if (!edit) return;
    if (IsComboBox(edit)) {
        ::SendMessageW(edit, CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(std::min(start, 0xFFFF)),
                                                          static_cast<WORD>(std::min(end, 0xFFFF))));
        return;
    }
    ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    if (!noScroll) ScrollCaret();
}

void Edit::ScrollCaret() {
    HWND edit = dialog_ ? dialog_->impl_->Control(id_) : nullptr;
    if (edit && !IsComboBox(edit)) ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

namespace {
HWND ComboOf(const Dialog* dialog, int id) {
    HWND combo = dialog ? DialogHost::ImplOf(*dialog).Control(id) : nullptr;
    return combo && IsComboBox(combo) ? combo : nullptr;
}
}  // namespace

int ComboBox::AddString(std::string_view text) {
    HWND combo = ComboOf(dialog_, id_);
    if (!combo) return -1;
    const std::wstring item = Widen(text);
    return static_cast<int>(::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str())));
}

// ---- painting ----

PaintDC::PaintDC(Dialog& dialog) : impl_(std::make_unique<Impl>()) {
    impl_->hwnd = dialog.impl_->hwnd;
    if (impl_->hwnd) impl_->hdc = ::BeginPaint(impl_->hwnd, &impl_->ps);
}

PaintDC::~PaintDC() {
    if (impl_->hdc) ::EndPaint(impl_->hwnd, &impl_->ps);
}

void PaintDC::DrawIcon(int x, int y, const Icon& icon) {
    if (!impl_->hdc) return;
    if (HICON handle = win32::IconHandle(icon, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)))
        ::DrawIcon(impl_->hdc, x, y, handle);
}

void PaintDC::FillSolidRect(const Rect& rect, uint32_t rgb) {
    if (!impl_->hdc) return;
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    ::SetBkColor(impl_->hdc, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    ::ExtTextOutW(impl_->hdc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// ---- access for tests and tools ----

namespace win32 {

HWND WindowOf(const Dialog& dialog) { return DialogHost::ImplOf(dialog).hwnd; }

bool HasEnded(const Dialog& dialog) { return DialogHost::ImplOf(dialog).ended; }

void SetBusy(Dialog& dialog, bool busy) { DialogHost::ImplOf(dialog).busy = busy; }

void SetProgressWindow(Dialog& dialog, HWND window) { DialogHost::ImplOf(dialog).progressWindow = window; }

HWND ProgressWindowOf(const Dialog& dialog) { return DialogHost::ImplOf(dialog).progressWindow; }

Dialog* DialogOf(HWND window) {
    for (Dialog* dialog : Running()) {
        if (DialogHost::ImplOf(*dialog).hwnd == window) return dialog;
    }
    return nullptr;
}

}  // namespace win32
}  // namespace korvane::platform
