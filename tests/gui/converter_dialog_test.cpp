// The main dialog driven through its real widgets: picks, OK, Cancel, settings, keyboard.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "app/settings.h"
#include "base/reporter.h"
#include "gui_test_support.h"
#include "hdb/database.h"
#include "platform/archive.h"

namespace korvane::testing {
namespace {

using app::CConverterDialog;
using app::IDC_HELIO_NAME;
using app::IDC_HELIO_TYPE;
using app::IDC_OUTPUT_FILE;
using app::IDC_OUTPUT_PATH;
using app::IDC_SOURCE_FILE;
using app::IDC_SOURCE_PATH;

struct Fields {
    std::string source, type, name, output;
    friend bool operator==(const Fields&, const Fields&) = default;
};

void PrintTo(const Fields& f, std::ostream* os) {
    *os << "{source=" << f.source << " type=" << f.type << " name=" << f.name << " output=" << f.output << "}";
}

Fields Read(const platform::Dialog& d) {
    return {EditField(d, IDC_SOURCE_PATH)->text().toStdString(), ComboField(d, IDC_HELIO_TYPE)->currentText().toStdString(),
            EditField(d, IDC_HELIO_NAME)->text().toStdString(), EditField(d, IDC_OUTPUT_PATH)->text().toStdString()};
}

// Fills the fields as a user types them.
void Type(const platform::Dialog& d, const Fields& f) {
    auto fill = [](QLineEdit* edit, const std::string& text) {
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, QString::fromStdString(text));
    };
    fill(EditField(d, IDC_SOURCE_PATH), f.source);
    fill(ComboField(d, IDC_HELIO_TYPE)->lineEdit(), f.type);
    fill(EditField(d, IDC_HELIO_NAME), f.name);
    fill(EditField(d, IDC_OUTPUT_PATH), f.output);
}

class ConverterDialogTest : public ::testing::Test {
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

class SourcePick : public ConverterDialogTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(SourcePick, FillsTypeNameAndOutput) {
    const PickCase& c = GetParam();
    for (const std::string& pick : c.picks) chooser.Answer(pick);
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        EditField(dialog, IDC_OUTPUT_PATH)->setText(QString::fromStdString(c.outputBefore));
        if (!c.typeChosenFromList.empty()) {
            QComboBox* box = ComboField(dialog, IDC_HELIO_TYPE);
            box->setCurrentIndex(box->findText(QString::fromStdString(c.typeChosenFromList)));
        }
        for (size_t i = 0; i < c.picks.size(); ++i) {
            const std::string before = EditField(dialog, IDC_SOURCE_PATH)->text().toStdString();
            Click(dialog, IDC_SOURCE_FILE);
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
        QLineEdit* source = EditField(dialog, IDC_SOURCE_PATH);
        EXPECT_EQ(source->cursorPosition(), source->text().size());
        // The output field's caret isn't placed: a newly set text shows from its start.
        EXPECT_EQ(EditField(dialog, IDC_OUTPUT_PATH)->cursorPosition(), 0);
        EXPECT_EQ(ComboField(dialog, IDC_HELIO_TYPE)->count(), 7);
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

TEST_F(ConverterDialogTest, CancelledPickChangesNothing) {
    chooser.Answer(std::nullopt);
    chooser.Answer(std::nullopt);
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        const Fields typed{"/in/a.txt", "Hugo", "Name", "/out/b.hdb"};
        Type(dialog, typed);
        Click(dialog, IDC_SOURCE_FILE);
        Click(dialog, IDC_OUTPUT_FILE);
        EXPECT_EQ(Read(dialog), typed);
    });
    EXPECT_EQ(chooser.requests.size(), 2u);
}

// ---- "Output File" ----

TEST_F(ConverterDialogTest, OutputFileReplacesOnlyTheOutputPath) {
    chooser.Answer("/home/ann/helio/Chosen.hdb");
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        Type(dialog, {"/in/a.txt", "Text", "Name", "/out/b.hdb"});
        Click(dialog, IDC_OUTPUT_FILE);
        EXPECT_EQ(Read(dialog), (Fields{"/in/a.txt", "Text", "Name", "/home/ann/helio/Chosen.hdb"}));
        QLineEdit* output = EditField(dialog, IDC_OUTPUT_PATH);
        EXPECT_EQ(output->cursorPosition(), output->text().size());
    });
    ASSERT_EQ(chooser.requests.size(), 1u);
    const platform::FileDialogRequest& r = chooser.requests[0];
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.defaultExtension, ".hdb");
    EXPECT_EQ(r.initialFileName, "/out/b.hdb");
    EXPECT_EQ(r.flags, platform::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(r.filters, (std::vector<platform::FileFilterEntry>{{"Output Velt File (*.hdb)", {"*.hdb"}},
                                                                  {"All Files (*.*)", {"*.*"}}}));
    EXPECT_EQ(r.selectedFilter, 0);
    EXPECT_EQ(r.owner, &dialog);
}

