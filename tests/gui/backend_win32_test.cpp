// What the Win32 backend makes of the layer, checked on the system's own windows and files: the
// things the backend-neutral dialog tests cannot see through the driver.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "app/settings.h"
#include "platform/archive.h"
#include "platform/file_dialog.h"
#include "platform/testing.h"
#include "platform/win32/text_win32.h"
#include "tests/gui/dialog_test_support.h"
#include "platform/win32/win32.h"  // last: <windows.h> defines names the layer's headers declare

namespace korvane::testing {
namespace {

namespace drive = platform::testing;
using platform::win32::WindowOf;

LONG_PTR Style(HWND window) { return ::GetWindowLongPtrW(window, GWL_STYLE); }
LONG_PTR ExStyle(HWND window) { return ::GetWindowLongPtrW(window, GWL_EXSTYLE); }

std::wstring ClassName(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// The in-memory template, read back as the dialog manager reads it.
struct ReadTemplate {
    DWORD style = 0, exStyle = 0;
    int cx = 0, cy = 0;
    std::wstring caption, font;
    WORD points = 0;
    struct Item {
        DWORD style = 0, exStyle = 0;
        WORD id = 0, windowClass = 0;
        std::wstring text;
    };
    std::vector<Item> items;
};

ReadTemplate Parse(const std::vector<DWORD>& bytes) {
    const auto* words = reinterpret_cast<const WORD*>(bytes.data());
    size_t at = 0;
    auto word = [&] { return words[at++]; };
    auto dword = [&] {
        const DWORD low = word();
        return low | (static_cast<DWORD>(word()) << 16);
    };
    auto text = [&] {
        std::wstring out;
        for (WORD c = word(); c != 0; c = word()) out += static_cast<wchar_t>(c);
        return out;
    };
    ReadTemplate t;
    t.style = dword();
    t.exStyle = dword();
    const WORD count = word();
    word();
    word();
    t.cx = static_cast<int16_t>(word());
    t.cy = static_cast<int16_t>(word());
    EXPECT_EQ(word(), 0);  // no menu
    EXPECT_EQ(word(), 0);  // the dialog class
    t.caption = text();
    t.points = word();
    t.font = text();
    for (WORD i = 0; i < count; ++i) {
        at = (at + 1) / 2 * 2;  // each item on a DWORD boundary
        ReadTemplate::Item item;
        item.style = dword();
        item.exStyle = dword();
        at += 4;  // position and size
        item.id = word();
        EXPECT_EQ(word(), 0xFFFF);  // a predefined class, by atom
        item.windowClass = word();
        item.text = text();
        EXPECT_EQ(word(), 0);  // no creation data
        t.items.push_back(item);
    }
    return t;
}

TEST(Win32Dialog, InMemoryTemplate) {
    const ReadTemplate t = Parse(platform::win32::BuildDialogTemplate(app::ConverterDialogTemplate(), true));
    EXPECT_EQ(t.style & (DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU),
              static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(t.cx, 285);
    EXPECT_EQ(t.cy, 106);
    EXPECT_EQ(t.caption, L"Korvane GUI");
    EXPECT_EQ(t.points, 8);
    EXPECT_EQ(t.font, L"MS Sans Serif");
    ASSERT_EQ(t.items.size(), 10u);
    EXPECT_EQ(t.items[0].id, IDOK);
    EXPECT_EQ(t.items[0].windowClass, 0x0080);  // button
    EXPECT_EQ(t.items[0].style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(t.items[0].text, L"OK");
    const ReadTemplate::Item& combo = t.items[8];
    EXPECT_EQ(combo.id, app::IDC_HELIO_TYPE);
    EXPECT_EQ(combo.windowClass, 0x0085);  // combo box
    EXPECT_EQ(combo.style & (CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
              static_cast<DWORD>(CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP));
    EXPECT_EQ(t.items[7].id, app::IDC_TYPE_LABEL);
    EXPECT_TRUE(t.items[7].style & SS_RIGHT);
    EXPECT_TRUE(t.items[7].style & WS_GROUP);
}

TEST(Win32Dialog, TemplateInDialogUnitsWithTheSystemsControls) {
    ScopedCurrentDirectory cwd;
    app::CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        HWND window = WindowOf(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ClassName(window), L"#32770");
        EXPECT_TRUE(Style(window) & DS_MODALFRAME);
        EXPECT_TRUE(Style(window) & WS_SYSMENU);
        EXPECT_FALSE(Style(window) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
        EXPECT_TRUE(ExStyle(window) & WS_EX_APPWINDOW);

        // The system laid it out from the template's font, 8-point "MS Sans Serif".
        const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
        LOGFONTW logical{};
        ASSERT_TRUE(font && ::GetObjectW(font, sizeof logical, &logical));
        EXPECT_STREQ(logical.lfFaceName, L"MS Sans Serif");
        HDC screen = ::GetDC(nullptr);
        EXPECT_EQ(logical.lfHeight, -::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72));
        ::ReleaseDC(nullptr, screen);
        RECT client{}, units{0, 0, 285, 106};
        ::GetClientRect(window, &client);
        ::MapDialogRect(window, &units);
        EXPECT_EQ(client.right, units.right);
        EXPECT_EQ(client.bottom, units.bottom);

        HWND combo = ::GetDlgItem(window, app::IDC_HELIO_TYPE);
        EXPECT_EQ(ClassName(combo), L"ComboBox");
        EXPECT_EQ(Style(combo) & 3, CBS_DROPDOWN);
        EXPECT_TRUE(Style(combo) & CBS_SORT);
        HWND ok = ::GetDlgItem(window, IDOK);
        EXPECT_EQ(Style(ok) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        for (int id : {app::IDC_SOURCE_PATH, app::IDC_HELIO_NAME, app::IDC_OUTPUT_PATH}) {
            HWND edit = ::GetDlgItem(window, id);
            EXPECT_EQ(ClassName(edit), L"Edit") << id;
            EXPECT_TRUE(Style(edit) & ES_AUTOHSCROLL) << id;
            EXPECT_TRUE(ExStyle(edit) & WS_EX_CLIENTEDGE) << id;  // sunken, the three-dimensional look
            EXPECT_GT(::SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 32767) << id;  // no limit
        }
    });
}

// Opens the handler that WM_QUERYDRAGICON reaches.
class OpenDialog : public app::CConverterDialog {
public:
    using app::CConverterDialog::OnQueryDragIcon;
};

TEST(Win32Dialog, IconIsTheWindowsBigAndSmallIconAndTheDragIcon) {
    ScopedCurrentDirectory cwd;
    OpenDialog dialog;
    drive::RunModal(dialog, [&] {
        HWND window = WindowOf(dialog);
        const auto big = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_BIG, 0));
        const auto small = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
        ASSERT_NE(big, nullptr);
        ASSERT_NE(small, nullptr);
        EXPECT_NE(big, small);
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(small, &info));
        BITMAP bitmap{};
        ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        if (::GetSystemMetrics(SM_CXSMICON) == 16) {
            EXPECT_EQ(bitmap.bmWidth, 16);  // the 16 x 16 image
        }
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        // The drag icon of the minimised window is the dialog's own icon.
        EXPECT_EQ(dialog.OnQueryDragIcon(), app::MainIcon());
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(window, WM_QUERYDRAGICON, 0, 0)), big);
    });
}

