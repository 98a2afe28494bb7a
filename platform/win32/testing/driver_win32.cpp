// The test driver (platform/testing.h) on Win32.
// Implements: every operation of the driver on the real windows of the system's dialog manager,
//   given messages as the system gives them for the user's clicks, keys and drops (a drop as the
//   shell posts it: WM_DROPFILES with a DROPFILES block).
// Leaves to the system: the windows' answers, the menus' own loops. Leaves to the shared tests
//   (tests/gui/): every check; the driver only acts and reads.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "platform/testing.h"
#include "platform/win32/text_win32.h"
#include "platform/win32/win32.h"

#include <shlobj.h>  // DROPFILES

namespace korvane::platform::testing {

using win32::Narrow;
using win32::Widen;

namespace {

HWND Window(const Dialog& dialog) { return win32::WindowOf(dialog); }

HWND ControlWindow(const Dialog& dialog, int id) {
    HWND window = Window(dialog);
    return window ? ::GetDlgItem(window, id) : nullptr;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

bool IsClass(HWND window, const wchar_t* name) { return window && ::lstrcmpiW(ClassOf(window).c_str(), name) == 0; }

std::string WindowText(HWND window) {
    if (!window) return {};
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(window, text.data(), static_cast<int>(text.size())))));
    return Narrow(text);
}

// The edit field that takes the typing for a control: the field itself, or a combo box's own.
HWND EditOf(HWND control) {
    if (IsClass(control, L"ComboBox")) return ::FindWindowExW(control, nullptr, L"Edit", nullptr);
    return control;
}

std::string WithoutAccessKeys(const std::string& text) { return backend::WithoutAccessMarks(text); }

// A thread timer whose callback runs from whichever modal loop is running when it fires.
class Poll {
public:
    void Start(std::function<bool()> step, UINT interval) {
        Stop();
        step_ = std::move(step);
        id_ = ::SetTimer(nullptr, 0, interval, &Poll::Fire);
        Active()[id_] = this;
    }
    void Stop() {
        if (!id_) return;
        ::KillTimer(nullptr, id_);
        Active().erase(id_);
        id_ = 0;
    }

private:
    static std::map<UINT_PTR, Poll*>& Active() {
        static std::map<UINT_PTR, Poll*> active;
        return active;
    }
    static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) {
        const auto it = Active().find(id);
        if (it == Active().end()) return;
        Poll* poll = it->second;
        // Take the step out first: it may run a modal loop of its own, in which this timer must
        // not fire again.
        poll->Stop();
        std::function<bool()> step = std::move(poll->step_);
        if (!step()) poll->Start(std::move(step), 10);
    }

    std::function<bool()> step_;
    UINT_PTR id_ = 0;
};

Poll g_modalScript;
Poll g_dialogWatch;
Poll g_boxWatch;
Poll g_readyWatch;
Poll g_menuWatch;

void PostKey(HWND target, UINT vk) {
    const UINT scan = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    ::PostMessageW(target, WM_KEYDOWN, vk, static_cast<LPARAM>(1 | (scan << 16)));
    ::PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(1 | (scan << 16) | (1u << 30) | (1u << 31)));
}

// A key pressed with Shift or Alt held, as the keyboard gives it: the system keeps the modifier's
// state beside the queue (GetKeyState), and a key with Alt down comes as a system key.
void PostKeyWith(HWND target, UINT modifier, UINT vk) {
    BYTE state[256] = {};
    ::GetKeyboardState(state);
    state[modifier] |= 0x80;
    ::SetKeyboardState(state);
    const UINT scan = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    const bool alt = modifier == VK_MENU;
    const LPARAM down = static_cast<LPARAM>(1 | (scan << 16) | (alt ? KF_ALTDOWN << 16 : 0));
    // F10 is a system key even without Alt.
    const bool system = alt || vk == VK_F10;
    ::PostMessageW(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down);
    ::PostMessageW(target, system ? WM_SYSKEYUP : WM_KEYUP, vk, down | static_cast<LPARAM>((1u << 30) | (1u << 31)));
}

