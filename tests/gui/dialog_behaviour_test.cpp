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

using drive::kLeftOpen;
using drive::Key;

// ---- "Source File" ----

struct PickCase {
    const char* label;
    // Put into the output field before the first pick; its folder part is what a pick keeps.
    std::string outputBefore;
    std::string typeChosenFromList;  // "" none
    // Handed out by the chooser in this order, one for each click on the source button.
    std::vector<std::string> picks;
    // What the fields hold after the last pick; the source path itself is expected to be that
    // pick.
    std::string type, name, output;
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << c.label; }

class SourcePick : public DialogBehaviour, public ::testing::WithParamInterface<PickCase> {};

TEST_P(SourcePick, FillsTypeNameAndOutput) {
    const PickCase& c = GetParam();
    // All answers are queued before the dialog runs, since each click asks the chooser at once.
    for (const std::string& pick : c.picks) chooser.Answer(pick);
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        drive::SetText(dialog, IDC_OUTPUT_PATH, c.outputBefore);
        // Chosen before the picks, so that a pick with an unknown extension can be seen to leave
        // it alone.
        if (!c.typeChosenFromList.empty()) drive::ChooseListItem(dialog, IDC_HELIO_TYPE, c.typeChosenFromList);
        for (size_t i = 0; i < c.picks.size(); ++i) {
            // The dialog is to open on the path in the field before the click; on a second pick
            // that is the first pick's path.
            const std::string before = drive::Text(dialog, IDC_SOURCE_PATH);
            drive::Click(dialog, IDC_SOURCE_FILE);
            // One request for each click. The assertion also guards the call to back() below.
            ASSERT_EQ(chooser.requests.size(), i + 1);
            const platform::FileDialogRequest& r = chooser.requests.back();
            EXPECT_TRUE(r.open);
            // Opening adds no extension to a typed name, unlike the output dialog, which passes
            // ".hdb".
            EXPECT_EQ(r.defaultExtension, "");
            EXPECT_EQ(r.initialFileName, before);
            EXPECT_EQ(r.flags, platform::OFN_HIDEREADONLY);
            EXPECT_EQ(r.filter, app::SourceFilter());
            EXPECT_EQ(r.selectedFilter, 0);
            EXPECT_EQ(r.owner, &dialog);
        }
        // Each pick renames the output left by the one before: "/out/a.hdb" becomes
        // "/out/photo.hdb" and then "/out/notes.hdb". Only the final state is compared.
        EXPECT_EQ(Read(dialog), (Fields{c.picks.back(), c.type, c.name, c.output}));
        // The end of the source path, with the file name, is in view.
        EXPECT_EQ(drive::Selection(dialog, IDC_SOURCE_PATH), CaretAtEnd(c.picks.back()));
        // The output path shows its end too, with the new file name, however long its folder.
        EXPECT_EQ(drive::Selection(dialog, IDC_OUTPUT_PATH), CaretAtEnd(c.output));
        // Still the seven types of the start: filling the type from the extension adds no entry to
        // the list.
        EXPECT_EQ(drive::ListItems(dialog, IDC_HELIO_TYPE).size(), 7u);
    });
    EXPECT_TRUE(messages.boxes.empty());
}

// The output is the old path up to its last slash or backslash, then the picked name without
// extension, then ".hdb". So "/srv/out/" keeps its folder, while "C:\out" loses "out" and becomes
// "C:\Story.hdb". Extensions match in either case, an unknown one leaves the type as it was, and a
// dot counts only in the last part of the path, so "v1.2/notes" gives "notes".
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

TEST_F(DialogBehaviour, CancelledPickChangesNothing) {
    // One empty answer for the source dialog and one for the output dialog; nullopt stands for a
    // dialog closed without a choice.
    chooser.Answer(std::nullopt);
    chooser.Answer(std::nullopt);
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        const Fields typed{"/in/a.txt", "Hugo", "Name", "/out/b.hdb"};
        Type(dialog, typed);
        drive::Click(dialog, IDC_SOURCE_FILE);
        drive::Click(dialog, IDC_OUTPUT_FILE);
        EXPECT_EQ(Read(dialog), typed);
    });
    // Both dialogs were really asked for; without this check, buttons that do nothing would pass
    // too.
    EXPECT_EQ(chooser.requests.size(), 2u);
}