// ---- long texts ----

TEST_F(ConverterDialogTest, PathsLongerThanTheOldBuffersAreTakenWhole) {
    const std::string folder = "/srv/" + std::string(300, 'f') + "/";
    const std::string base(300, 'b');
    chooser.Answer("/in/" + std::string(200, 'd') + "/" + base + ".Z5");
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        EditField(dialog, IDC_OUTPUT_PATH)->setText(QString::fromStdString(folder + "old.hdb"));
        Click(dialog, IDC_SOURCE_FILE);
        const Fields f = Read(dialog);
        EXPECT_EQ(f.type, "Frotz");
        EXPECT_EQ(f.name, base);
        EXPECT_EQ(f.output, folder + base + ".hdb");
        // Fields hold more than an edit's usual 32767 characters.
        const QString huge(40000, QChar(u'x'));
        EditField(dialog, IDC_HELIO_NAME)->setText(huge);
        EXPECT_EQ(EditField(dialog, IDC_HELIO_NAME)->text().size(), huge.size());
    });
}

// ---- OK ----

TEST_F(ConverterDialogTest, FailedConversionShowsOneErrorAndKeepsTheDialogOpen) {
    CConverterDialog dialog;
    const Fields typed{cwd.File("missing.txt"), "Text", "Story", cwd.File("out.hdb")};
    const int result = RunModal(dialog, [&] {
        Type(dialog, typed);
        Click(dialog, platform::IDOK);
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].caption, "Fatal Error");
        EXPECT_EQ(messages.boxes[0].text, "Unable to read source file");
        EXPECT_EQ(messages.boxes[0].type, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(messages.boxes[0].owner, &dialog);
        EXPECT_TRUE(platform::qt::WindowOf(dialog)->isVisible());
        EXPECT_EQ(Read(dialog), typed);
        EXPECT_EQ(app::LoadSettings(settings), typed.output);
        EXPECT_FALSE(std::filesystem::exists(typed.output));

        // The next press saves again and runs again with the texts as they are then.
        EditField(dialog, IDC_OUTPUT_PATH)->setText("second.hdb");
        Click(dialog, platform::IDOK);
        EXPECT_EQ(messages.boxes.size(), 2u);
        EXPECT_EQ(app::LoadSettings(settings), "second.hdb");
    });
    EXPECT_EQ(result, kLeftOpen);
}

TEST_F(ConverterDialogTest, GoodConversionWritesTheDatabaseAndCloses) {
    const std::string source = cwd.File("notes.txt");
    const std::string text = "Call me Ishmael.\r\n\x01\x02\xff binary too";
    WriteFileBytes(source, text);
    const std::string output = cwd.File("notes.hdb");
    CConverterDialog dialog;
    const int result = RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "Moby", output});
        Click(dialog, platform::IDOK);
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

// Enter runs OK from every text field, the type box's text included (its list closed).
class EnterRunsOk : public ConverterDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(EnterRunsOk, FromField) {
    const std::string source = cwd.File("a.txt");
    WriteFileBytes(source, "abc");
    const std::string output = cwd.File("a.hdb");
    CConverterDialog dialog;
    const int result = RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "A", output});
        QWidget* field = Control(dialog, GetParam());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Fields, EnterRunsOk, ::testing::Values(IDC_SOURCE_PATH, IDC_HELIO_NAME, IDC_OUTPUT_PATH, IDC_HELIO_TYPE));

