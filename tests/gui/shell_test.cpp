// The application's shell around the main dialog on Qt: system menu, About box, icons, painting
// while minimised, and the program's names. The About command, the real message box and the
// application's run, which every backend shares, are in dialog_behaviour_test.cpp.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <set>

#include "app/about_dialog.h"
#include "app/converter_app.h"
#include "app/converter_dialog.h"
#include "app/dialog_reporter.h"
#include "app/resources.h"
#include "gui_test_support.h"
#include "platform/system.h"

namespace korvane::testing {
namespace {

using app::CConverterDialog;

// Opens the handlers a window's messages reach.
class OpenDialog : public CConverterDialog {
public:
    using CConverterDialog::OnQueryDragIcon;
    using CConverterDialog::OnSysCommand;
};

// The four texts a user can change, in the order that Fill and Read both list them. The defaulted
// comparison covers every member, so one EXPECT_EQ shows whether any field changed.
struct Texts {
    QString source, type, name, output;
    bool operator==(const Texts&) const = default;
};

// Returns the literals it typed, not what the fields hold. A later Read that equals them proves
// both that the fields took the text and that nothing altered it since.
Texts Fill(const platform::Dialog& d) {
    EditField(d, app::IDC_SOURCE_PATH)->setText("/in/Story.z5");
    ComboField(d, app::IDC_HELIO_TYPE)->setEditText("Frotz");
    EditField(d, app::IDC_HELIO_NAME)->setText("Story");
    EditField(d, app::IDC_OUTPUT_PATH)->setText("/out/Story.hdb");
    return {"/in/Story.z5", "Frotz", "Story", "/out/Story.hdb"};
}

// The type is read with currentText(), which gives the edit text of an editable combo box, whether
// typed or picked from the list.
Texts Read(const platform::Dialog& d) {
    return {EditField(d, app::IDC_SOURCE_PATH)->text(), ComboField(d, app::IDC_HELIO_TYPE)->currentText(),
            EditField(d, app::IDC_HELIO_NAME)->text(), EditField(d, app::IDC_OUTPUT_PATH)->text()};
}

// Checks the About box that is up and closes it with its OK button.
void CheckAndCloseAbout(QWidget* about, QWidget* mainWindow, int* shown) {
    // Counted before any check, so the caller waiting on the count learns that the box came up
    // even if a check below fails.
    ++*shown;
    EXPECT_EQ(about->windowTitle(), "About Korvane GUI");
    EXPECT_EQ(about->parentWidget(), mainWindow);  // owned by the main dialog
    QStringList texts;
    bool hasIcon = false;
    // Which label holds the icon and which the texts is left open: one pixmap anywhere is enough,
    // and the texts are gathered to be looked up in any order.
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) hasIcon = true;
        if (!label->text().isEmpty()) texts << label->text();
    }
    EXPECT_TRUE(hasIcon);
    EXPECT_TRUE(texts.contains("Korvane GUI Version 1.0"));
    // Data and size are passed together, so the decoding does not depend on a terminating null
    // after the constant.
    EXPECT_TRUE(texts.contains(QString::fromUtf8(app::kMakerNotice.data(), static_cast<qsizetype>(app::kMakerNotice.size()))));
    EXPECT_TRUE(texts.contains(QString::fromUtf8(app::kMakerWebAddress.data(), static_cast<qsizetype>(app::kMakerWebAddress.size()))));
    // An unnamed search gives the first push button found. The ASSERT leaves this function before
    // a null pointer could be used.
    auto* ok = about->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
}

// The dialogs run as in the program: an application object whose main window is the main dialog.
class ShellTest : public ::testing::Test {
protected:
    void RunAsMain(platform::Dialog& dialog) { application.SetMainWnd(&dialog); }
    // The dialog is a local of the test body and is already destroyed here, while the application
    // object lives on in the fixture; without the reset it would keep a dangling main window.
    void TearDown() override { application.SetMainWnd(nullptr); }

    // Members are built in this order and destroyed in reverse, so the current directory is set up
    // before the application object exists and outlives it.
    ScopedCurrentDirectory cwd;
    RecordedMessageBoxes messages;
    app::CConverterApp application;
};

// ---- system commands ----

