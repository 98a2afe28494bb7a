// The main dialog and the About box driven as a user drives them, written against the layer and
// its test driver alone: these run on every desktop backend (Qt here, Win32 under Wine).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/converter_app.h"
#include "app/converter_dialog.h"
#include "app/dialog_reporter.h"
#include "app/resources.h"
#include "app/settings.h"
#include "base/reporter.h"
#include "base/text.h"
#include "dialog_test_support.h"
#include "hdb/database.h"
#include "platform/menu.h"
#include "platform/task.h"
#include "platform/testing.h"

namespace korvane::testing {
namespace {

namespace drive = platform::testing;
using app::CConverterDialog;
using app::IDC_HELIO_NAME;
using app::IDC_HELIO_TYPE;
using app::IDC_OUTPUT_FILE;
using app::IDC_OUTPUT_PATH;
using app::IDC_SOURCE_FILE;
using app::IDC_SOURCE_PATH;
using drive::kLeftOpen;
using drive::Key;

struct Fields {
    std::string source, type, name, output;
    friend bool operator==(const Fields&, const Fields&) = default;
};

void PrintTo(const Fields& f, std::ostream* os) {
    *os << "{source=" << f.source << " type=" << f.type << " name=" << f.name << " output=" << f.output << "}";
}

Fields Read(const platform::Dialog& d) {
    return {drive::Text(d, IDC_SOURCE_PATH), drive::Text(d, IDC_HELIO_TYPE), drive::Text(d, IDC_HELIO_NAME),
            drive::Text(d, IDC_OUTPUT_PATH)};
}

// Fills the fields as a user types them.
void Type(platform::Dialog& d, const Fields& f) {
    drive::TypeText(d, IDC_SOURCE_PATH, f.source);
    drive::TypeText(d, IDC_HELIO_TYPE, f.type);
    drive::TypeText(d, IDC_HELIO_NAME, f.name);
    drive::TypeText(d, IDC_OUTPUT_PATH, f.output);
}

// The caret after the last character, nothing selected (the texts here are ASCII: one character
// a byte).
std::pair<int, int> CaretAtEnd(const std::string& text) {
    const int end = static_cast<int>(text.size());
    return {end, end};
}

class DialogBehaviour : public ::testing::Test {
protected:
    ScopedCurrentDirectory cwd;
    ScriptedChooser chooser;
    RecordedMessageBoxes messages;
    std::string settings = cwd.File("Korvane GUI.cfg");
};

// ---- "Source File" ----

struct PickCase {
    const char* label;
    std::string outputBefore;
    std::string typeChosenFromList;  // "" none
    std::vector<std::string> picks;
    std::string type, name, output;
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << c.label; }

class SourcePick : public DialogBehaviour, public ::testing::WithParamInterface<PickCase> {};

TEST_P(SourcePick, FillsTypeNameAndOutput) {
    const PickCase& c = GetParam();
    for (const std::string& pick : c.picks) chooser.Answer(pick);
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        drive::SetText(dialog, IDC_OUTPUT_PATH, c.outputBefore);
        if (!c.typeChosenFromList.empty()) drive::ChooseListItem(dialog, IDC_HELIO_TYPE, c.typeChosenFromList);
        for (size_t i = 0; i < c.picks.size(); ++i) {
            const std::string before = drive::Text(dialog, IDC_SOURCE_PATH);
            drive::Click(dialog, IDC_SOURCE_FILE);
            ASSERT_EQ(chooser.requests.size(), i + 1);
            const platform::FileDialogRequest& r = chooser.requests.back();
            EXPECT_TRUE(r.open);
            EXPECT_EQ(r.defaultExtension, "");
            EXPECT_EQ(r.initialFileName, before);
            EXPECT_EQ(r.flags, platform::OFN_HIDEREADONLY);
            EXPECT_EQ(r.filter, "Convertable Files|*.bas;*.pdb;*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.gif;*.webp;*.hex;*.gam;*.z;*.z3;*.z5;*.txt;*.doc|"
                                "All Files (*.*)|*.*||");
            EXPECT_EQ(r.selectedFilter, 0);
            EXPECT_EQ(r.owner, &dialog);
        }
        EXPECT_EQ(Read(dialog), (Fields{c.picks.back(), c.type, c.name, c.output}));
        // The end of the source path, with the file name, is in view.
        EXPECT_EQ(drive::Selection(dialog, IDC_SOURCE_PATH), CaretAtEnd(c.picks.back()));
        // The output path shows its end too, with the new file name, however long its folder.
        EXPECT_EQ(drive::Selection(dialog, IDC_OUTPUT_PATH), CaretAtEnd(c.output));
        EXPECT_EQ(drive::ListItems(dialog, IDC_HELIO_TYPE).size(), 7u);
    });
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Picks, SourcePick,
    ::testing::Values(
        PickCase{"WindowsPathUpperCaseExtension", "D:\\out\\old.hdb", "", {"C:\\games\\Story.Z5"}, "Frotz", "Story", "D:\\out\\Story.hdb"},
        PickCase{"LinuxPathJpgInCapitals", "/home/ann/helio/old.hdb", "", {"/home/ann/Pictures/Sunset.JPG"}, "GrayscaleFile2", "Sunset", "/home/ann/helio/Sunset.hdb"},
        PickCase{"UnknownExtensionKeepsType", "/srv/out/", "Hugo", {"/home/ann/manual.pdf"}, "Hugo", "manual", "/srv/out/manual.hdb"},
        PickCase{"UnknownExtensionKeepsEmptyType", "", "", {"C:\\docs\\manual.pdf"}, "", "manual", "manual.hdb"},
        PickCase{"NoExtensionGivesWholeName", "/srv/out/x.hdb", "", {"/home/ann/games/README"}, "", "README", "/srv/out/README.hdb"},
        PickCase{"EmptyOutputGivesBareName", "", "", {"C:\\games\\zork1.z3"}, "Frotz", "zork1", "zork1.hdb"},
        PickCase{"OutputWithoutTrailingBackslashDropsLastPart", "C:\\out", "", {"C:\\games\\Story.z5"}, "Frotz", "Story", "C:\\Story.hdb"},
        PickCase{"DotInFolderOnly", "", "", {"/home/ann/v1.2/notes"}, "", "notes", "notes.hdb"},
        PickCase{"SecondPickWithUnknownExtensionKeepsGrayscale", "/out/a.hdb", "Text", {"/pics/photo.jpg", "/docs/notes.xyz"}, "GrayscaleFile2", "notes", "/out/notes.hdb"}),
    [](const ::testing::TestParamInfo<PickCase>& p) { return std::string(p.param.label); });