// ---- "Output File" ----
// The texts of the two file dialogs' filters, which every request above takes from the program.
TEST(FileDialogFilters, AreTheDialogsOwnTexts) {
    // Descriptions and pattern lists alternate between bars, patterns are parted by semicolons,
    // and a double bar ends the text. It is spelled out here because the pick tests compare the
    // request only with the program's own value.
    EXPECT_EQ(app::SourceFilter(),
              "Convertable Files|*.bas;*.pdb;*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.gif;*.webp;*.heic;*.heif;*.hif;*.avif;*.hex;*.gam;*.z;*.z3;*.z5;*.txt;*.doc|"
              "All Files (*.*)|*.*||");
    EXPECT_EQ(app::kOutputFilter, "Output Velt File (*.hdb)|*.hdb|All Files (*.*)|*.*||");
}


TEST_F(DialogBehaviour, OutputFileReplacesOnlyTheOutputPath) {
    chooser.Answer("/home/ann/helio/Chosen.hdb");
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        Type(dialog, {"/in/a.txt", "Text", "Name", "/out/b.hdb"});
        drive::Click(dialog, IDC_OUTPUT_FILE);
        // The name stays "Name" although the chosen file is "Chosen": only a source pick derives
        // other fields.
        EXPECT_EQ(Read(dialog), (Fields{"/in/a.txt", "Text", "Name", "/home/ann/helio/Chosen.hdb"}));
        EXPECT_EQ(drive::Selection(dialog, IDC_OUTPUT_PATH), CaretAtEnd("/home/ann/helio/Chosen.hdb"));
    });
    ASSERT_EQ(chooser.requests.size(), 1u);
    const platform::FileDialogRequest& r = chooser.requests[0];
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.defaultExtension, ".hdb");
    // The dialog starts from the path in the output field, just as the source dialog starts from
    // the source field.
    EXPECT_EQ(r.initialFileName, "/out/b.hdb");
    // The system asks before an existing file is chosen for overwriting; the source dialog doesn't
    // carry this flag.
    EXPECT_EQ(r.flags, platform::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(r.filter, app::kOutputFilter);
    // The same filter text taken apart: one entry for each description with its patterns as a
    // list. The closing double bar adds no third, empty entry.
    EXPECT_EQ(r.filters, (std::vector<platform::FileFilterEntry>{{"Output Velt File (*.hdb)", {"*.hdb"}},
                                                                  {"All Files (*.*)", {"*.*"}}}));
    EXPECT_EQ(r.selectedFilter, 0);
    EXPECT_EQ(r.owner, &dialog);
}

// ---- long texts ----

TEST_F(DialogBehaviour, PathsLongerThanTheOldBuffersAreTakenWhole) {
    // The folder comes to 5 + 300 + 1 = 306 characters and the resulting output path to 306 + 300
    // + 4 = 610, well past the 260 of the Windows MAX_PATH.
    const std::string folder = "/srv/" + std::string(300, 'f') + "/";
    const std::string base(300, 'b');
    chooser.Answer("/in/" + std::string(200, 'd') + "/" + base + ".Z5");
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        drive::SetText(dialog, IDC_OUTPUT_PATH, folder + "old.hdb");
        drive::Click(dialog, IDC_SOURCE_FILE);
        const Fields f = Read(dialog);
        // The long path ends in ".Z5", so the right type shows that the extension was read from
        // the whole path and not from a shortened copy.
        EXPECT_EQ(f.type, "Frotz");
        EXPECT_EQ(f.name, base);
        EXPECT_EQ(f.output, folder + base + ".hdb");
        // Fields hold more than an edit's usual 32767 characters.
        const std::string huge(40000, 'x');
        drive::SetText(dialog, IDC_HELIO_NAME, huge);
        EXPECT_EQ(drive::Text(dialog, IDC_HELIO_NAME), huge);
    });
}

// ---- OK ----

