// The main dialog driven through its Qt widgets. The behaviours that every backend shares (picks,
// OK, Cancel, the settings round trip, Enter, the start state) are in dialog_behaviour_test.cpp.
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

// Holds the text of the four editable fields by value, so a test can compare the whole dialog
// state at once. `Fields{}` stands for four empty fields.
struct Fields {
    std::string source, type, name, output;
    friend bool operator==(const Fields&, const Fields&) = default;
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
// `Fields`. Without it a failed comparison would print raw bytes instead of the texts.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << "{source=" << f.source << " type=" << f.type << " name=" << f.name << " output=" << f.output << "}";
}

// For the type, `currentText` gives what stands in the combo box's edit, which need not be one of
// the listed entries.
Fields Read(const platform::Dialog& d) {
    return {EditField(d, IDC_SOURCE_PATH)->text().toStdString(), ComboField(d, IDC_HELIO_TYPE)->currentText().toStdString(),
            EditField(d, IDC_HELIO_NAME)->text().toStdString(), EditField(d, IDC_OUTPUT_PATH)->text().toStdString()};
}

// Fills the fields as a user types them.
void Type(const platform::Dialog& d, const Fields& f) {
    // Clears first, because `keyClicks` inserts at the cursor and would otherwise add to text
    // already there. Unlike `setText`, it sends real key events, so completion and edit signals
    // take part.
    auto fill = [](QLineEdit* edit, const std::string& text) {
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, QString::fromStdString(text));
    };
    fill(EditField(d, IDC_SOURCE_PATH), f.source);
    // The keys go to the combo box's inner edit, which exists just as long as the box is editable;
    // otherwise `lineEdit()` is null.
    fill(ComboField(d, IDC_HELIO_TYPE)->lineEdit(), f.type);
    fill(EditField(d, IDC_HELIO_NAME), f.name);
    fill(EditField(d, IDC_OUTPUT_PATH), f.output);
}

class ConverterDialogTest : public ::testing::Test {
protected:
    // Must stay ahead of `settings`: members are initialised in declaration order, and `settings`
    // calls `cwd.File`. It is also destroyed last of the four.
    ScopedCurrentDirectory cwd;
    ScriptedChooser chooser;
    RecordedMessageBoxes messages;
    std::string settings = cwd.File("Korvane GUI.cfg");
};

// ---- "Source File" (the picks themselves: dialog_behaviour_test.cpp) ----

TEST_F(ConverterDialogTest, CancelledPickChangesNothing) {
    // One cancelled answer for the source button and one for the output button.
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
    // Proves that both clicks reached the chooser; unchanged fields alone would also fit buttons
    // that do nothing.
    EXPECT_EQ(chooser.requests.size(), 2u);
}

// ---- "Output File" ----

TEST_F(ConverterDialogTest, OutputFileReplacesOnlyTheOutputPath) {
    chooser.Answer("/home/ann/helio/Chosen.hdb");
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        Type(dialog, {"/in/a.txt", "Text", "Name", "/out/b.hdb"});
        Click(dialog, IDC_OUTPUT_FILE);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(Read(dialog), (Fields{"/in/a.txt", "Text", "Name", "/home/ann/helio/Chosen.hdb"}));
        QLineEdit* output = EditField(dialog, IDC_OUTPUT_PATH);
        // The caret belongs behind the last character after a pick, so the file name at the end of
        // a long path is in view.
        EXPECT_EQ(output->cursorPosition(), output->text().size());
    });
    ASSERT_EQ(chooser.requests.size(), 1u);
    const platform::FileDialogRequest& r = chooser.requests[0];
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.defaultExtension, ".hdb");
    // The chooser is offered the full path from the output field, folder included, as it stood
    // before the pick.
    EXPECT_EQ(r.initialFileName, "/out/b.hdb");
    EXPECT_EQ(r.flags, platform::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(r.filters, (std::vector<platform::FileFilterEntry>{{"Output Velt File (*.hdb)", {"*.hdb"}},
                                                                  {"All Files (*.*)", {"*.*"}}}));
    EXPECT_EQ(r.selectedFilter, 0);
    EXPECT_EQ(r.owner, &dialog);
}

// ---- long texts ----

TEST_F(ConverterDialogTest, PathsLongerThanTheOldBuffersAreTakenWhole) {
    // With `base` this makes an expected output path of 306 + 300 + 4 = 610 characters; the picked
    // source path has 4 + 200 + 1 + 300 + 3 = 508.
    const std::string folder = "/srv/" + std::string(300, 'f') + "/";
    const std::string base(300, 'b');
    chooser.Answer("/in/" + std::string(200, 'd') + "/" + base + ".Z5");
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        EditField(dialog, IDC_OUTPUT_PATH)->setText(QString::fromStdString(folder + "old.hdb"));
        Click(dialog, IDC_SOURCE_FILE);
        const Fields f = Read(dialog);
        // The upper-case ".Z5" still selects the type. The pick also takes the name without its
        // extension and replaces "old.hdb" in the output path while keeping the folder.
        EXPECT_EQ(f.type, "Frotz");
        EXPECT_EQ(f.name, base);
        EXPECT_EQ(f.output, folder + base + ".hdb");
        // Fields hold more than an edit's usual 32767 characters.
        const QString huge(40000, QChar(u'x'));
        EditField(dialog, IDC_HELIO_NAME)->setText(huge);
        // `QLineEdit` cuts text at its maximum length, 32767 by default, so this fails unless the
        // dialog raises the limit to at least 40000.
        EXPECT_EQ(EditField(dialog, IDC_HELIO_NAME)->text().size(), huge.size());
    });
}