TEST_F(ConverterDialogTest, TypedTypeTextIsKeptAsTypedAndNeverListed) {
    const std::string source = cwd.File("pic.bmp");
    WriteFileBytes(source, "not a picture at all");
    const std::string output = cwd.File("pic.hdb");
    CConverterDialog dialog;
    const int result = RunModal(dialog, [&] {
        Type(dialog, {source, "grayscalefile2", "pic", output});
        QComboBox* box = ComboField(dialog, IDC_HELIO_TYPE);
        QTest::keyClick(box, Qt::Key_Tab);  // leaving the field doesn't swap in "GrayscaleFile2"
        EXPECT_EQ(box->currentText(), "grayscalefile2");
        EXPECT_EQ(box->count(), 7);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(result, platform::IDOK);
    // Not the picture type: the bytes are carried as they are, under the type as typed.
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(output, reporter);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->type, "grayscalefile2");
    EXPECT_EQ(std::string(db->payload.begin(), db->payload.end()), "not a picture at all");
}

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

class CancelWritesNothing : public ConverterDialogTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelWritesNothing, AndEndsWithCancel) {
    if (GetParam().settingsBefore) app::SaveSettings(settings, "C:\\kept.hdb");
    const std::string before = std::filesystem::exists(settings) ? ReadFileBytes(settings) : "";
    const std::string source = cwd.File("a.txt");
    WriteFileBytes(source, "abc");
    CConverterDialog dialog;
    const int result = RunModal(dialog, [&] {
        Type(dialog, {source, "Text", "A", cwd.File("a.hdb")});
        QDialog* window = platform::qt::WindowOf(dialog);
        switch (GetParam().way) {
            case Way::CancelButton: Click(dialog, platform::IDCANCEL); break;
            case Way::Escape: QTest::keyClick(EditField(dialog, IDC_OUTPUT_PATH), Qt::Key_Escape); break;
            case Way::CloseButton: window->close(); break;
            case Way::SystemClose: QApplication::postEvent(window, new QCloseEvent); QTest::qWait(20); break;
            case Way::EscapeInTypeBox: QTest::keyClick(ComboField(dialog, IDC_HELIO_TYPE), Qt::Key_Escape); break;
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

TEST_F(ConverterDialogTest, FirstStartLeavesTheOutputEmpty) {
    CConverterDialog dialog;
    RunModal(dialog, [&] { EXPECT_EQ(Read(dialog), Fields{}); });
    EXPECT_FALSE(std::filesystem::exists(settings));
}

TEST_F(ConverterDialogTest, OutputPathSurvivesIntoTheNextRun) {
    const std::string remembered = "/home/ann/" + std::string(280, 'h') + "/Story.hdb";  // the 16-bit length form
    {
        CConverterDialog first;
        RunModal(first, [&] {
            EditField(first, IDC_OUTPUT_PATH)->setText(QString::fromStdString(remembered));
            Click(first, platform::IDOK);  // the source is empty: the conversion fails, the path is kept
        });
    }
    std::string expected = "\xFF";
    expected += static_cast<char>(remembered.size() & 0xFF);
    expected += static_cast<char>(remembered.size() >> 8);
    EXPECT_EQ(ReadFileBytes(settings), expected + remembered);

    CConverterDialog second;
    RunModal(second, [&] {
        QLineEdit* output = EditField(second, IDC_OUTPUT_PATH);
        EXPECT_EQ(output->text().toStdString(), remembered);
        EXPECT_EQ(output->cursorPosition(), output->text().size());
        EXPECT_FALSE(output->hasSelectedText());
    });
}

TEST_F(ConverterDialogTest, SettingsStayInTheDirectoryCurrentAtTheStart) {
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        ScopedCurrentDirectory elsewhere;
        EditField(dialog, IDC_OUTPUT_PATH)->setText("kept.hdb");
        Click(dialog, platform::IDOK);
        EXPECT_FALSE(std::filesystem::exists(elsewhere.File("Korvane GUI.cfg")));
    });
    EXPECT_EQ(app::LoadSettings(settings), "kept.hdb");
}

TEST_F(ConverterDialogTest, EmptyOutputIsStoredAsAnEmptyRecord) {
    CConverterDialog dialog;
    RunModal(dialog, [&] { Click(dialog, platform::IDOK); });
    EXPECT_EQ(ReadFileBytes(settings), std::string(1, '\0'));
}

class DamagedSettings : public ConverterDialogTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedSettings, LeaveTheOutputEmpty) {
    WriteFileBytes(settings, GetParam());
    CConverterDialog dialog;
    RunModal(dialog, [&] { EXPECT_EQ(EditField(dialog, IDC_OUTPUT_PATH)->text(), ""); });
}

INSTANTIATE_TEST_SUITE_P(Bytes, DamagedSettings,
                         ::testing::Values(std::string(), std::string("\x05" "abc"), std::string("\xFF\x10"),
                                           std::string("\xFF\x00\x01" "abc", 6),
                                           std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F" "abc"),
                                           std::string("\xFF\xFF\xFF\x10\x00\x00\x00" "abc", 10)),
                         [](const ::testing::TestParamInfo<std::string>& p) { return "Bytes" + std::to_string(p.param.size()) + "_" + std::to_string(p.index); });

TEST_F(ConverterDialogTest, SettingsFileThatIsAFolderIsNoError) {
    std::filesystem::create_directory(settings);
    const std::string source = cwd.File("a.txt");
    WriteFileBytes(source, "abc");
    CConverterDialog dialog;
    const int result = RunModal(dialog, [&] {
        EXPECT_EQ(EditField(dialog, IDC_OUTPUT_PATH)->text(), "");
        Type(dialog, {source, "Text", "A", cwd.File("a.hdb")});
        Click(dialog, platform::IDOK);  // storing fails silently, the conversion goes on
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(messages.boxes.empty());
}

// ---- start state ----

TEST_F(ConverterDialogTest, StartsWithSortedTypesNothingChosenAndFocusOnOk) {
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        QComboBox* box = ComboField(dialog, IDC_HELIO_TYPE);
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        EXPECT_EQ(items, (QStringList{"BASIC", "FontPDB", "Frotz", "GrayscaleFile2", "Hugo", "TADS", "Text"}));
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_EQ(box->currentText(), "");
        EXPECT_TRUE(box->isEditable());

        EXPECT_EQ(QApplication::focusWidget(), Control(dialog, platform::IDOK));
        auto* ok = qobject_cast<QPushButton*>(Control(dialog, platform::IDOK));
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(platform::qt::WindowOf(dialog)->windowTitle(), "Korvane GUI");

        // Tab walks the controls in template order and comes round to OK.
        const std::vector<int> order{platform::IDCANCEL, IDC_SOURCE_FILE, IDC_SOURCE_PATH, IDC_HELIO_NAME,
                                     IDC_OUTPUT_FILE, IDC_OUTPUT_PATH, IDC_HELIO_TYPE, platform::IDOK};
        for (int id : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QWidget* expected = Control(dialog, id);
            EXPECT_TRUE(focus == expected || (focus && focus->parentWidget() == expected)) << "expected control " << id;
        }
    });
}

// Each control sits where the template's dialog units put it, in the dialog font's units.
TEST_F(ConverterDialogTest, LayoutFollowsTheTemplateInDialogUnits) {
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        const platform::BaseUnits base = dialog.GetDialogBaseUnits();
        const QFontMetrics metrics(platform::qt::WindowOf(dialog)->font());
        EXPECT_EQ(base.x, (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2);
        EXPECT_EQ(base.y, metrics.height());
        EXPECT_EQ(metrics.height(), QFontMetrics(platform::qt::WindowOf(dialog)->font()).height());
        auto px = [&](int x, int y, int w, int h) {
            const platform::Rect r = platform::MapDialogRect({x, y, x + w, y + h}, base);
            return QRect(r.left, r.top, r.Width(), r.Height());
        };
        EXPECT_EQ(platform::qt::WindowOf(dialog)->size(), px(0, 0, 285, 106).size());
        struct Where { int id, x, y, w, h; };
        for (const Where& c : {Where{1, 84, 85, 50, 14}, Where{2, 150, 85, 50, 14}, Where{1000, 7, 7, 62, 14},
                               Where{1004, 73, 7, 205, 14}, Where{1005, 73, 26, 205, 14}, Where{1003, 7, 64, 62, 14},
                               Where{1006, 73, 64, 205, 14}, Where{1007, 7, 49, 62, 8}, Where{1008, 7, 29, 62, 8},
                               Where{1002, 73, 46, 205, 14}}) {
            EXPECT_EQ(Control(dialog, c.id)->geometry(), px(c.x, c.y, c.w, c.h)) << "control " << c.id;
        }
        auto* typeLabel = qobject_cast<QLabel*>(Control(dialog, 1007));
        EXPECT_EQ(typeLabel->text(), "Helio File Type:");
        EXPECT_TRUE(typeLabel->alignment() & Qt::AlignRight);
        EXPECT_EQ(qobject_cast<QLabel*>(Control(dialog, 1008))->text(), "Helio File Name:");
        // Every label's text fits its box.
        for (int id : {1007, 1008}) {
            auto* label = qobject_cast<QLabel*>(Control(dialog, id));
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << id;
        }
    });
}

}  // namespace
}  // namespace korvane::testing