TEST_F(DialogBehaviour, FailedConversionShowsOneErrorAndKeepsTheDialogOpen) {
    CConverterDialog dialog;
    // "missing.txt" is not created, so the conversion fails on reading its source, before there is
    // anything to write.
    const Fields typed{cwd.File("missing.txt"), "Text", "Story", cwd.File("out.hdb")};
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, typed);
        drive::Click(dialog, platform::IDOK);
        // An assertion rather than an expectation, because the lines below read boxes[0].
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].caption, "Fatal Error");
        // The sentence, then the system's reason as a paragraph below it.
        const std::string sentence = "Unable to read source file\n\n";
        // Only the fixed beginning is compared, since the reason after it is the system's wording
        // and differs between platforms. The size check below then makes sure that a reason is
        // there.
        EXPECT_EQ(messages.boxes[0].text.substr(0, sentence.size()), sentence);
        EXPECT_GT(messages.boxes[0].text.size(), sentence.size());
        EXPECT_EQ(messages.boxes[0].type, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(messages.boxes[0].owner, &dialog);
        EXPECT_TRUE(drive::IsOpen(dialog));
        EXPECT_EQ(Read(dialog), typed);
        // The output path is stored before the conversion runs, so it is remembered even though
        // this conversion failed.
        EXPECT_EQ(app::LoadSettings(settings), typed.output);
        EXPECT_FALSE(std::filesystem::exists(typed.output));

        // The next press saves again and runs again with the texts as they are then.
        drive::SetText(dialog, IDC_OUTPUT_PATH, "second.hdb");
        drive::Click(dialog, platform::IDOK);
        // The recorder keeps the first box, so two in all means one more for the second press.
        EXPECT_EQ(messages.boxes.size(), 2u);
        EXPECT_EQ(app::LoadSettings(settings), "second.hdb");
    });
    // Neither failed press ended the dialog, so the result is not IDOK.
    EXPECT_EQ(result, kLeftOpen);
}

TEST_F(DialogBehaviour, GoodConversionWritesTheDatabaseAndCloses) {
    const std::string source = cwd.File("notes.txt");
    // The line break, the control bytes and the byte 0xFF, which is not valid UTF-8, have to
    // arrive unchanged: the source is carried as bytes and not converted as text.
    const std::string text = "Call me Ishmael.\r\n\x01\x02\xff binary too";
    WriteFileBytes(source, text);
    const std::string output = cwd.File("notes.hdb");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "Moby", output});
        drive::Click(dialog, platform::IDOK);
        // OK closes the dialog from inside the click, so it is already closed when the click
        // returns.
        EXPECT_FALSE(drive::IsOpen(dialog));
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(app::LoadSettings(settings), output);
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(output, reporter);
    // A database that can't be read stops the test here with the reader's own message, before db
    // is dereferenced.
    ASSERT_TRUE(db) << (reporter.messages.empty() ? "" : reporter.messages[0]);
    EXPECT_EQ(db->name, "Moby");
    EXPECT_EQ(db->type, "Text");
    // Built from the payload's begin and end, so the comparison covers its full length whatever
    // bytes it holds.
    EXPECT_EQ(std::string(db->payload.begin(), db->payload.end()), text);
}

// The name and type go into the database as the system's narrow texts: UTF-8 on Linux, the ANSI
// code page on Windows, where a character the code page lacks becomes "?". What each system makes
// of this name is checked by its text tests (text_posix_test.cpp, text_win32_test.cpp).
TEST_F(DialogBehaviour, NameIsStoredAsTheSystemsNarrowText) {
    // Written as UTF-8 bytes so that the literal doesn't depend on the encoding the compiler
    // assumes for the source. It mixes a letter that Western code pages have with two characters
    // they lack.
    const std::string typed = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // "Café 日本"
    const std::string source = cwd.WrittenFile("notes.txt", "text");
    const std::string output = cwd.File("notes.hdb");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {source, "Text", typed, output});
        drive::Click(dialog, platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(output, reporter);
    ASSERT_TRUE(db);
    // The expected text comes from the same kind of narrowing for the platform at hand, so one
    // test serves both systems.
    EXPECT_EQ(db->name, StoredTextReplacing(typed));
    EXPECT_EQ(db->type, "Text");
}

TEST_F(DialogBehaviour, TypedTypeTextIsKeptAsTypedAndNeverListed) {
    // The content can't be decoded as a picture, so a run that took the type for "GrayscaleFile2"
    // could not carry these bytes through as they are.
    const std::string source = cwd.WrittenFile("pic.bmp", "not a picture at all");
    const std::string output = cwd.File("pic.hdb");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {source, "grayscalefile2", "pic", output});
        drive::PressKey(dialog, IDC_HELIO_TYPE, Key::kTab);  // leaving the field doesn't swap in "GrayscaleFile2"
        EXPECT_EQ(drive::Text(dialog, IDC_HELIO_TYPE), "grayscalefile2");
        // Typing a type adds nothing to the list, so it keeps its seven entries.
        EXPECT_EQ(drive::ListItems(dialog, IDC_HELIO_TYPE).size(), 7u);
        // Enter is pressed in the type box itself, so its text must not be swapped for the listed
        // spelling on this way out either.
        drive::PressKey(dialog, IDC_HELIO_TYPE, Key::kEnter);
    });
    EXPECT_EQ(result, platform::IDOK);
    // Not the picture type: the bytes are carried as they are, under the type as typed.
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(output, reporter);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->type, "grayscalefile2");
    EXPECT_EQ(std::string(db->payload.begin(), db->payload.end()), "not a picture at all");
}

