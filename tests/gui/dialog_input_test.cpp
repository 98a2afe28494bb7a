// Input beyond the buttons, on every desktop backend: files dropped on the main dialog, and the keys
// that open its system menu. Drops go through the dialog's window as the desktop delivers them, so
// that the control under the point (or the dialog behind it) is the one that answers.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "dialog_test_support.h"
#include "platform/testing.h"

namespace korvane::testing {
namespace {

using drive::DropEffect;
using drive::MenuEntry;
using drive::MenuKey;

// ---- drops ----

struct DropCase {
    const char* label;
    int onto;                        // control id; 0: the dialog's background
    std::vector<std::string> files;  // names in the test folder, dropped as local files
    std::vector<std::string> others; // dropped as they are: web addresses
    std::string text;                // plain text carried by the drag; "=" the addresses again, as
                                     // file managers give them
    bool taken;
    std::string source, type, name;  // when taken; the source a name in the test folder
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.label; }

class FileDrop : public DialogBehaviour, public ::testing::WithParamInterface<DropCase> {
protected:
    // A name in the test folder as the system writes paths (UTF-8).
    std::string In(const std::string& name) const {
        return cwd.Path() + static_cast<char>(std::filesystem::path::preferred_separator) + name;
    }
};

// A name with letters of several scripts and a character beyond the Basic Multilingual Plane.
const std::string kBeyondAscii = "\xC3\x84rger \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9D\x84\x9E";  // Ärger 日本 𝄞

TEST_P(FileDrop, DoesWhatAPickDoesOrIsRefused) {
    const DropCase& c = GetParam();
    std::filesystem::create_directory(PathOf(In("games")));
    for (const std::string& name : std::vector<std::string>{"Story.Z5", "notes.txt", "photo.jpg", kBeyondAscii + ".txt"})
        WriteFileBytes(In(name), "x");
    drive::Dragged dragged;
    for (const std::string& name : c.files) dragged.files.push_back(In(name));
    dragged.addresses = c.others;
    dragged.addressesAsText = c.text == "=";
    if (!dragged.addressesAsText) dragged.text = c.text;

    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        const Fields before{"/in/old.txt", "Hugo", "Old", "/home/ann/helio/old.hdb"};
        Fill(dialog, before);
        // Taken as a copy, never a move: the file stays where it is. A list of files only reaches
        // the window on a desktop that does not ask it while the drag moves.
        const bool filesOnly = !c.files.empty() && c.others.empty();
        const bool reaches = c.taken || (filesOnly && !drive::RefusesUnusableFiles());
        EXPECT_EQ(drive::Drop(dialog, c.onto, dragged), reaches ? DropEffect::kCopy : DropEffect::kRefused);
        const Fields expected = c.taken ? Fields{In(c.source), c.type, c.name, "/home/ann/helio/" + c.name + ".hdb"} : before;
        EXPECT_EQ(Read(dialog), expected);
        // The end of the path, with the file name, is in view.
        if (c.taken) {
            EXPECT_EQ(drive::Selection(dialog, IDC_SOURCE_PATH), CaretAtEnd(expected.source));
        }
        EXPECT_TRUE(drive::IsOpen(dialog));
    });
    EXPECT_TRUE(chooser.requests.empty());
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Drops, FileDrop,
    ::testing::Values(
        DropCase{"FileOnTheBackground", 0, {"Story.Z5"}, {}, "", true, "Story.Z5", "Frotz", "Story"},
        DropCase{"FileOnTheSourceField", IDC_SOURCE_PATH, {"photo.jpg"}, {}, "=", true, "photo.jpg", "GrayscaleFile2", "photo"},
        DropCase{"FileOnTheOutputField", IDC_OUTPUT_PATH, {"notes.txt"}, {}, "=", true, "notes.txt", "Text", "notes"},
        DropCase{"FileOnTheTypeBox", IDC_HELIO_TYPE, {"Story.Z5"}, {}, "", true, "Story.Z5", "Frotz", "Story"},
        DropCase{"FileOnAButton", platform::IDOK, {"notes.txt"}, {}, "", true, "notes.txt", "Text", "notes"},
        DropCase{"TwoFilesGiveTheFirst", IDC_SOURCE_PATH, {"notes.txt", "Story.Z5"}, {}, "", true, "notes.txt", "Text", "notes"},
        DropCase{"NameBeyondAscii", IDC_SOURCE_PATH, {kBeyondAscii + ".txt", "photo.jpg"}, {}, "", true, kBeyondAscii + ".txt", "Text", kBeyondAscii},
        DropCase{"WebAddressOnTheOutputField", IDC_OUTPUT_PATH, {}, {"https://example.org/Story.z5"}, "=", false, "", "", ""},
        DropCase{"WebAddressOnTheBackground", 0, {}, {"https://example.org/Story.z5"}, "", false, "", "", ""},
        DropCase{"FileWithAWebAddress", 0, {"notes.txt"}, {"https://example.org/a.txt"}, "", false, "", "", ""},
        DropCase{"Folder", 0, {"games"}, {}, "", false, "", "", ""},
        DropCase{"FileThenFolder", IDC_SOURCE_PATH, {"notes.txt", "games"}, {}, "", false, "", "", ""},
        DropCase{"FolderThenFile", 0, {"games", "Story.Z5"}, {}, "", false, "", "", ""},
        DropCase{"TextOnTheSourceField", IDC_SOURCE_PATH, {}, {}, "file:///in/typed.txt", false, "", "", ""},
        DropCase{"TextOnTheBackground", 0, {}, {}, "Some words", false, "", "", ""}),
    [](const ::testing::TestParamInfo<DropCase>& p) { return std::string(p.param.label); });