void ReleaseModifiers() {
    BYTE state[256] = {};
    ::GetKeyboardState(state);
    for (UINT vk : {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_MENU, VK_LMENU, VK_RMENU}) state[vk] &= 0x7F;
    ::SetKeyboardState(state);
}

// The pop-up menu open in this thread.
HWND OpenPopupMenu() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            if (!IsClass(window, L"#32768") || !::IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(data) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<MenuEntry> EntriesOf(HMENU menu) {
    std::vector<MenuEntry> entries;
    for (const Menu::Item& item : win32::MenuItems(menu)) {
        const bool separator = (item.flags & MF_SEPARATOR) != 0;
        entries.push_back({separator ? 0u : item.id, separator ? std::string() : item.text, separator});
    }
    return entries;
}

// The keys that choose the entry with that id, as a user goes there: Down from the highlighted
// entry (or from none) past the separators, then Enter; Esc alone (closing the menu) when there is
// no such entry. Not its access key: Wine's system menu has two entries on A.
std::vector<UINT> KeysToChoose(HMENU menu, unsigned id) {
    std::vector<UINT> entries;  // the ids of the entries the selection moves over
    int highlighted = -1, target = -1;
    const int count = id != 0 && menu ? ::GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE;
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
        if (info.fState & MFS_HILITE) highlighted = static_cast<int>(entries.size());
        if (info.wID == id && target < 0) target = static_cast<int>(entries.size());
        entries.push_back(info.wID);
    }
    if (target < 0) return {VK_ESCAPE};
    const int n = static_cast<int>(entries.size());
    std::vector<UINT> keys(static_cast<size_t>(highlighted < 0 ? target + 1 : (target - highlighted + n) % n), VK_DOWN);
    keys.push_back(VK_RETURN);
    return keys;
}