TEST_F(ShellTest, OtherSystemCommandsKeepTheirOwnEffect) {
    OpenDialog dialog;
    // The lambda runs while the dialog is up. RunModal then returns the code the dialog ended
    // with, here the one SC_CLOSE led to.
    const int result = RunModal(dialog, [&] {
        dialog.OnSysCommand(32, 0);  // not the About entry: nothing happens
        // Still the active modal widget: the command neither closed the dialog nor put another box
        // over it.
        EXPECT_EQ(QApplication::activeModalWidget(), platform::qt::WindowOf(dialog));
        dialog.OnSysCommand(platform::SC_CLOSE, 0);
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_TRUE(messages.boxes.empty());
}

// Null when no popup is open and also when the open popup is not a menu, such as a combo box's
// list.
QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

TEST_F(ShellTest, AltSpaceOpensTheSystemMenuWithTheAboutEntry) {
    CConverterDialog dialog;
    RunAsMain(dialog);
    int shown = 0;
    const int result = RunModal(dialog, [&] {
        const Texts before = Fill(dialog);
        QDialog* window = platform::qt::WindowOf(dialog);
        QLineEdit* source = EditField(dialog, app::IDC_SOURCE_PATH);
        source->setFocus();
        QTest::keyClick(source, Qt::Key_Space, Qt::AltModifier);  // not typed into the field
        EXPECT_EQ(source->text(), before.source);
        QMenu* menu = OpenMenu();
        // A failed ASSERT returns from the lambda only; the checks after RunModal still run.
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->text(), "&Close\tAlt+F4");
        EXPECT_TRUE(actions[1]->isSeparator());
        EXPECT_EQ(actions[2]->text(), "&About Korvane GUI...");

        // Set up before the entry is triggered, so the handler is already waiting whether the box
        // runs inside trigger() or opens later from the event loop. The retrying compare below
        // allows for both.
        WhenModalAppears(window, [&](QWidget* about) { CheckAndCloseAbout(about, window, &shown); });
        actions[2]->trigger();
        QTRY_COMPARE(shown, 1);
        EXPECT_EQ(Read(dialog), before);
        QTRY_COMPARE(QApplication::activeWindow(), window);  // active again, focus where it was

        // Close from the same menu ends the dialog as Cancel does.
        QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
        // Looked up again, because the pointer from the first opening belongs to a menu that has
        // since closed.
        ASSERT_NE(OpenMenu(), nullptr);
        OpenMenu()->actions()[0]->trigger();
        QTRY_VERIFY(!window->isVisible());
    });
    EXPECT_EQ(result, platform::IDCANCEL);
}

TEST_F(ShellTest, RightClickOnTheBackgroundOpensTheSystemMenu) {
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        struct Spot {
            QPoint pos;
            bool opens;
        };
        const QWidget* label = Control(dialog, app::IDC_TYPE_LABEL);
        const QWidget* cancel = Control(dialog, platform::IDCANCEL);
        // The first spot is bare background near the lower left corner. A label counts as
        // background too, a button does not.
        for (const Spot& spot : {Spot{QPoint(3, window->height() - 3), true}, Spot{label->geometry().center(), true},
                                 Spot{cancel->geometry().center(), false}}) {
            // The event goes straight to the window, whatever child lies at the spot, so the
            // window itself has to tell the label from the button by position.
            QContextMenuEvent event(QContextMenuEvent::Mouse, spot.pos, window->mapToGlobal(spot.pos));
            QApplication::sendEvent(window, &event);
            QMenu* menu = OpenMenu();
            EXPECT_EQ(menu != nullptr, spot.opens) << spot.pos.x() << "," << spot.pos.y();
            if (menu) {
                EXPECT_EQ(menu->actions().size(), 3);
                // A menu left open would be found again at the next spot and make the Cancel case
                // fail.
                menu->close();
            }
        }
    });
}

TEST_F(ShellTest, EnterInTheOpenTypeListChoosesAnItemAndKeepsTheDialogOpen) {
    CConverterDialog dialog;
    const int result = RunModal(dialog, [&] {
        QComboBox* box = ComboField(dialog, app::IDC_HELIO_TYPE);
        box->setFocus();
        box->showPopup();
        QAbstractItemView* list = box->view();
        QTRY_VERIFY(list->isVisible());
        // Found by its text, so the item's place in the list may change.
        list->setCurrentIndex(box->model()->index(box->findText("Hugo"), 0));
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(box->currentText(), "Hugo");
        EXPECT_TRUE(platform::qt::WindowOf(dialog)->isVisible());
    });
    // Nothing in the lambda ends the dialog. IDOK or IDCANCEL here would mean that Enter had gone
    // through to a button.
    EXPECT_EQ(result, kLeftOpen);
    EXPECT_TRUE(messages.boxes.empty());
}

// ---- icons ----