// Enter runs OK from every text field, the type box's text included (its list closed): OK is the
// default button.
class EnterRunsOk : public DialogBehaviour, public ::testing::WithParamInterface<int> {};

// The parameter is the id of the control that gets the key.
TEST_P(EnterRunsOk, FromField) {
    const std::string source = cwd.WrittenFile("a.txt", "abc");
    const std::string output = cwd.File("a.hdb");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "A", output});
        drive::PressKey(dialog, GetParam(), Key::kEnter);
    });
    EXPECT_EQ(result, platform::IDOK);
    // The result alone would show only that the dialog closed; the output file shows that the
    // conversion ran.
    EXPECT_TRUE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Fields, EnterRunsOk, ::testing::Values(IDC_SOURCE_PATH, IDC_HELIO_NAME, IDC_OUTPUT_PATH, IDC_HELIO_TYPE));

// ---- Cancel ----

enum class Way { kCancelButton, kEscape, kCloseButton, kSystemClose, kEscapeInTypeBox };

struct CancelCase {
    Way way;
    // Whether a settings file exists before the dialog opens: with one its bytes must stay the
    // same, without one none may appear.
    bool settingsBefore;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    // Indexed by the value of Way, so the order here must follow the enum: kCloseButton is 2 and
    // gives "CloseButton". The printed text also serves as the test's name, for example
    // "SystemCloseWithSettings", and GoogleTest allows only letters, digits and underscores there.
    static const char* const kNames[] = {"CancelButton", "Escape", "CloseButton", "SystemClose", "EscapeInTypeBox"};
    *os << kNames[static_cast<int>(c.way)] << (c.settingsBefore ? "WithSettings" : "WithoutSettings");
}

class CancelWritesNothing : public DialogBehaviour, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelWritesNothing, AndEndsWithCancel) {
    if (GetParam().settingsBefore) app::SaveSettings(settings, "C:\\kept.hdb");
    // Read only if the file is there; the bytes are compared again after the dialog has ended.
    const std::string before = std::filesystem::exists(settings) ? ReadFileBytes(settings) : "";
    const std::string source = cwd.WrittenFile("a.txt", "abc");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        // The fields are filled so that OK would succeed. A missing "a.hdb" at the end therefore
        // means that no conversion ran, not that one failed.
        Type(dialog, {source, "Text", "A", cwd.File("a.hdb")});
        switch (GetParam().way) {
            case Way::kCancelButton: drive::Click(dialog, platform::IDCANCEL); break;
            case Way::kEscape: drive::PressKey(dialog, IDC_OUTPUT_PATH, Key::kEscape); break;
            case Way::kCloseButton: drive::PressCloseButton(dialog); break;
            case Way::kSystemClose: drive::AskToClose(dialog); break;
            case Way::kEscapeInTypeBox: drive::PressKey(dialog, IDC_HELIO_TYPE, Key::kEscape); break;
        }
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    // Checks both directions at once: Cancel neither creates the settings file nor removes it.
    EXPECT_EQ(std::filesystem::exists(settings), GetParam().settingsBefore);
    if (GetParam().settingsBefore) {
        EXPECT_EQ(ReadFileBytes(settings), before);
    }
    EXPECT_FALSE(std::filesystem::exists(cwd.File("a.hdb")));
    EXPECT_TRUE(messages.boxes.empty());
}

// Each way of leaving runs once, with or without settings, and the Cancel button runs in both
// states.
INSTANTIATE_TEST_SUITE_P(Ways, CancelWritesNothing,
                         ::testing::Values(CancelCase{Way::kCancelButton, false}, CancelCase{Way::kEscape, false},
                                           CancelCase{Way::kCloseButton, false}, CancelCase{Way::kSystemClose, true},
                                           CancelCase{Way::kEscapeInTypeBox, true}, CancelCase{Way::kCancelButton, true}),
                         [](const ::testing::TestParamInfo<CancelCase>& p) { return ::testing::PrintToString(p.param); });

// ---- settings ----