// ---- OK ----

TEST_F(DialogBehaviour, FailedConversionShowsOneErrorAndKeepsTheDialogOpen) {
    CConverterDialog dialog;
    const Fields typed{cwd.File("missing.txt"), "Text", "Story", cwd.File("out.hdb")};
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, typed);
        drive::Click(dialog, platform::IDOK);
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].caption, "Fatal Error");
        // The sentence, then the system's reason as a paragraph below it.
        const std::string sentence = "Unable to read source file\n\n";
        EXPECT_EQ(messages.boxes[0].text.substr(0, sentence.size()), sentence);
        EXPECT_GT(messages.boxes[0].text.size(), sentence.size());
        EXPECT_EQ(messages.boxes[0].type, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(messages.boxes[0].owner, &dialog);
        EXPECT_TRUE(drive::IsOpen(dialog));
        EXPECT_EQ(Read(dialog), typed);
        EXPECT_EQ(app::LoadSettings(settings), typed.output);
        EXPECT_FALSE(std::filesystem::exists(typed.output));

        // The next press saves again and runs again with the texts as they are then.
        drive::SetText(dialog, IDC_OUTPUT_PATH, "second.hdb");
        drive::Click(dialog, platform::IDOK);
        EXPECT_EQ(messages.boxes.size(), 2u);
        EXPECT_EQ(app::LoadSettings(settings), "second.hdb");
    });
    EXPECT_EQ(result, kLeftOpen);
}

TEST_F(DialogBehaviour, GoodConversionWritesTheDatabaseAndCloses) {
    const std::string source = cwd.File("notes.txt");
    const std::string text = "Call me Ishmael.\r\n\x01\x02\xff binary too";
    WriteFileBytes(source, text);
    const std::string output = cwd.File("notes.hdb");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "Moby", output});
        drive::Click(dialog, platform::IDOK);
        EXPECT_FALSE(drive::IsOpen(dialog));
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(app::LoadSettings(settings), output);
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(output, reporter);
    ASSERT_TRUE(db) << (reporter.messages.empty() ? "" : reporter.messages[0]);
    EXPECT_EQ(db->name, "Moby");
    EXPECT_EQ(db->type, "Text");
    EXPECT_EQ(std::string(db->payload.begin(), db->payload.end()), text);
}