// ---- OK ----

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
        // Leaving the field must not add the typed text as an eighth entry.
        EXPECT_EQ(box->count(), 7);
        // Tab moved the focus away. Return in the type field then has to act as OK, which the
        // result below confirms.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(result, platform::IDOK);
    // Not the picture type: the bytes are carried as they are, under the type as typed.
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(output, reporter);
    // Has to be an ASSERT: the lines below dereference `db`.
    ASSERT_TRUE(db);
    EXPECT_EQ(db->type, "grayscalefile2");
    EXPECT_EQ(std::string(db->payload.begin(), db->payload.end()), "not a picture at all");
}

// ---- settings ----

TEST_F(ConverterDialogTest, FirstStartLeavesTheOutputEmpty) {
    CConverterDialog dialog;
    RunModal(dialog, [&] { EXPECT_EQ(Read(dialog), Fields{}); });
    // Opening and leaving the dialog without OK must not create the settings file.
    EXPECT_FALSE(std::filesystem::exists(settings));
}

TEST_F(ConverterDialogTest, SettingsStayInTheDirectoryCurrentAtTheStart) {
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        // Changes the current directory while the dialog is open, until the lambda ends. A
        // settings path resolved as late as OK would land here.
        ScopedCurrentDirectory elsewhere;
        EditField(dialog, IDC_OUTPUT_PATH)->setText("kept.hdb");
        // The source is empty, but the output path is saved before the conversion starts, so
        // nothing convertible is needed.
        Click(dialog, platform::IDOK);
        EXPECT_FALSE(std::filesystem::exists(elsewhere.File("Korvane GUI.cfg")));
    });
    EXPECT_EQ(app::LoadSettings(settings), "kept.hdb");
}

TEST_F(ConverterDialogTest, EmptyOutputIsStoredAsAnEmptyRecord) {
    CConverterDialog dialog;
    RunModal(dialog, [&] { Click(dialog, platform::IDOK); });
    // An empty path still writes one zero byte, so the file is not empty.
    EXPECT_EQ(ReadFileBytes(settings), std::string(1, '\0'));
}

class DamagedSettings : public ConverterDialogTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedSettings, LeaveTheOutputEmpty) {
    // The file has to be in place before the dialog exists, or the damaged bytes might not be the
    // ones it loads.
    WriteFileBytes(settings, GetParam());
    CConverterDialog dialog;
    RunModal(dialog, [&] { EXPECT_EQ(EditField(dialog, IDC_OUTPUT_PATH)->text(), ""); });
}

// Literals are split because a hex escape would swallow the following "abc" as more digits. Those
// with zero bytes pass their length (3 + 3 = 6, 7 + 3 = 10), or the string would end at the first
// zero. Two values are 10 bytes long, so the index keeps the test names unique: Bytes10_4 and
// Bytes10_5.
INSTANTIATE_TEST_SUITE_P(Bytes, DamagedSettings,
                         ::testing::Values(std::string(), std::string("\x05" "abc"), std::string("\xFF\x10"),
                                           std::string("\xFF\x00\x01" "abc", 6),
                                           std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F" "abc"),
                                           std::string("\xFF\xFF\xFF\x10\x00\x00\x00" "abc", 10)),
                         [](const ::testing::TestParamInfo<std::string>& p) { return "Bytes" + std::to_string(p.param.size()) + "_" + std::to_string(p.index); });

TEST_F(ConverterDialogTest, SettingsFileThatIsAFolderIsNoError) {
    // A folder under the settings name makes both loading at the start and storing at OK fail.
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

// Each control sits where the template's dialog units put it, in the dialog font's units.
TEST_F(ConverterDialogTest, LayoutFollowsTheTemplateInDialogUnits) {
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        const platform::BaseUnits base = dialog.GetDialogBaseUnits();
        const QFontMetrics metrics(platform::qt::WindowOf(dialog)->font());
        // The average letter width, rounded to nearest: dividing the 52 letters' width by 26 gives
        // twice the average, then adding 1 and halving rounds. A width of 390 gives 15, then 16 /
        // 2 = 8.
        EXPECT_EQ(base.x, (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2);
        EXPECT_EQ(base.y, metrics.height());
        EXPECT_EQ(metrics.height(), QFontMetrics(platform::qt::WindowOf(dialog)->font()).height());
        // Maps edges, not sizes: the width is the mapped right edge minus the mapped left one, so
        // rounding can depend on where a control sits.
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
        // Alignment is a set of flags, so the bit test allows a vertical alignment beside it.
        EXPECT_TRUE(typeLabel->alignment() & Qt::AlignRight);
        EXPECT_EQ(qobject_cast<QLabel*>(Control(dialog, 1008))->text(), "Helio File Name:");
        // Every label's text fits its box.
        for (int id : {1007, 1008}) {
            auto* label = qobject_cast<QLabel*>(Control(dialog, id));
            // Both labels are 62 units wide, so a longer text or a wider font can fail here
            // although the geometry above still matches.
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << id;
        }
    });
}

}  // namespace
}  // namespace korvane::testing