TEST_F(DialogBehaviour, OutputPathSurvivesIntoTheNextRun) {
    // 10 + 280 + 10 = 300 characters, too many for a length held in one byte.
    const std::string remembered = "/home/ann/" + std::string(280, 'h') + "/Story.hdb";  // the 16-bit length form
    {
        // The block ends the first dialog's life before the second is made, so the second can know
        // the path only from the settings file.
        CConverterDialog first;
        drive::RunModal(first, [&] {
            EXPECT_EQ(drive::Text(first, IDC_OUTPUT_PATH), "");  // first start: nothing remembered
            drive::SetText(first, IDC_OUTPUT_PATH, remembered);
            drive::Click(first, platform::IDOK);  // the source is empty: the conversion fails, the path is kept
        });
    }
    // The record starts with the marker byte 0xFF, then the length with its low byte first, then
    // the text. For 300, which is 0x012C, that makes FF 2C 01.
    std::string expected = "\xFF";
    expected += static_cast<char>(remembered.size() & 0xFF);
    expected += static_cast<char>(remembered.size() >> 8);
    EXPECT_EQ(ReadFileBytes(settings), expected + remembered);

    CConverterDialog second;
    drive::RunModal(second, [&] {
        EXPECT_EQ(drive::Text(second, IDC_OUTPUT_PATH), remembered);
        // A remembered path is shown from its end, as after a pick, so that the file name is in
        // view.
        EXPECT_EQ(drive::Selection(second, IDC_OUTPUT_PATH), CaretAtEnd(remembered));
    });
}

TEST_F(DialogBehaviour, FirstStartLeavesTheOutputEmpty) {
    CConverterDialog dialog;
    // Opening the dialog and leaving it without pressing OK is not enough to create the settings
    // file.
    drive::RunModal(dialog, [&] { EXPECT_EQ(Read(dialog), Fields{}); });
    EXPECT_FALSE(std::filesystem::exists(settings));
}

TEST_F(DialogBehaviour, SettingsStayInTheDirectoryCurrentAtTheStart) {
    // Made while the fixture's directory is still current; the directory changes only inside the
    // body below.
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        // Lasts to the end of this body, so OK is pressed while another directory is current. A
        // settings name resolved only at saving would put the file there.
        ScopedCurrentDirectory elsewhere;
        drive::SetText(dialog, IDC_OUTPUT_PATH, "kept.hdb");
        drive::Click(dialog, platform::IDOK);
        EXPECT_FALSE(std::filesystem::exists(elsewhere.File("Korvane GUI.cfg")));
    });
    // Read after the temporary directory has been left again, at the path the fixture expects.
    EXPECT_EQ(app::LoadSettings(settings), "kept.hdb");
}

TEST_F(DialogBehaviour, EmptyOutputIsStoredAsAnEmptyRecord) {
    CConverterDialog dialog;
    // OK is pressed with every field empty. The conversion has no source to read, but the output
    // path is stored first.
    drive::RunModal(dialog, [&] { drive::Click(dialog, platform::IDOK); });
    // A single zero byte, the length of an empty text. The file exists, unlike after a first start
    // that is left without OK.
    EXPECT_EQ(ReadFileBytes(settings), std::string(1, '\0'));
}

class DamagedSettings : public DialogBehaviour, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedSettings, LeaveTheOutputEmpty) {
    // Written before the dialog is made, so the damage is there whenever the dialog reads the
    // file.
    WriteFileBytes(settings, GetParam());
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] { EXPECT_EQ(drive::Text(dialog, IDC_OUTPUT_PATH), ""); });
}

// Among the cases are a length of 5 with three bytes after it, a two-byte length cut in half, and
// FF 00 01, which announces 256 bytes where three follow. The literals are split because "abc"
// would otherwise be read as more hex digits of the escape. Sizes are given where the text holds
// zero bytes, at which a plain literal would end. Two cases are 10 bytes long, so the index keeps
// the test names unique.
INSTANTIATE_TEST_SUITE_P(Bytes, DamagedSettings,
                         ::testing::Values(std::string(), std::string("\x05" "abc"), std::string("\xFF\x10"),
                                           std::string("\xFF\x00\x01" "abc", 6),
                                           std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F" "abc"),
                                           std::string("\xFF\xFF\xFF\x10\x00\x00\x00" "abc", 10)),
                         [](const ::testing::TestParamInfo<std::string>& p) { return "Bytes" + std::to_string(p.param.size()) + "_" + std::to_string(p.index); });

TEST_F(DialogBehaviour, SettingsFileThatIsAFolderIsNoError) {
    // A folder under the settings file's name makes both reading and writing it fail, even for a
    // user whom file permissions don't stop.
    std::filesystem::create_directory(settings);
    const std::string source = cwd.WrittenFile("a.txt", "abc");
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        EXPECT_EQ(drive::Text(dialog, IDC_OUTPUT_PATH), "");
        Type(dialog, {source, "Text", "A", cwd.File("a.hdb")});
        drive::Click(dialog, platform::IDOK);  // storing fails silently, the conversion goes on
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(messages.boxes.empty());
}