// The name and type go into the database as the system's narrow texts: UTF-8 here, the ANSI code
// page on Windows, where a character the code page lacks becomes "?".
TEST_F(DialogBehaviour, NameIsStoredAsTheSystemsNarrowText) {
#ifdef _WIN32
    if (StoredText("\xC3\xA9") != std::optional<std::string>("\xE9")) GTEST_SKIP() << "a code page without \"\xC3\xA9\"";
    const std::string stored = "Caf\xE9 ??";
#else
    const std::string stored = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
#endif
    const std::string source = cwd.File("notes.txt");
    WriteFileBytes(source, "text");
    const std::string output = cwd.File("notes.hdb");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", output});  // "Café 日本"
        drive::Click(dialog, platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(output, reporter);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->name, stored);
    EXPECT_EQ(db->type, "Text");
}

// Enter runs OK from every text field, the type box's text included (its list closed): OK is the
// default button.
class EnterRunsOk : public DialogBehaviour, public ::testing::WithParamInterface<int> {};

TEST_P(EnterRunsOk, FromField) {
    const std::string source = cwd.File("a.txt");
    WriteFileBytes(source, "abc");
    const std::string output = cwd.File("a.hdb");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "A", output});
        drive::PressKey(dialog, GetParam(), Key::Enter);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Fields, EnterRunsOk, ::testing::Values(IDC_SOURCE_PATH, IDC_HELIO_NAME, IDC_OUTPUT_PATH, IDC_HELIO_TYPE));

// ---- Cancel ----

enum class Way { CancelButton, Escape, CloseButton, SystemClose, EscapeInTypeBox };

struct CancelCase {
    Way way;
    bool settingsBefore;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    static const char* const kNames[] = {"CancelButton", "Escape", "CloseButton", "SystemClose", "EscapeInTypeBox"};
    *os << kNames[static_cast<int>(c.way)] << (c.settingsBefore ? "WithSettings" : "WithoutSettings");
}

class CancelWritesNothing : public DialogBehaviour, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelWritesNothing, AndEndsWithCancel) {
    if (GetParam().settingsBefore) app::SaveSettings(settings, "C:\\kept.hdb");
    const std::string before = std::filesystem::exists(settings) ? ReadFileBytes(settings) : "";
    const std::string source = cwd.File("a.txt");
    WriteFileBytes(source, "abc");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "A", cwd.File("a.hdb")});
        switch (GetParam().way) {
            case Way::CancelButton: drive::Click(dialog, platform::IDCANCEL); break;
            case Way::Escape: drive::PressKey(dialog, IDC_OUTPUT_PATH, Key::Escape); break;
            case Way::CloseButton: drive::PressCloseButton(dialog); break;
            case Way::SystemClose: drive::AskToClose(dialog); break;
            case Way::EscapeInTypeBox: drive::PressKey(dialog, IDC_HELIO_TYPE, Key::Escape); break;
        }
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_EQ(std::filesystem::exists(settings), GetParam().settingsBefore);
    if (GetParam().settingsBefore) {
        EXPECT_EQ(ReadFileBytes(settings), before);
    }
    EXPECT_FALSE(std::filesystem::exists(cwd.File("a.hdb")));
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelWritesNothing,
                         ::testing::Values(CancelCase{Way::CancelButton, false}, CancelCase{Way::Escape, false},
                                           CancelCase{Way::CloseButton, false}, CancelCase{Way::SystemClose, true},
                                           CancelCase{Way::EscapeInTypeBox, true}, CancelCase{Way::CancelButton, true}),
                         [](const ::testing::TestParamInfo<CancelCase>& p) { return ::testing::PrintToString(p.param); });

// ---- settings ----