// ---- the system menu from the keyboard and the mouse ----

// The pop-up menu that is open, read while its loop runs and then closed.
struct MenuSeen {
    bool open = false;
    std::vector<std::wstring> texts;
    RECT at{};
};

MenuSeen g_menuSeen;

void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR id, DWORD) {
    HWND popup = ::FindWindowW(L"#32768", nullptr);
    if (!popup || !::IsWindowVisible(popup)) return;
    ::KillTimer(nullptr, id);
    g_menuSeen.open = true;
    ::GetWindowRect(popup, &g_menuSeen.at);
    const auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        g_menuSeen.texts.push_back(text);
    }
    ::EndMenu();
}

struct ContextCase {
    const char* label;
    int control;         // where the request comes from; 0: the dialog's background
    bool fromKeyboard;   // Shift+F10 or the Menu key, else a right click
    bool systemMenu;     // false: no menu, or the control's own
};

void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.label; }

class Win32ContextMenu : public ::testing::TestWithParam<ContextCase> {};

// What the system sends for Shift+F10, the Menu key and a right click (WM_CONTEXTMENU, which a
// control without a menu of its own passes to the dialog) opens the system menu at the control or
// the click.
TEST_P(Win32ContextMenu, OpensTheSystemMenuOutsideTextFields) {
    const ContextCase& c = GetParam();
    ScopedCurrentDirectory cwd;
    app::CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        HWND window = WindowOf(dialog);
        HWND source = c.control ? ::GetDlgItem(window, c.control) : window;
        RECT r{};
        ::GetWindowRect(source, &r);
        POINT click{r.left + 3, r.top + 3};
        if (!c.control) {  // the background below the buttons
            RECT ok{};
            ::GetWindowRect(::GetDlgItem(window, IDOK), &ok);
            click = {ok.left + 2, ok.bottom + 4};
        }
        ::SetFocus(source);
        g_menuSeen = {};
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &ReadOpenMenu);
        const LPARAM where = c.fromKeyboard ? -1 : MAKELPARAM(click.x, click.y);
        ::SendMessageW(source, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(source), where);
        ::KillTimer(nullptr, timer);
        drive::ProcessEvents();
        const bool about = std::count(g_menuSeen.texts.begin(), g_menuSeen.texts.end(), L"&About Korvane GUI...") == 1;
        EXPECT_EQ(about, c.systemMenu);
        if (c.systemMenu) {
            // At the focused control from the keyboard, at the click from the mouse.
            const POINT corner{g_menuSeen.at.left, g_menuSeen.at.top};
            if (c.fromKeyboard) {
                EXPECT_TRUE(::PtInRect(&r, corner)) << corner.x << "," << corner.y;
            } else {
                EXPECT_EQ(corner.x, click.x);
                EXPECT_EQ(corner.y, click.y);
            }
        }
        EXPECT_TRUE(drive::IsOpen(dialog));
        EXPECT_EQ(drive::Text(dialog, app::IDC_SOURCE_PATH), "");  // nothing typed or chosen
    });
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Win32ContextMenu,
    ::testing::Values(ContextCase{"KeyboardOnOk", IDOK, true, true},
                      ContextCase{"KeyboardOnSourceFile", app::IDC_SOURCE_FILE, true, true},
                      ContextCase{"RightClickOnTheBackground", 0, false, true},
                      ContextCase{"RightClickOnAButton", IDCANCEL, false, false},
                      ContextCase{"KeyboardInTheSourceField", app::IDC_SOURCE_PATH, true, false}),
    [](const ::testing::TestParamInfo<ContextCase>& p) { return std::string(p.param.label); });