// ---- start state ----

TEST_F(DialogBehaviour, StartsWithSortedTypesNothingChosenAndFocusOnOk) {
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        EXPECT_EQ(drive::ListItems(dialog, IDC_HELIO_TYPE),
                  (std::vector<std::string>{"BASIC", "FontPDB", "Frotz", "GrayscaleFile2", "Hugo", "TADS", "Text"}));
        EXPECT_EQ(drive::Text(dialog, IDC_HELIO_TYPE), "");
        // OK has the focus at the start, which is also where the walk with Tab below begins.
        EXPECT_EQ(drive::FocusedControl(dialog), platform::IDOK);
        EXPECT_TRUE(drive::IsDefaultButton(dialog, platform::IDOK));
        EXPECT_FALSE(drive::IsDefaultButton(dialog, platform::IDCANCEL));
        EXPECT_EQ(drive::Caption(dialog), "Korvane GUI");

        // Tab walks the controls in template order and comes round to OK.
        for (int id : {platform::IDCANCEL, IDC_SOURCE_FILE, IDC_SOURCE_PATH, IDC_HELIO_NAME, IDC_OUTPUT_FILE,
                       IDC_OUTPUT_PATH, IDC_HELIO_TYPE, platform::IDOK}) {
            // The key goes to whichever control has the focus now, so each step starts where the
            // last one ended. The ids in the list are where the focus should be after each press;
            // eight presses lead back to OK.
            drive::PressKey(dialog, drive::FocusedControl(dialog), Key::kTab);
            EXPECT_EQ(drive::FocusedControl(dialog), id);
        }
    });
}

// ---- the system menu and the About box ----

class AboutCommand : public ShellBehaviour, public ::testing::WithParamInterface<unsigned> {};