TEST_F(DialogBehaviour, OutputPathSurvivesIntoTheNextRun) {
    const std::string remembered = "/home/ann/" + std::string(280, 'h') + "/Story.hdb";  // the 16-bit length form
    {
        CConverterDialog first;
        drive::RunModal(first, [&] {
            EXPECT_EQ(drive::Text(first, IDC_OUTPUT_PATH), "");  // first start: nothing remembered
            drive::SetText(first, IDC_OUTPUT_PATH, remembered);
            drive::Click(first, platform::IDOK);  // the source is empty: the conversion fails, the path is kept
        });
    }
    std::string expected = "\xFF";
    expected += static_cast<char>(remembered.size() & 0xFF);
    expected += static_cast<char>(remembered.size() >> 8);
    EXPECT_EQ(ReadFileBytes(settings), expected + remembered);

    CConverterDialog second;
    drive::RunModal(second, [&] {
        EXPECT_EQ(drive::Text(second, IDC_OUTPUT_PATH), remembered);
        EXPECT_EQ(drive::Selection(second, IDC_OUTPUT_PATH), CaretAtEnd(remembered));
    });
}

// ---- start state ----

TEST_F(DialogBehaviour, StartsWithSortedTypesNothingChosenAndFocusOnOk) {
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        EXPECT_EQ(drive::ListItems(dialog, IDC_HELIO_TYPE),
                  (std::vector<std::string>{"BASIC", "FontPDB", "Frotz", "GrayscaleFile2", "Hugo", "TADS", "Text"}));
        EXPECT_EQ(drive::Text(dialog, IDC_HELIO_TYPE), "");
        EXPECT_EQ(drive::FocusedControl(dialog), platform::IDOK);
        EXPECT_TRUE(drive::IsDefaultButton(dialog, platform::IDOK));
        EXPECT_FALSE(drive::IsDefaultButton(dialog, platform::IDCANCEL));
        EXPECT_EQ(drive::Caption(dialog), "Korvane GUI");

        // Tab walks the controls in template order and comes round to OK.
        for (int id : {platform::IDCANCEL, IDC_SOURCE_FILE, IDC_SOURCE_PATH, IDC_HELIO_NAME, IDC_OUTPUT_FILE,
                       IDC_OUTPUT_PATH, IDC_HELIO_TYPE, platform::IDOK}) {
            drive::PressKey(dialog, drive::FocusedControl(dialog), Key::Tab);
            EXPECT_EQ(drive::FocusedControl(dialog), id);
        }
    });
}

// ---- the system menu and the About box ----

// Opens the handler the window's system commands reach.
class OpenDialog : public CConverterDialog {
public:
    using CConverterDialog::OnSysCommand;
};