// ---- a conversion that takes a while ----

// While its conversion runs the dialog is disabled, as under a modal window: the system gives it no
// clicks, keys or closing; the progress window over it has the common controls' bar.
TEST(Win32Progress, DialogDisabledUnderAProgressWindowWithTheSystemsBar) {
    ScopedCurrentDirectory cwd;
    ScriptedDialog dialog;
    Gate gate;
    dialog.body = [&](Reporter&, const ConversionOptions& options) {
        options.progress(1, 4);
        return gate.Pass(options.cancel);
    };
    bool looked = false;
    const int result = drive::RunModal(dialog, [&] {
        drive::SetText(dialog, app::IDC_SOURCE_PATH, "Story.z5");
        drive::WhenReady([&] { return drive::ProgressWindowOf(dialog).has_value(); }, [&] {
            const OpenAtEnd open{gate};
            looked = true;
            HWND window = WindowOf(dialog);
            EXPECT_FALSE(::IsWindowEnabled(window));
            HWND progress = platform::win32::ProgressWindowOf(dialog);
            ASSERT_NE(progress, nullptr);
            EXPECT_EQ(::GetWindow(progress, GW_OWNER), window);
            EXPECT_EQ(ClassName(progress), L"#32770");
            HWND bar = ::GetDlgItem(progress, platform::backend::kProgressBarId);
            EXPECT_EQ(ClassName(bar), PROGRESS_CLASSW);
            EXPECT_TRUE(drive::WaitUntil([&] { return ::SendMessageW(bar, PBM_GETPOS, 0, 0) == 250; }));
            // The wait cursor over the dialog.
            ::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
        });
        drive::Click(dialog, IDOK);
        EXPECT_TRUE(::IsWindowEnabled(WindowOf(dialog)));  // taking input again
    });
    EXPECT_TRUE(looked);
    EXPECT_EQ(result, IDOK);
}