TEST_P(AboutCommand, OpensTheAboutBoxAndLeavesTheFieldsAlone) {
    OpenDialog dialog;
    RunAsMain(dialog);
    int shown = 0;
    const int result = drive::RunModal(dialog, [&] {
        const Fields before{"/in/Story.z5", "Frotz", "Story", "/out/Story.hdb"};
        Type(dialog, before);
        // Has to be registered before the command, because the About box is modal and the command
        // returns only when the box has closed.
        drive::WhenDialogAppears([&](platform::Dialog& about) { CheckAndCloseAbout(about, dialog, &shown); });
        // Calls the handler directly, so that ids can be tried which the menu itself doesn't send.
        dialog.OnSysCommand(GetParam(), 0);
        // Checked right after the call: the box had been shown and closed by the time the handler
        // returned.
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(Read(dialog), before);
        EXPECT_TRUE(drive::IsOpen(dialog));
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(result, kLeftOpen);
}

// Windows uses the low four bits of a system command for itself, so they are masked off before
// comparing: 17, 24 and 31 all become 16, the same command.
INSTANTIATE_TEST_SUITE_P(Ids, AboutCommand, ::testing::Values(16u, 17u, 24u, 31u));

TEST_F(ShellBehaviour, OtherSystemCommandsKeepTheirOwnEffect) {
    OpenDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        // 32 is the first value past the group 16 to 31, so masking the low four bits leaves it
        // different from the About entry.
        dialog.OnSysCommand(32, 0);  // not the About entry: nothing happens
        EXPECT_TRUE(drive::IsOpen(dialog));
        // Commands that aren't the About entry go on to the default handling, where SC_CLOSE ends
        // the dialog as Cancel does.
        dialog.OnSysCommand(platform::SC_CLOSE, 0);
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(ShellBehaviour, IconIsTheWindowsBigAndSmallIconAndTheDragIcon) {
    OpenDialog dialog;
    drive::RunModal(dialog, [&] {
        // One icon serves for both sizes and for dragging, so all three getters are compared with
        // the same value.
        const platform::Icon icon = app::MainIcon();
        EXPECT_EQ(dialog.GetIcon(true), icon);
        EXPECT_EQ(dialog.GetIcon(false), icon);
        EXPECT_EQ(dialog.OnQueryDragIcon(), icon);
    });
}

TEST_F(ShellBehaviour, SystemMenuEndsWithTheAboutEntry) {
    CConverterDialog dialog;
    RunAsMain(dialog);
    int shown = 0;
    const int result = drive::RunModal(dialog, [&] {
        ExpectSystemMenu(drive::SystemMenu(dialog));

        drive::WhenDialogAppears([&](platform::Dialog& about) { CheckAndCloseAbout(about, dialog, &shown); });
        // Goes through the menu entry rather than the handler, so it also covers the entry's id
        // and its way to the handler.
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
    // The fixture's application has to be the current one before InitInstance is called on it.
    ASSERT_EQ(platform::WinApp::Current(), &application);
    bool ran = false;
    // Registered first, because InitInstance runs the dialog and doesn't return until it has
    // ended. The handler drives the dialog from inside that call.
    drive::WhenDialogAppears([&](platform::Dialog& main) {
        // The dialog is the application's main window only while it runs; after InitInstance the
        // pointer is null again, so it doesn't outlive the dialog.
        EXPECT_EQ(application.GetMainWnd(), &main);
        EXPECT_EQ(drive::Caption(main), "Korvane GUI");
        ran = true;
        // Escape ends the dialog without storing anything, which is why no settings file may exist
        // below.
        drive::PressKey(main, platform::IDOK, Key::kEscape);
    });
    EXPECT_FALSE(application.InitInstance());  // the program ends with the dialog
    // Without this check, an InitInstance that showed no dialog at all would pass.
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
    // Where a held conversion waits until the test has finished looking at the window.
    Gate gate;
};

TEST_P(ProgressWindow, AppearsOnlyForAConversionThatTakesAWhile) {
    const bool held = GetParam().held;
    ScriptedDialog dialog;
    // Runs in place of the real conversion, so "Story.z5" needn't exist and the test decides how
    // long it takes.
    dialog.body = [&](Reporter&, const ConversionOptions& options) {
        options.progress(3, 10);
        // A fifth of the delay after which the window would appear: well below it, yet long enough
        // for the sampling to look several times.
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(platform::kProgressDelayMs / 5));
        // The quick case succeeds without touching the gate. The held case returns what Pass
        // gives: true once the gate is opened, false if cancel is asked for first.
        return !held || gate.Pass(options.cancel);
    };
    bool looked = false;
    bool sampled = false;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, {"Story.z5", "Frotz", "Story", cwd.File("Story.hdb")});
        if (held) {
            // Set up before the click on OK, since the click holds this body until the conversion
            // has ended.
            drive::WhenReady([&] { return dialog.running.load(); }, [&] {
                // Opens the gate when this block is left, also when an assertion returns early.
                // Otherwise the conversion would go on waiting and the click on OK would not
                // return.
                const OpenAtEnd open{gate};
                looked = true;
                // The window comes only after its delay, so it is waited for; the assertion
                // protects the dereferences that follow.
                ASSERT_TRUE(drive::WaitUntil([&] { return drive::ProgressWindowOf(dialog).has_value(); }));
                // 3 of 10 is 300 in thousandths. Waited for separately, because the window may be
                // up before the progress has reached its bar.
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
                    // The condition doubles as the sampler: each time it is evaluated it also
                    // looks for the window, and a single sighting is enough to fail the test.
                    if (drive::ProgressWindowOf(dialog)) looked = true;
                    // Before the start the conversion isn't running either, so the call count is
                    // needed to tell "ended" from "not begun".
                    return dialog.calls > 0 && !dialog.running;
                },
                [&] { sampled = true; });
        }
        drive::Click(dialog, platform::IDOK);  // returns once the conversion has ended
        // The sampling has ended before the dialog goes.
        if (!held) {
            // The condition and its handler refer to dialog and sampled, so they have to be done
            // before those go out of scope.
            EXPECT_TRUE(drive::WaitUntil([&] { return sampled; }));
        }
    });
    EXPECT_EQ(result, platform::IDOK);  // converted: the dialog closed
    // Serves both cases: a held conversion must have shown its window, and a quick one must not.
    EXPECT_EQ(looked, held);
    EXPECT_FALSE(drive::ProgressWindowOf(dialog));
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Conversions, ProgressWindow,
                         ::testing::Values(ProgressCase{"Quick", false}, ProgressCase{"Held", true}),
                         [](const ::testing::TestParamInfo<ProgressCase>& p) { return std::string(p.param.label); });

class CancelFromProgressWindow : public DialogBehaviour, public ::testing::WithParamInterface<drive::CancelWay> {
protected:
    // Used twice by the conversion below: first to wait for Cancel, then to hold the end back
    // while the window is looked at.
    Gate gate;
};

// Cancel asks the conversion to stop; the window stays, its Cancel greyed, until it has stopped.
// Then the dialog is open as it was, with no box: a cancelled conversion is no failure.
TEST_P(CancelFromProgressWindow, StopsTheConversionAndKeepsTheDialogOpen) {
    ScriptedDialog dialog;
    // Atomic because the conversion sets it while the test's own code polls it.
    std::atomic<bool> sawCancel{false};
    dialog.body = [&](Reporter&, const ConversionOptions& options) {
        options.progress(0, 0);  // not known: the bar shows that the conversion is busy
        // Pass gives false when it ended through the cancel flag and true when the gate was
        // opened, so the negation says whether Cancel arrived.
        sawCancel = !gate.Pass(options.cancel);
        // If the gate opens without a Cancel, the conversion ends as a success, so the test fails
        // on its checks instead of hanging.
        if (!sawCancel) return true;
        // Waits without a cancel flag, so the request already made doesn't end it. This holds the
        // conversion in the state "cancelled but not yet stopped", in which the window must still
        // be there.
        gate.Pass(nullptr);  // stops only once the test has looked at the window
        return false;
    };
    const Fields typed{"Story.z5", "Frotz", "Story", cwd.File("Story.hdb")};
    bool cancelled = false;
    const int result = drive::RunModal(dialog, [&] {
        Type(dialog, typed);
        drive::WhenReady([&] { return drive::ProgressWindowOf(dialog).has_value(); }, [&] {
            // Leaving this block releases the second wait, and with it the click on OK below.
            const OpenAtEnd open{gate};
            ASSERT_TRUE(drive::ProgressWindowOf(dialog));
            // -1 stands for a bar without a position: with a total of 0 there is no share to work
            // out.
            EXPECT_EQ(drive::ProgressWindowOf(dialog)->barPermille, -1);
            drive::CancelProgress(dialog, GetParam());
            // Waits until the request has reached the conversion; only then is the state of the
            // window worth reading.
            EXPECT_TRUE(drive::WaitUntil([&] { return sawCancel.load(); }));
            const std::optional<drive::ProgressWindowSeen> seen = drive::ProgressWindowOf(dialog);
            ASSERT_TRUE(seen);
            EXPECT_FALSE(seen->cancelEnabled);
            cancelled = true;
        });
        drive::Click(dialog, platform::IDOK);
        // The click returns after the conversion has stopped, so from here on the window has to be
        // gone and the dialog open.
        EXPECT_TRUE(drive::IsOpen(dialog));
        EXPECT_FALSE(drive::ProgressWindowOf(dialog));
        EXPECT_EQ(Read(dialog), typed);
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(result, kLeftOpen);
    // The conversion ran once: cancelling neither starts it again nor lets a second one follow.
    EXPECT_EQ(dialog.calls, 1);
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelFromProgressWindow,
                         ::testing::Values(drive::CancelWay::kButton, drive::CancelWay::kEscape,
                                           drive::CancelWay::kCloseButton),
                         CancelWayName);

// ---- the desktop's own message box ----

TEST_F(DialogBehaviour, ErrorBoxIsModalOverTheDialogWithErrorIconAndOneOk) {
    // The fixture's recorder would answer in place of a real box, so it is taken out for this test
    // and put back at the end.
    platform::SetMessageBoxHandler(nullptr);  // the desktop's own box
    CConverterDialog dialog;
    bool seen = false;
    drive::RunModal(dialog, [&] {
        // Registered before the report, since the box is modal and Report returns only when it has
        // been closed.
        drive::WhenMessageBoxAppears([&](const drive::MessageBoxSeen& box) {
            seen = true;
            EXPECT_EQ(box.caption, "Fatal Error");
            // Reported here without a system reason, so the box shows the sentence alone, with no
            // paragraph below it.
            EXPECT_EQ(box.text, "Unable to read source file");
            EXPECT_TRUE(box.errorIcon);
            EXPECT_EQ(box.buttons, (std::vector<std::string>{"OK"}));
            EXPECT_EQ(box.owner, &dialog);
            EXPECT_TRUE(box.modal);
        });
        // Reports directly through the dialog's reporter, with no conversion, so that only the box
        // itself is tested.
        app::DialogReporter reporter(dialog);
        reporter.Report("Unable to read source file");
        // Closing the error box leaves the dialog under it open.
        EXPECT_TRUE(drive::IsOpen(dialog));
    });
    // Without this check, a report that showed no box would pass, because the expectations above
    // run only when one appears.
    EXPECT_TRUE(seen);
    platform::SetMessageBoxHandler(&messages);
}

}  // namespace
}  // namespace korvane::testing