// Checks the About box that is up and closes it with its OK button.
void CheckAndCloseAbout(platform::Dialog& about, const platform::Dialog& main, int* shown) {
    ++*shown;
    EXPECT_EQ(drive::Caption(about), "About Korvane GUI");
    EXPECT_EQ(drive::OwnerOf(about), &main);
    EXPECT_TRUE(drive::ShowsIcon(about));
    const std::vector<std::string> texts = drive::StaticTexts(about);
    for (std::string_view text : {std::string_view("Korvane GUI Version 1.0"), app::kMakerNotice, app::kMakerWebAddress}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
    EXPECT_EQ(drive::Text(about, platform::IDOK), "OK");
    EXPECT_TRUE(drive::IsDefaultButton(about, platform::IDOK));
    drive::Click(about, platform::IDOK);
}

// The dialogs run as in the program: an application object whose main window is the main dialog.
class ShellBehaviour : public DialogBehaviour {
protected:
    void RunAsMain(platform::Dialog& dialog) { application.SetMainWnd(&dialog); }
    void TearDown() override { application.SetMainWnd(nullptr); }

    app::CConverterApp application;
};

class AboutCommand : public ShellBehaviour, public ::testing::WithParamInterface<unsigned> {};

TEST_P(AboutCommand, OpensTheAboutBoxAndLeavesTheFieldsAlone) {
    OpenDialog dialog;
    RunAsMain(dialog);
    int shown = 0;
    const int result = drive::RunModal(dialog, [&] {
        const Fields before{"/in/Story.z5", "Frotz", "Story", "/out/Story.hdb"};
        Type(dialog, before);
        drive::WhenDialogAppears([&](platform::Dialog& about) { CheckAndCloseAbout(about, dialog, &shown); });
        dialog.OnSysCommand(GetParam(), 0);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(Read(dialog), before);
        EXPECT_TRUE(drive::IsOpen(dialog));
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(result, kLeftOpen);
}

INSTANTIATE_TEST_SUITE_P(Ids, AboutCommand, ::testing::Values(16u, 17u, 24u, 31u));

TEST_F(ShellBehaviour, SystemMenuEndsWithTheAboutEntry) {
    CConverterDialog dialog;
    RunAsMain(dialog);
    int shown = 0;
    const int result = drive::RunModal(dialog, [&] {
        const std::vector<drive::MenuEntry> menu = drive::SystemMenu(dialog);
        ASSERT_GE(menu.size(), 3u);
        EXPECT_EQ(menu[menu.size() - 2], (drive::MenuEntry{0, "", true}));
        EXPECT_EQ(menu.back(), (drive::MenuEntry{app::IDM_ABOUTBOX, "&About Korvane GUI...", false}));
        EXPECT_TRUE(std::any_of(menu.begin(), menu.end(),
                                [](const drive::MenuEntry& e) { return e.id == platform::SC_CLOSE; }));

        drive::WhenDialogAppears([&](platform::Dialog& about) { CheckAndCloseAbout(about, dialog, &shown); });
        EXPECT_TRUE(drive::ChooseSystemMenuItem(dialog, app::IDM_ABOUTBOX));
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(drive::IsOpen(dialog));
        // Close from the same menu ends the dialog as Cancel does.
        EXPECT_TRUE(drive::ChooseSystemMenuItem(dialog, platform::SC_CLOSE));
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_FALSE(std::filesystem::exists(settings));
}

TEST_F(ShellBehaviour, ApplicationRunsTheDialogOnceAndEnds) {
    ASSERT_EQ(platform::WinApp::Current(), &application);
    bool ran = false;
    drive::WhenDialogAppears([&](platform::Dialog& main) {
        EXPECT_EQ(application.GetMainWnd(), &main);
        EXPECT_EQ(drive::Caption(main), "Korvane GUI");
        ran = true;
        drive::PressKey(main, platform::IDOK, Key::Escape);
    });
    EXPECT_FALSE(application.InitInstance());  // the program ends with the dialog
    EXPECT_TRUE(ran);
    EXPECT_EQ(application.GetMainWnd(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(settings));
}

// ---- a conversion that takes a while ----

struct ProgressCase {
    const char* label;
    bool held;  // the conversion waits until the test has looked at its progress window
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.label; }

class ProgressWindow : public DialogBehaviour, public ::testing::WithParamInterface<ProgressCase> {
protected:
    Gate gate;
};

TEST_P(ProgressWindow, AppearsOnlyForAConversionThatTakesAWhile) {
    const bool held = GetParam().held;
    ScriptedDialog dialog;
    dialog.body = [&](Reporter&, const ConversionOptions& options) {
        options.progress(3, 10);
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(platform::kProgressDelayMs / 5));
        return !held || gate.Pass(options.cancel);
    };
    bool looked = false;
    bool sampled = false;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {"Story.z5", "Frotz", "Story", cwd.File("Story.hdb")});
        if (held) {
            drive::WhenReady([&] { return dialog.running.load(); }, [&] {
                const OpenAtEnd open{gate};
                looked = true;
                ASSERT_TRUE(drive::WaitUntil([&] { return drive::ProgressWindowOf(dialog).has_value(); }));
                EXPECT_TRUE(drive::WaitUntil([&] { return drive::ProgressWindowOf(dialog)->barPermille == 300; }))
                    << drive::ProgressWindowOf(dialog)->barPermille;  // 3 of 10
                const drive::ProgressWindowSeen seen = *drive::ProgressWindowOf(dialog);
                EXPECT_EQ(seen.caption, "Converting");
                EXPECT_EQ(seen.label, "Converting Story.z5...");
                EXPECT_EQ(seen.cancelText, "Cancel");
                EXPECT_TRUE(seen.cancelEnabled);
                EXPECT_EQ(seen.owner, &dialog);
                EXPECT_TRUE(seen.active);
            });
        } else {
            // Looked for all through a conversion well under the delay: never there.
            drive::WhenReady(
                [&] {
                    if (drive::ProgressWindowOf(dialog)) looked = true;
                    return dialog.calls > 0 && !dialog.running;
                },
                [&] { sampled = true; });
        }
        drive::Click(dialog, platform::IDOK);  // returns once the conversion has ended
        // The sampling has ended before the dialog goes.
        if (!held) {
            EXPECT_TRUE(drive::WaitUntil([&] { return sampled; }));
        }
    });
    EXPECT_EQ(result, platform::IDOK);  // converted: the dialog closed
    EXPECT_EQ(looked, held);
    EXPECT_FALSE(drive::ProgressWindowOf(dialog));
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Conversions, ProgressWindow,
                         ::testing::Values(ProgressCase{"Quick", false}, ProgressCase{"Held", true}),
                         [](const ::testing::TestParamInfo<ProgressCase>& p) { return std::string(p.param.label); });

std::string CancelWayName(const ::testing::TestParamInfo<drive::CancelWay>& p) {
    static const char* const kNames[] = {"Button", "Escape", "CloseButton"};
    return kNames[static_cast<int>(p.param)];
}

class CancelFromProgressWindow : public DialogBehaviour, public ::testing::WithParamInterface<drive::CancelWay> {
protected:
    Gate gate;
};

// Cancel asks the conversion to stop; the window stays, its Cancel greyed, until it has stopped.
// Then the dialog is open as it was, with no box: a cancelled conversion is no failure.
TEST_P(CancelFromProgressWindow, StopsTheConversionAndKeepsTheDialogOpen) {
    ScriptedDialog dialog;
    std::atomic<bool> sawCancel{false};
    dialog.body = [&](Reporter&, const ConversionOptions& options) {
        options.progress(0, 0);  // not known: the bar shows that the conversion is busy
        sawCancel = !gate.Pass(options.cancel);
        if (!sawCancel) return true;
        gate.Pass(nullptr);  // stops only once the test has looked at the window
        return false;
    };
    const Fields typed{"Story.z5", "Frotz", "Story", cwd.File("Story.hdb")};
    bool cancelled = false;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, typed);
        drive::WhenReady([&] { return drive::ProgressWindowOf(dialog).has_value(); }, [&] {
            const OpenAtEnd open{gate};
            ASSERT_TRUE(drive::ProgressWindowOf(dialog));
            EXPECT_EQ(drive::ProgressWindowOf(dialog)->barPermille, -1);
            drive::CancelProgress(dialog, GetParam());
            EXPECT_TRUE(drive::WaitUntil([&] { return sawCancel.load(); }));
            const std::optional<drive::ProgressWindowSeen> seen = drive::ProgressWindowOf(dialog);
            ASSERT_TRUE(seen);
            EXPECT_FALSE(seen->cancelEnabled);
            cancelled = true;
        });
        drive::Click(dialog, platform::IDOK);
        EXPECT_TRUE(drive::IsOpen(dialog));
        EXPECT_FALSE(drive::ProgressWindowOf(dialog));
        EXPECT_EQ(Read(dialog), typed);
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(result, kLeftOpen);
    EXPECT_EQ(dialog.calls, 1);
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelFromProgressWindow,
                         ::testing::Values(drive::CancelWay::Button, drive::CancelWay::Escape,
                                           drive::CancelWay::CloseButton),
                         CancelWayName);

// ---- the desktop's own message box ----

TEST_F(DialogBehaviour, ErrorBoxIsModalOverTheDialogWithErrorIconAndOneOk) {
    platform::SetMessageBoxHandler(nullptr);  // the desktop's own box
    CConverterDialog dialog;
    bool seen = false;
    drive::RunModal(dialog, [&] {
        drive::WhenMessageBoxAppears([&](const drive::MessageBoxSeen& box) {
            seen = true;
            EXPECT_EQ(box.caption, "Fatal Error");
            EXPECT_EQ(box.text, "Unable to read source file");
            EXPECT_TRUE(box.errorIcon);
            EXPECT_EQ(box.buttons, (std::vector<std::string>{"OK"}));
            EXPECT_EQ(box.owner, &dialog);
            EXPECT_TRUE(box.modal);
        });
        app::DialogReporter reporter(dialog);
        reporter.Report("Unable to read source file");
        EXPECT_TRUE(drive::IsOpen(dialog));
    });
    EXPECT_TRUE(seen);
    platform::SetMessageBoxHandler(&messages);
}

}  // namespace
}  // namespace korvane::testing
