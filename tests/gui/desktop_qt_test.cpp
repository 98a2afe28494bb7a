// The program against the desktop it runs on: started without one, and the desktop's own file
// dialogs at a size that shows their columns whole.
#include <sys/wait.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "gui_test_support_qt.h"
#include "platform/qt/file_dialog_qt.h"

namespace korvane::testing {
namespace {

// ---- no display ----

struct NoDisplayCase {
    const char* label;
    // Pasted unquoted after "env -i", so the shell splits it at spaces: it holds no words or
    // NAME=value words, and a value may not contain a space.
    const char* environment;  // the whole environment of the run
    // Searched for as a substring of the error line, so the wording has to match what the program
    // prints, down to the quotes around the platform's name.
    const char* reason;       // what the line says is missing
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.label; }

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoInOneLineAndExitsWithOne) {
    ScopedCurrentDirectory cwd;
    const std::string program = std::string(KORVANE_BINARY_DIR) + "/korvane-gui";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    // "env -i" drops every inherited variable, so the DISPLAY of the session running the tests
    // can't reach the program. The redirections are relative and land in the scoped directory.
    const std::string command = "env -i " + std::string(GetParam().environment) + " \"" + program + "\" >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so WEXITSTATUS means something only
    // after this check. A shell that stays as the parent reports a signal as 128 plus its number,
    // 134 for SIGABRT, and then the check for 1 fails instead.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: no abort, no core dump";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFileBytes(cwd.File("out.txt")), "");
    const std::string err = ReadFileBytes(cwd.File("err.txt"));
    // One newline in all, and that newline the last byte: the two checks together mean exactly one
    // complete line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
    for (const char* part : {"korvane-gui: ", GetParam().reason, "xvfb-run -a korvane-gui", "korvane --help"}) {
        EXPECT_NE(err.find(part), std::string::npos) << part << " in: " << err;
    }
    EXPECT_FALSE(std::filesystem::exists(cwd.File("Korvane GUI.cfg")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NoDisplay,
    ::testing::Values(NoDisplayCase{"EmptyEnvironment", "", "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
                      NoDisplayCase{"DisplayThatIsNotThere", "DISPLAY=:4093", "the display :4093 cannot be opened"},
                      NoDisplayCase{"PlatformThatCannotStart", "QT_QPA_PLATFORM=nosuchdesktop",
                                    "the desktop platform \"nosuchdesktop\" cannot start"}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& p) { return std::string(p.param.label); });

// ---- file dialogs ----

struct SizeCase {
    const char* label;
    // Empty when no dialog has left a size yet; the default of 800 x 500 then applies.
    std::optional<QSize> last;
    QSize screen;
    QSize expected;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

class FileDialogSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FileDialogSize, IsTheLastOrTheDefaultWithinTheScreen) {
    EXPECT_EQ(platform::qt::FileDialogSize(GetParam().last, GetParam().screen), GetParam().expected);
}

// Width and height are cut to the screen separately: the default 800 x 500 on a 600 x 1000 screen
// gives 600 x 500. A last size below the default is kept, not raised to it.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FileDialogSize,
    ::testing::Values(SizeCase{"FirstOnARoomyScreen", std::nullopt, QSize(1920, 1050), QSize(800, 500)},
                      SizeCase{"FirstOnASmallScreen", std::nullopt, QSize(640, 452), QSize(640, 452)},
                      SizeCase{"FirstOnANarrowScreen", std::nullopt, QSize(600, 1000), QSize(600, 500)},
                      SizeCase{"LastAsLeft", QSize(1000, 700), QSize(1920, 1050), QSize(1000, 700)},
                      SizeCase{"LastSmallerThanTheDefault", QSize(500, 300), QSize(1920, 1050), QSize(500, 300)},
                      SizeCase{"LastCutToTheScreen", QSize(1000, 700), QSize(800, 600), QSize(800, 600)}),
    [](const ::testing::TestParamInfo<SizeCase>& p) { return std::string(p.param.label); });

// Every file's name, size and date shows whole in its column (text and the cell's margins; the
// name beside its icon).
std::string CutTexts(QTreeView* view) {
    const QModelIndex root = view->rootIndex();
    const QFontMetrics metrics(view->font());
    QHeaderView* header = view->header();
    std::string cut;
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        // Column 2, the file type in Qt's file model, is not checked.
        for (int column : {0, 1, 3}) {
            const QString text = view->model()->index(row, column, root).data().toString();
            // With a 16 pixel icon, a name column 200 wide leaves 200 - (16 + 12) = 172 for the
            // text; a size or date column 80 wide leaves 72.
            const int room = header->sectionSize(column) - (column == 0 ? view->iconSize().width() + 12 : 8);
            // Collects every cut text instead of stopping at the first, so a failure message lists
            // them all. An empty result means that everything fits.
            if (metrics.horizontalAdvance(text) > room) cut += text.toStdString() + "; ";
        }
    }
    return cut;
}

TEST(DesktopFileDialog, ShowsNamesSizesAndDatesWholeAndKeepsTheSizeLeft) {
    ScopedCurrentDirectory cwd;
    for (const char* name : {"Story.z5", "The Long Dark Tea-Time of the Soul.txt", "photo.jpg"}) {
        // A file of 60000 bytes gives the size column a text of several characters to fit.
        WriteFileBytes(cwd.File(name), std::string(60000, 'x'));
    }
    // This test has no fixture to restore the chooser, so the previous one is kept and put back at
    // the end.
    platform::FileChooser* previous = platform::SetFileChooser(nullptr);  // the desktop's own
    app::CConverterDialog dialog;
    std::vector<QSize> opened;
    drive::RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        EditField(dialog, app::IDC_SOURCE_PATH)->setText(QString::fromStdString(cwd.File("Story.z5")));
        // The first round opens at the default size and leaves 700 x 450; the second has to open
        // at what the first left.
        for (int round = 0; round < 2; ++round) {
            // Registered before the click below, because the file dialog is modal and holds the
            // click until it closes.
            WhenModalAppears(window, [&](QWidget* modal) {
                auto* files = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(files, nullptr);
                opened.push_back(files->size());
                auto* view = files->findChild<QTreeView*>(QStringLiteral("treeView"));
                if (view != nullptr) {
                    // Qt lists a folder in the background, so the three files are waited for;
                    // measured earlier, an empty view would pass as having no cut texts.
                    const bool listed = QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 3; }, 5000);
                    EXPECT_TRUE(listed);
                    EXPECT_TRUE(QTest::qWaitFor([&] { return CutTexts(view).empty(); }, 2000)) << CutTexts(view);
                } else {
                    ADD_FAILURE() << "no detail view";
                }
                files->resize(700, 450);  // as the user leaves it
                // Closed by cancelling, so the size has to be remembered even when no file is
                // picked.
                files->reject();
            });
            drive::Click(dialog, app::IDC_SOURCE_FILE);
        }
    });
    platform::SetFileChooser(previous);
    // The screen here is 800 x 600.
    EXPECT_EQ(opened, (std::vector<QSize>{QSize(800, 500), QSize(700, 450)}));
}

}  // namespace
}  // namespace korvane::testing