bool SameImage(const QImage& a, const QImage& b) {
    // QImage's comparison also takes the pixel format into account, so both sides are first
    // brought to the same one.
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

TEST(Icon, TwoImagesInTheSixteenStandardColours) {
    const platform::Icon icon = app::MainIcon();
    ASSERT_EQ(icon.Images().size(), 2u);
    const std::set<uint32_t> standard{0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                      0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                      0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    for (int size : {32, 16}) {
        const platform::IconImage* image = icon.ImageForSize(size, size);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, size);
        ASSERT_EQ(image->height, size);
        int opaque = 0;
        for (uint32_t pixel : image->argb) {
            // Only an all-zero value counts as transparent; opaque black is 0xFF000000 and goes
            // through the colour check.
            if (pixel == 0) continue;  // transparent
            EXPECT_TRUE(standard.count(pixel)) << std::hex << pixel;
            ++opaque;
        }
        // More than half must be opaque: over 512 of 1024 pixels at size 32, over 128 of 256 at
        // size 16.
        EXPECT_GT(opaque, size * size / 2);  // a picture, not a speck
    }
}

TEST_F(ShellTest, IconIsTheWindowsBigAndSmallIconAndTheDragIcon) {
    OpenDialog dialog;
    RunModal(dialog, [&] {
        const platform::Icon icon = app::MainIcon();
        const QIcon windowIcon = platform::qt::WindowOf(dialog)->windowIcon();
        for (int size : {32, 16}) {
            const QImage shown = windowIcon.pixmap(size, size).toImage();
            // Compared at each size with the icon's own image, so a scaled copy of the other one
            // would not pass unless it had the same pixels.
            EXPECT_TRUE(SameImage(shown, platform::qt::ToQImage(*icon.ImageForSize(size, size)))) << size;
        }
        EXPECT_EQ(dialog.GetIcon(true), icon);
        EXPECT_EQ(dialog.GetIcon(false), icon);
        EXPECT_EQ(dialog.OnQueryDragIcon(), icon);
    });
}

TEST_F(ShellTest, MinimisedDialogPaintsItsIconInTheMiddle) {
    CConverterDialog dialog;
    RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        window->showMinimized();
        ASSERT_TRUE(dialog.IsIconic());
        QImage picture(window->size(), QImage::Format_ARGB32);
        // A fill unlike the usual window colour makes background that the dialog leaves unpainted
        // show up below.
        picture.fill(Qt::magenta);
        // DrawChildren is left out of the flags, so the controls do not cover the icon.
        window->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);  // the dialog's own painting
        // Adding 1 rounds an odd remainder up: a width of 300 gives 269 / 2 = 134, a width of 301
        // gives 270 / 2 = 135.
        const int x = (window->width() - 32 + 1) / 2;
        const int y = (window->height() - 32 + 1) / 2;
        const platform::IconImage& image = *app::MainIcon().ImageForSize(32, 32);
        const QColor background = window->palette().color(QPalette::Window);
        // Counted and checked once, so a misplaced icon gives one failure instead of up to 1024.
        int mismatches = 0;
        for (int j = 0; j < 32; ++j) {
            for (int i = 0; i < 32; ++i) {
                // Pixels are stored row by row from the top: column 5 of row 2 is index 2 * 32 + 5
                // = 69.
                const uint32_t want = image.argb[static_cast<size_t>(j * 32 + i)];
                const QRgb got = picture.pixel(x + i, y + j);
                // Where the icon is transparent, the window's background must show through.
                if (got != (want ? want : background.rgb())) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(picture.pixel(0, 0), background.rgb());  // the rest is erased to the background
        window->showNormal();
    });
}

// ---- the application ----

TEST(Version, NamesTheProduct) {
    const platform::VersionInfo& v = app::ProgramResources().Version();
    EXPECT_EQ(v.fileVersion, "1.0.0.1");
    EXPECT_EQ(v.productVersion, "1.0.0.1");
    EXPECT_EQ(v.fileVersionText, "1, 0, 0, 1");
    EXPECT_EQ(v.language, 0x0409u);
    EXPECT_EQ(v.codePage, 1200u);
    EXPECT_EQ(v.companyName, "");
    EXPECT_EQ(v.internalName, "Korvane GUI");
    EXPECT_EQ(v.productName, "Korvane GUI Application");
    EXPECT_EQ(v.fileDescription, "Korvane GUI MFC Application");
    EXPECT_EQ(v.originalFilename, "Korvane GUI.EXE");
    // Compared with the same constants as the About box's labels, so the version data and the box
    // must agree.
    EXPECT_EQ(v.comments, app::kMakerWebAddress);
    EXPECT_EQ(v.legalCopyright, app::kMakerNotice);
    // The same text that the system menu test expects as its third entry.
    EXPECT_EQ(platform::LoadString(app::ProgramResources(), app::IDS_ABOUTBOX), "&About Korvane GUI...");
}

}  // namespace
}  // namespace korvane::testing
