// Input beyond the buttons: files dropped on the main dialog, and the keys that open its system
// menu. Drops go through the dialog's window as the desktop delivers them, so that the control
// under the point (or the dialog behind it) is the one that answers.
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "gui_test_support_qt.h"

namespace korvane::testing {
namespace {


// Drags `data` onto the window at `pos` (window coordinates) and drops it there. Returns whether
// the drop was taken.
bool DragAndDrop(QWidget* window, QPoint pos, const QMimeData& data) {
    QWindow* handle = window->windowHandle();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
        return false;
    }
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);  // never a move: the file stays where it is
    QDropEvent drop(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    return drop.isAccepted();
}

// ---- drops ----

enum class Onto { kBackground, kSourceField, kOutputField, kTypeBox, kOkButton };

struct DropCase {
    const char* label;
    Onto onto;
    std::vector<std::string> files;  // names in the test folder, dropped as local files
    std::vector<std::string> others; // dropped as they are: web addresses
    std::string text;                // plain text carried by the drag; "=" the addresses again, as
                                     // file managers give them
    bool taken;
    std::string source, type, name;  // when taken; the source a name in the test folder
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.label; }

class FileDrop : public DialogBehaviour, public ::testing::WithParamInterface<DropCase> {};

TEST_P(FileDrop, DoesWhatAPickDoesOrIsRefused) {
    const DropCase& c = GetParam();
    std::filesystem::create_directory(cwd.File("games"));
    for (const char* name : {"Story.Z5", "notes.txt", "photo.jpg"}) WriteFileBytes(cwd.File(name), "x");
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& name : c.files) urls << QUrl::fromLocalFile(QString::fromStdString(cwd.File(name)));
    for (const std::string& other : c.others) urls << QUrl(QString::fromStdString(other));
    if (!urls.isEmpty()) data.setUrls(urls);
    if (c.text == "=") {
        QStringList addresses;
        for (const QUrl& url : urls) addresses << url.toString();
        data.setText(addresses.join(u'\n'));
    } else if (!c.text.empty()) {
        data.setText(QString::fromStdString(c.text));
    }

    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        const Fields before{"/in/old.txt", "Hugo", "Old", "/home/ann/helio/old.hdb"};
        Fill(dialog, before);
        auto centre = [&](int id) { return Control(dialog, id)->geometry().center(); };
        QPoint pos;
        switch (c.onto) {
            case Onto::kBackground: pos = QPoint(3, window->height() - 3); break;
            case Onto::kSourceField: pos = centre(IDC_SOURCE_PATH); break;
            case Onto::kOutputField: pos = centre(IDC_OUTPUT_PATH); break;
            case Onto::kTypeBox: pos = centre(IDC_HELIO_TYPE); break;
            case Onto::kOkButton: pos = centre(platform::IDOK); break;
        }
        EXPECT_EQ(DragAndDrop(window, pos, data), c.taken);
        const Fields expected = c.taken ? Fields{cwd.File(c.source), c.type, c.name, "/home/ann/helio/" + c.name + ".hdb"} : before;
        EXPECT_EQ(Read(dialog), expected);
        if (c.taken) {  // the end of the path, with the file name, is in view
            QLineEdit* source = EditField(dialog, IDC_SOURCE_PATH);
            EXPECT_EQ(source->cursorPosition(), source->text().size());
        }
        EXPECT_TRUE(window->isVisible());
    });
    EXPECT_TRUE(chooser.requests.empty());
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Drops, FileDrop,
    ::testing::Values(
        DropCase{"FileOnTheBackground", Onto::kBackground, {"Story.Z5"}, {}, "", true, "Story.Z5", "Frotz", "Story"},
        DropCase{"FileOnTheSourceField", Onto::kSourceField, {"photo.jpg"}, {}, "=", true, "photo.jpg", "GrayscaleFile2", "photo"},
        DropCase{"FileOnTheOutputField", Onto::kOutputField, {"notes.txt"}, {}, "=", true, "notes.txt", "Text", "notes"},
        DropCase{"FileOnTheTypeBox", Onto::kTypeBox, {"Story.Z5"}, {}, "", true, "Story.Z5", "Frotz", "Story"},
        DropCase{"FileOnAButton", Onto::kOkButton, {"notes.txt"}, {}, "", true, "notes.txt", "Text", "notes"},
        DropCase{"TwoFilesGiveTheFirst", Onto::kSourceField, {"notes.txt", "Story.Z5"}, {}, "", true, "notes.txt", "Text", "notes"},
        DropCase{"WebAddressOnTheOutputField", Onto::kOutputField, {}, {"https://example.org/Story.z5"}, "=", false, "", "", ""},
        DropCase{"WebAddressOnTheBackground", Onto::kBackground, {}, {"https://example.org/Story.z5"}, "", false, "", "", ""},
        DropCase{"FileWithAWebAddress", Onto::kBackground, {"notes.txt"}, {"https://example.org/a.txt"}, "", false, "", "", ""},
        DropCase{"Folder", Onto::kBackground, {"games"}, {}, "", false, "", "", ""},
        DropCase{"TextOnTheSourceField", Onto::kSourceField, {}, {}, "file:///in/typed.txt", false, "", "", ""},
        DropCase{"TextOnTheBackground", Onto::kBackground, {}, {}, "Some words", false, "", "", ""}),
    [](const ::testing::TestParamInfo<DropCase>& p) { return std::string(p.param.label); });

// ---- the system menu from the keyboard ----

struct MenuKeyCase {
    const char* label;
    int focus;  // control id
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool systemMenu;  // false: the field's own menu
};

void PrintTo(const MenuKeyCase& c, std::ostream* os) { *os << c.label; }

class MenuKey : public DialogBehaviour, public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKey, OpensTheSystemMenuAtTheFocusedControlOutsideTextFields) {
    const MenuKeyCase& c = GetParam();
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        QWidget* control = Control(dialog, c.focus);
        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (const QAction* action : menu->actions()) texts << action->text();
        if (c.systemMenu) {
            EXPECT_EQ(texts, (QStringList{"&Close\tAlt+F4", "", "&About Korvane GUI..."}));
            // At the control.
            const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
            EXPECT_TRUE(at.contains(menu->pos())) << menu->pos().x() << "," << menu->pos().y();
        } else {
            EXPECT_FALSE(texts.contains("&About Korvane GUI..."));
        }
        menu->close();
        EXPECT_EQ(EditField(dialog, IDC_SOURCE_PATH)->text(), "");  // nothing typed
    });
    EXPECT_TRUE(messages.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKey,
    ::testing::Values(MenuKeyCase{"ShiftF10OnOk", platform::IDOK, Qt::Key_F10, Qt::ShiftModifier, true},
                      MenuKeyCase{"MenuKeyOnCancel", platform::IDCANCEL, Qt::Key_Menu, Qt::NoModifier, true},
                      MenuKeyCase{"ShiftF10OnSourceFile", app::IDC_SOURCE_FILE, Qt::Key_F10, Qt::ShiftModifier, true},
                      MenuKeyCase{"ShiftF10InTheSourceField", IDC_SOURCE_PATH, Qt::Key_F10, Qt::ShiftModifier, false},
                      MenuKeyCase{"MenuKeyInTheTypeBox", IDC_HELIO_TYPE, Qt::Key_Menu, Qt::NoModifier, false}),
    [](const ::testing::TestParamInfo<MenuKeyCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace korvane::testing