// ---- the system menu from the keyboard ----

struct MenuKeyCase {
    const char* label;
    int focus;  // control id
    MenuKey key;
    bool systemMenu;  // false: the field's own menu
};

void PrintTo(const MenuKeyCase& c, std::ostream* os) { *os << c.label; }

class MenuKeys : public DialogBehaviour, public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKeys, OpenTheSystemMenuAtTheFocusedControlOutsideTextFields) {
    const MenuKeyCase& c = GetParam();
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        const std::optional<drive::PopupMenuSeen> menu = drive::OpenMenuWithKey(dialog, c.focus, c.key);
        ASSERT_TRUE(menu.has_value());
        const bool about = std::any_of(menu->entries.begin(), menu->entries.end(),
                                       [](const MenuEntry& e) { return e.text == "&About Korvane GUI..."; });
        EXPECT_EQ(about, c.systemMenu);
        if (c.systemMenu) {
            ExpectSystemMenu(menu->entries);
            EXPECT_EQ(menu->entries, drive::SystemMenu(dialog));
            // At the control.
            const platform::Rect at = drive::ScreenRect(dialog, c.focus);
            EXPECT_TRUE(menu->left >= at.left && menu->left < at.right && menu->top >= at.top && menu->top < at.bottom)
                << menu->left << "," << menu->top;
        }
        EXPECT_EQ(drive::Text(dialog, IDC_SOURCE_PATH), "");  // nothing typed
        EXPECT_TRUE(drive::IsOpen(dialog));
    });
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeys,
    ::testing::Values(MenuKeyCase{"ShiftF10OnOk", platform::IDOK, MenuKey::kShiftF10, true},
                      MenuKeyCase{"MenuKeyOnCancel", platform::IDCANCEL, MenuKey::kMenu, true},
                      MenuKeyCase{"ShiftF10OnSourceFile", IDC_SOURCE_FILE, MenuKey::kShiftF10, true},
                      MenuKeyCase{"ShiftF10InTheSourceField", IDC_SOURCE_PATH, MenuKey::kShiftF10, false},
                      MenuKeyCase{"MenuKeyInTheTypeBox", IDC_HELIO_TYPE, MenuKey::kMenu, false}),
    [](const ::testing::TestParamInfo<MenuKeyCase>& p) { return std::string(p.param.label); });

TEST_F(ShellBehaviour, AltSpaceOpensTheSystemMenuWhoseEntriesWork) {
    CConverterDialog dialog;
    RunAsMain(dialog);
    int shown = 0;
    const int result = drive::RunModal(dialog, [&] {
        const Fields before{"/in/Story.z5", "Frotz", "Story", "/out/Story.hdb"};
        Fill(dialog, before);
        drive::WhenDialogAppears([&](platform::Dialog& about) { CheckAndCloseAbout(about, dialog, &shown); });
        const std::optional<drive::PopupMenuSeen> menu =
            drive::OpenMenuWithKey(dialog, IDC_SOURCE_PATH, MenuKey::kAltSpace, app::IDM_ABOUTBOX);
        ASSERT_TRUE(menu.has_value());
        ExpectSystemMenu(menu->entries);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(Read(dialog), before);  // not typed into the field
        // Active again, the focus where it was.
        EXPECT_TRUE(drive::WaitUntil([&] { return drive::FocusedControl(dialog) == IDC_SOURCE_PATH; }));

        // Close from the same menu ends the dialog as Cancel does.
        EXPECT_TRUE(drive::OpenMenuWithKey(dialog, platform::IDOK, MenuKey::kAltSpace, platform::SC_CLOSE).has_value());
        EXPECT_FALSE(drive::IsOpen(dialog));
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(result, platform::IDCANCEL);
}

}  // namespace
}  // namespace korvane::testing