// The innermost visible window under a point of `window`'s client area.
HWND WindowAt(HWND window, POINT point) {
    for (;;) {
        HWND child = ::ChildWindowFromPointEx(window, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (!child || child == window) return window;
        ::MapWindowPoints(window, child, &point, 1);
        window = child;
    }
}

// A list of files as the shell hands it over: a DROPFILES block in movable global memory, the
// names after it in UTF-16, each ended by a zero and the list by one more. The receiver frees it
// (DragFinish).
HDROP FilesAsDrop(const std::vector<std::string>& paths, POINT at) {
    std::wstring names;
    for (const std::string& path : paths) {
        names += Widen(path);
        names.push_back(L'\0');
    }
    names.push_back(L'\0');
    const size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!memory) return nullptr;
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->pt = at;
    header->fNC = FALSE;
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// The system's message box among the thread's windows: a dialog window that isn't one of ours.
HWND FindMessageBox() {
    struct Search {
        HWND found = nullptr;
    } search;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            if (IsClass(window, L"#32770") && ::IsWindowVisible(window) && !win32::DialogOf(window)) {
                reinterpret_cast<Search*>(data)->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> out;
    for (HWND child = parent ? ::GetWindow(parent, GW_CHILD) : nullptr; child; child = ::GetWindow(child, GW_HWNDNEXT))
        out.push_back(child);
    return out;
}

bool IsIconStatic(HWND window) {
    return IsClass(window, L"Static") && (::GetWindowLongW(window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

}  // namespace

namespace {

// Handles what is waiting now; true when that held more than timer ticks.
bool HandleWaiting() {
    bool handled = false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return handled;
        }
        if (message.message != WM_TIMER) handled = true;
        // As a modal loop does: keys of a dialog's controls go through its keyboard handling.
        HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (root && IsClass(root, L"#32770") && ::IsDialogMessageW(root, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return handled;
}

}  // namespace

void ProcessEvents() {
    // Some events reach the program a moment after what caused them (under Wine, the X server's
    // focus and exposure events): go on until a few short waits in a row bring nothing new.
    int quiet = 0;
    for (int round = 0; round < 100 && quiet < 3; ++round) {
        if (HandleWaiting()) {
            quiet = 0;
        } else {
            ++quiet;
            ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
}

int RunModal(Dialog& dialog, const std::function<void()>& script) {
    int waits = 0;
    g_modalScript.Start(
        [&dialog, &script, &waits] {
            HWND window = Window(dialog);
            if (!window || !::IsWindowVisible(window)) return false;  // not up yet: look again
            // Shown, and active as a user finds it (given a few seconds at most).
            if (::GetForegroundWindow() != window && ++waits < 300) return false;
            ProcessEvents();
            script();
            ProcessEvents();
            if (IsOpen(dialog)) dialog.EndDialog(kLeftOpen);
            return true;
        },
        0);
    const int result = dialog.DoModal();
    g_modalScript.Stop();
    return result;
}

bool IsOpen(const Dialog& dialog) {
    HWND window = Window(dialog);
    return window && ::IsWindowVisible(window) && !win32::HasEnded(dialog);
}

void WhenDialogAppears(std::function<void(Dialog&)> action) {
    std::vector<Dialog*> before = win32::RunningDialogs();
    g_dialogWatch.Start(
        [before = std::set<Dialog*>(before.begin(), before.end()), action = std::move(action)] {
            for (Dialog* dialog : win32::RunningDialogs()) {
                if (before.count(dialog) || !IsOpen(*dialog)) continue;
                action(*dialog);
                return true;
            }
            return false;
        },
        10);
}

void WhenMessageBoxAppears(std::function<void(const MessageBoxSeen&)> action) {
    g_boxWatch.Start(
        [action = std::move(action)] {
            HWND box = FindMessageBox();
            if (!box) return false;
            MessageBoxSeen seen;
            seen.caption = WindowText(box);
            HWND ok = nullptr;
            for (HWND child : Children(box)) {
                if (!::IsWindowVisible(child)) continue;
                if (IsIconStatic(child)) {
                    const auto icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
                    seen.errorIcon = icon && icon == ::LoadIconW(nullptr, MAKEINTRESOURCEW(32513))  /* IDI_ERROR */;
                } else if (IsClass(child, L"Static")) {
                    if (seen.text.empty()) seen.text = WindowText(child);
                } else if (IsClass(child, L"Button")) {
                    seen.buttons.push_back(WithoutAccessKeys(WindowText(child)));
                    if (::GetDlgCtrlID(child) == IDOK) ok = child;
                }
            }
            HWND owner = ::GetWindow(box, GW_OWNER);
            seen.owner = owner ? win32::DialogOf(owner) : nullptr;
            seen.modal = owner && !::IsWindowEnabled(owner);
            action(seen);
            ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
            return true;
        },
        10);
}

void WhenReady(std::function<bool()> ready, std::function<void()> action) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    g_readyWatch.Start(
        [until, ready = std::move(ready), action = std::move(action)] {
            if (!ready() && std::chrono::steady_clock::now() < until) return false;
            action();
            return true;
        },
        5);
}

bool WaitUntil(const std::function<bool()>& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        if (!HandleWaiting()) ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return true;
}

std::optional<ProgressWindowSeen> ProgressWindowOf(const Dialog& owner) {
    HWND window = win32::ProgressWindowOf(owner);
    if (!window || !::IsWindowVisible(window)) return std::nullopt;
    ProgressWindowSeen seen;
    seen.caption = WindowText(window);
    seen.label = WindowText(::GetDlgItem(window, backend::kProgressLabelId));
    if (HWND cancel = ::GetDlgItem(window, IDCANCEL)) {
        seen.cancelText = WithoutAccessKeys(WindowText(cancel));
        seen.cancelEnabled = ::IsWindowEnabled(cancel) != FALSE;
    }
    HWND bar = ::GetDlgItem(window, backend::kProgressBarId);
    if (IsClass(bar, PROGRESS_CLASSW) && !(::GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE)) {
        const auto low = static_cast<int64_t>(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0));
        const auto high = static_cast<int64_t>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
        const auto position = static_cast<int64_t>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
        if (high > low) seen.barPermille = static_cast<int>((position - low) * 1000 / (high - low));
    }
    HWND ownerWindow = ::GetWindow(window, GW_OWNER);
    seen.owner = ownerWindow ? win32::DialogOf(ownerWindow) : nullptr;
    seen.active = ::GetActiveWindow() == window;
    return seen;
}

void CancelProgress(const Dialog& owner, CancelWay way) {
    HWND window = win32::ProgressWindowOf(owner);
    if (!window) return;
    switch (way) {
        case CancelWay::kButton:
            if (HWND cancel = ::GetDlgItem(window, IDCANCEL)) ::SendMessageW(cancel, BM_CLICK, 0, 0);
            break;
        case CancelWay::kEscape: {
            HWND focus = ::GetFocus();
            PostKey(focus && (focus == window || ::IsChild(window, focus)) ? focus : window, VK_ESCAPE);
            break;
        }
        case CancelWay::kCloseButton:
            ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
    }
    ProcessEvents();
}

void Click(Dialog& dialog, int id) {
    HWND button = ControlWindow(dialog, id);
    if (!button || !IsClass(button, L"Button")) return;
    ::SendMessageW(button, BM_CLICK, 0, 0);
}

void PressKey(Dialog& dialog, int id, Key key) {
    HWND control = ControlWindow(dialog, id);
    if (!control) return;
    ::SetFocus(control);
    const UINT vk = key == Key::kEnter ? VK_RETURN : key == Key::kEscape ? VK_ESCAPE : VK_TAB;
    PostKey(::GetFocus(), vk);
    ProcessEvents();
}

void TypeText(Dialog& dialog, int id, std::string_view text) {
    HWND edit = EditOf(ControlWindow(dialog, id));
    if (!edit) return;
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SendMessageW(edit, WM_CLEAR, 0, 0);
    for (wchar_t c : Widen(text)) ::SendMessageW(edit, WM_CHAR, static_cast<WPARAM>(c), 1);
    ProcessEvents();
}

void SetText(Dialog& dialog, int id, std::string_view text) {
    if (HWND control = ControlWindow(dialog, id)) ::SetWindowTextW(control, Widen(text).c_str());
}

void ChooseListItem(Dialog& dialog, int id, std::string_view item) {
    HWND combo = ControlWindow(dialog, id);
    if (!IsClass(combo, L"ComboBox")) return;
    const std::wstring text = Widen(item);
    const LRESULT index = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
    if (index == CB_ERR) return;
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(Window(dialog), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void PressCloseButton(Dialog& dialog) {
    // What the caption's close button sends when it is clicked.
    if (HWND window = Window(dialog)) ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ProcessEvents();
}

void AskToClose(Dialog& dialog) {
    if (HWND window = Window(dialog)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    ProcessEvents();
}

std::vector<MenuEntry> SystemMenu(const Dialog& dialog) {
    HWND window = Window(dialog);
    if (!window) return {};
    // The menu is brought up to date as it opens.
    ::SendMessageW(window, WM_INITMENU, reinterpret_cast<WPARAM>(::GetSystemMenu(window, FALSE)), 0);
    return EntriesOf(::GetSystemMenu(window, FALSE));
}

bool ChooseSystemMenuItem(Dialog& dialog, unsigned id) {
    const std::vector<MenuEntry> entries = SystemMenu(dialog);
    if (std::none_of(entries.begin(), entries.end(), [id](const MenuEntry& e) { return !e.separator && e.id == id; }))
        return false;
    // The menu posts the chosen command to its window once it has closed.
    ::PostMessageW(Window(dialog), WM_SYSCOMMAND, id, 0);
    ProcessEvents();
    return true;
}

std::optional<PopupMenuSeen> OpenMenuWithKey(Dialog& dialog, int id, MenuKey key, unsigned choose) {
    HWND control = ControlWindow(dialog, id);
    if (!control) return std::nullopt;
    ::SetFocus(control);
    HWND focus = ::GetFocus();
    // The menu runs a loop of its own until it closes: it is read and closed from there. A menu
    // that never shows, or stays open after the keys that should close it, is ended after a while,
    // so that a fault fails the test instead of holding it.
    std::optional<PopupMenuSeen> seen;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool escaped = false;
    g_menuWatch.Start(
        [&seen, &until, &escaped, choose] {
            GUITHREADINFO thread{};
            thread.cbSize = sizeof thread;
            ::GetGUIThreadInfo(::GetCurrentThreadId(), &thread);
            const bool inMenu = (thread.flags & GUI_INMENUMODE) != 0;
            HWND popup = OpenPopupMenu();
            if (seen || !popup) {
                if (seen && !inMenu) return true;  // closed
                if (std::chrono::steady_clock::now() >= until) {
                    ::EndMenu();
                    return true;
                }
                // The system menu opened from the keyboard leaves the caption's menu mode on
                // when Esc has closed it: a second Esc ends that, as for a user.
                if (seen && !popup && !escaped && thread.hwndMenuOwner) {
                    PostKey(thread.hwndMenuOwner, VK_ESCAPE);
                    escaped = true;
                }
                return false;
            }
            ReleaseModifiers();
            const auto handle = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
            PopupMenuSeen menu;
            menu.entries = EntriesOf(handle);
            RECT r{};
            ::GetWindowRect(popup, &r);
            menu.left = r.left;
            menu.top = r.top;
            // The menu takes every key of the thread while it is open.
            for (UINT press : KeysToChoose(handle, choose)) PostKey(popup, press);
            seen = std::move(menu);
            until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            return false;
        },
        10);
    switch (key) {
        case MenuKey::kAltSpace:
            PostKeyWith(focus, VK_MENU, VK_SPACE);
            break;
        case MenuKey::kShiftF10:
            PostKeyWith(focus, VK_SHIFT, VK_F10);
            break;
        case MenuKey::kMenu: {
            // The key goes to the focused window; its release becomes WM_CONTEXTMENU from the
            // keyboard there (DefWindowProc on Windows; Wine leaves that out, so it is posted here
            // as the system would send it).
            const UINT scan = ::MapVirtualKeyW(VK_APPS, MAPVK_VK_TO_VSC);
            ::PostMessageW(focus, WM_KEYDOWN, VK_APPS, static_cast<LPARAM>(1 | (scan << 16) | (KF_EXTENDED << 16)));
            ::PostMessageW(focus, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(focus), -1);
            break;
        }
    }
    ProcessEvents();
    g_menuWatch.Stop();
    ReleaseModifiers();
    return seen;
}

Rect ScreenRect(const Dialog& dialog, int id) {
    RECT r{};
    if (HWND control = ControlWindow(dialog, id)) ::GetWindowRect(control, &r);
    return {r.left, r.top, r.right, r.bottom};
}

DropEffect Drop(Dialog& dialog, int id, const Dragged& dragged) {
    HWND window = Window(dialog);
    // A drop for WM_DROPFILES holds paths alone: a drag of web addresses or of text offers the
    // shell no files, and it refuses the drag over a window that takes files.
    if (!window || dragged.files.empty() || !dragged.addresses.empty()) return DropEffect::kRefused;
    RECT client{};
    ::GetClientRect(window, &client);
    POINT at{3, client.bottom - 3};
    if (id != 0) {
        HWND control = ControlWindow(dialog, id);
        if (!control) return DropEffect::kRefused;
        RECT r{};
        ::GetWindowRect(control, &r);
        at = {r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
        ::ScreenToClient(window, &at);
    }
    // The shell gives the drop to the window under the point or the nearest of its parents that
    // takes files (WS_EX_ACCEPTFILES), with the point in that window's client area; it posts it.
    HWND target = WindowAt(window, at);
    ::MapWindowPoints(window, target, &at, 1);
    while (target && !(::GetWindowLongW(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
        HWND parent = (::GetWindowLongW(target, GWL_STYLE) & WS_CHILD) ? ::GetParent(target) : nullptr;
        if (parent) ::MapWindowPoints(target, parent, &at, 1);
        target = parent;
    }
    if (!target) return DropEffect::kRefused;
    HDROP drop = FilesAsDrop(dragged.files, at);
    if (!drop) return DropEffect::kRefused;
    ::PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    ProcessEvents();
    return DropEffect::kCopy;
}

bool RefusesUnusableFiles() { return false; }

std::string Text(const Dialog& dialog, int id) { return WindowText(ControlWindow(dialog, id)); }

std::pair<int, int> Selection(const Dialog& dialog, int id) {
    HWND control = ControlWindow(dialog, id);
    if (!control) return {0, 0};
    DWORD start = 0, end = 0;
    ::SendMessageW(control, IsClass(control, L"ComboBox") ? CB_GETEDITSEL : EM_GETSEL,
                   reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {static_cast<int>(start), static_cast<int>(end)};
}

std::vector<std::string> ListItems(const Dialog& dialog, int id) {
    std::vector<std::string> items;
    HWND combo = ControlWindow(dialog, id);
    if (!IsClass(combo, L"ComboBox")) return items;
    const auto count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        items.push_back(Narrow(text.c_str()));
    }
    return items;
}

int FocusedControl(const Dialog& dialog) {
    HWND window = Window(dialog);
    HWND focus = ::GetFocus();
    while (focus && ::GetParent(focus) != window) focus = ::GetParent(focus);
    return focus ? ::GetDlgCtrlID(focus) : 0;
}

bool IsDefaultButton(const Dialog& dialog, int id) {
    HWND button = ControlWindow(dialog, id);
    if (!IsClass(button, L"Button")) return false;
    const LRESULT defId = ::SendMessageW(Window(dialog), DM_GETDEFID, 0, 0);
    const bool styled = (::GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    return HIWORD(defId) == DC_HASDEFID && LOWORD(defId) == id && styled;
}

std::string Caption(const Dialog& dialog) { return WindowText(Window(dialog)); }

std::vector<std::string> StaticTexts(const Dialog& dialog) {
    std::vector<std::string> texts;
    for (HWND child : Children(Window(dialog))) {
        if (!IsClass(child, L"Static") || IsIconStatic(child)) continue;
        const std::string text = WindowText(child);
        if (!text.empty()) texts.push_back(text);
    }
    return texts;
}

bool ShowsIcon(const Dialog& dialog) {
    for (HWND child : Children(Window(dialog))) {
        if (IsIconStatic(child) && ::SendMessageW(child, STM_GETICON, 0, 0) != 0) return true;
    }
    return false;
}

const Dialog* OwnerOf(const Dialog& dialog) {
    HWND window = Window(dialog);
    HWND owner = window ? ::GetWindow(window, GW_OWNER) : nullptr;
    return owner ? win32::DialogOf(owner) : nullptr;
}

bool ShowsWaitCursor(const Dialog& dialog, int id) {
    // The system asks the window under the mouse which cursor to show, as here; a control passes
    // the question on to its parent first.
    HWND window = id == 0 ? Window(dialog) : EditOf(ControlWindow(dialog, id));
    if (!window) return false;
    ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */));
    ::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return ::GetCursor() == ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514) /* IDC_WAIT */);
}

}  // namespace korvane::platform::testing