TEST(Win32FileDialog, RequestsBecomeTheSystemsParameters) {
    platform::FileDialog save(false, app::kOutputExtension, "C:\\out\\old.hdb", OFN_OVERWRITEPROMPT,
                              app::kOutputFilter, nullptr);
    platform::win32::FileDialogSetup setup(save.Request());
    const OPENFILENAMEW& p = setup.Parameters();
    // Pairs of NUL-ended texts, ended by an empty one.
    const wchar_t expected[] = L"Output Velt File (*.hdb)\0*.hdb\0All Files (*.*)\0*.*\0";
    EXPECT_EQ(std::wstring(p.lpstrFilter, std::size(expected)), std::wstring(expected, std::size(expected)));
    EXPECT_EQ(p.nFilterIndex, 1u);
    EXPECT_STREQ(p.lpstrDefExt, L"hdb");
    EXPECT_EQ(p.Flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT | OFN_EXPLORER));
    EXPECT_STREQ(p.lpstrFile, L"C:\\out\\old.hdb");
    EXPECT_EQ(p.nMaxFile, platform::win32::FileDialogSetup::kPathBuffer);
    EXPECT_EQ(p.hwndOwner, nullptr);

    platform::FileDialog open(true, "", "", OFN_HIDEREADONLY, app::SourceFilter(), nullptr);
    platform::win32::FileDialogSetup openSetup(open.Request());
    EXPECT_EQ(openSetup.Parameters().lpstrDefExt, nullptr);
    EXPECT_EQ(openSetup.Parameters().Flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_EXPLORER));
    EXPECT_EQ(std::wstring(openSetup.Parameters().lpstrFilter).substr(0, 17), L"Convertable Files");
}

TEST(Win32Settings, PathAndTextInTheSystemsForms) {
    ScopedCurrentDirectory cwd;
    const std::string path = app::SettingsPath();
    EXPECT_EQ(path, platform::win32::Narrow(std::filesystem::current_path().wstring()) + "\\Korvane GUI.cfg");

    // The record keeps the ANSI code page's bytes; the dialog gets UTF-8 back.
    const std::string text = "C:\\B\xC3\xBC" "cher\\\xC3\xA9t\xC3\xA9.hdb";  // "C:\Bücher\été.hdb"
    app::SaveSettings(path, text);
    const std::optional<std::string> ansi = Utf8ToAnsi(text);
    ASSERT_TRUE(ansi);
    const std::vector<uint8_t> record = platform::EncodeStringRecord(*ansi);
    EXPECT_EQ(ReadFileBytes(path), std::string(record.begin(), record.end()));
    if (::GetACP() == 1252) {
        EXPECT_EQ(*ansi, "C:\\B\xFC" "cher\\\xE9t\xE9.hdb");
    }
    EXPECT_EQ(app::LoadSettings(path), text);

    // A folder whose name the ANSI code page cannot spell: the file is still found by its wide
    // name, and a path through it is kept whole, in the wide form.
    const std::filesystem::path greek = std::filesystem::current_path() / L"\u03A9mega";
    std::filesystem::create_directory(greek);
    std::filesystem::current_path(greek);
    const std::string beyond = "D:\\\xCE\xA9mega\\\xE6\x97\xA5\xE6\x9C\xAC.hdb";  // "D:\Ωmega\日本.hdb"
    app::SaveSettings(app::SettingsPath(), beyond);
    EXPECT_TRUE(std::filesystem::exists(greek / L"Korvane GUI.cfg"));
    const std::vector<uint8_t> wide = platform::EncodeWideStringRecord(u"D:\\\u03A9mega\\\u65E5\u672C.hdb");
    EXPECT_EQ(ReadFileBytes(app::SettingsPath()), std::string(wide.begin(), wide.end()));
    EXPECT_EQ(app::LoadSettings(app::SettingsPath()), beyond);

    // At the root of a drive the system reports the separator itself: two in a row.
    std::filesystem::current_path("C:\\");
    EXPECT_EQ(app::SettingsPath(), "C:\\\\Korvane GUI.cfg");
    std::filesystem::current_path(cwd.Path());
}

}  // namespace
}  // namespace korvane::testing
