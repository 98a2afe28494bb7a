// The application's shell around the main dialog on Qt: the system menu's items and the mouse's way
// to it, the type list's Enter, the icons as Qt shows them, painting while minimised. What every
// backend shares (system commands, the About box, the menu keys, the application's run, the icon's
// records) is in dialog_behaviour_test.cpp, dialog_input_test.cpp and resources_test.cpp.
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

#include "app/about_dialog.h"
#include "app/converter_app.h"
#include "app/converter_dialog.h"
#include "app/dialog_reporter.h"
#include "app/resources.h"
#include "gui_test_support_qt.h"
#include "platform/system.h"

namespace korvane::testing {
namespace {

using app::CConverterDialog;

// The base fixture supplies the shared set-up, including the recorded message boxes that the Enter
// test inspects.
class ShellTest : public ShellBehaviour {};

// ---- the system menu ----

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Qt gives the dialog no system menu of its own: the layer's holds Close and the About entry alone.
TEST_F(ShellTest, SystemMenuHoldsCloseAndTheAboutEntryAlone) {
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        const std::optional<drive::PopupMenuSeen> menu =
            drive::OpenMenuWithKey(dialog, app::IDC_SOURCE_PATH, drive::MenuKey::kAltSpace);
        // Inside the lambda a failed assertion leaves only the script, not the whole test; it also
        // guards the access to menu below.
        ASSERT_TRUE(menu.has_value());
        // Each entry holds the command, the text and whether it is a separator, so the middle one
        // is the line between Close and About.
        EXPECT_EQ(menu->entries, (std::vector<drive::MenuEntry>{{platform::SC_CLOSE, "&Close\tAlt+F4", false},
                                                                {0, "", true},
                                                                {app::IDM_ABOUTBOX, "&About Korvane GUI...", false}}));
    });
}

TEST_F(ShellTest, RightClickOnTheBackgroundOpensTheSystemMenu) {
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        struct Spot {
            QPoint pos;
            bool opens;
        };
        const QWidget* label = Control(dialog, app::IDC_TYPE_LABEL);
        const QWidget* cancel = Control(dialog, platform::IDCANCEL);
        // The background is tried near the lower left corner, then a label, which counts as
        // background, and last the Cancel button, which does not.
        for (const Spot& spot : {Spot{QPoint(3, window->height() - 3), true}, Spot{label->geometry().center(), true},
                                 Spot{cancel->geometry().center(), false}}) {
            // The event goes straight to the dialog even when the spot lies over a child, so the
            // dialog itself has to tell from the position what is there.
            QContextMenuEvent event(QContextMenuEvent::Mouse, spot.pos, window->mapToGlobal(spot.pos));
            QApplication::sendEvent(window, &event);
            // The menu can be inspected here only because opening it does not block: a menu with
            // its own event loop would keep sendEvent from returning.
            QMenu* menu = OpenMenu();
            EXPECT_EQ(menu != nullptr, spot.opens) << spot.pos.x() << "," << spot.pos.y();
            if (menu) {
                EXPECT_EQ(menu->actions().size(), 3);
                // Closed before the next spot is tried, or the check on the Cancel button would
                // find this menu still open.
                menu->close();
            }
        }
    });
}

TEST_F(ShellTest, EnterInTheOpenTypeListChoosesAnItemAndKeepsTheDialogOpen) {
    CConverterDialog dialog;
    const int result = drive::RunModal(dialog, [&] {
        QComboBox* box = ComboField(dialog, app::IDC_HELIO_TYPE);
        box->setFocus();
        box->showPopup();
        QAbstractItemView* list = box->view();
        // The list may become visible only after some events have run, so the check is repeated;
        // the key must not be sent before that.
        QTRY_VERIFY(list->isVisible());
        // Moves only the list's highlight. The box takes over the item when Return is pressed,
        // which the next check proves.
        list->setCurrentIndex(box->model()->index(box->findText("Hugo"), 0));
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(box->currentText(), "Hugo");
        EXPECT_TRUE(platform::qt::WindowOf(dialog)->isVisible());
    });
    // This result shows that Enter did not reach the dialog's default button: the dialog was still
    // open when the script ended. The empty message list confirms that no message box came up
    // either.
    EXPECT_EQ(result, drive::kLeftOpen);
    EXPECT_TRUE(messages.boxes.empty());
}

// ---- icons ----

bool SameImage(const QImage& a, const QImage& b) {
    // QImage equality also compares the pixel format, so both sides are brought to one format
    // first.
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

TEST_F(ShellTest, IconIsTheWindowsBigAndSmallIconInBothSizes) {
    app::CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        const platform::Icon icon = app::MainIcon();
        const QIcon windowIcon = platform::qt::WindowOf(dialog)->windowIcon();
        for (int size : {32, 16}) {
            // Asking for each size and comparing every pixel shows that the window icon holds both
            // pictures, not one scaled to the other size.
            const QImage shown = windowIcon.pixmap(size, size).toImage();
            EXPECT_TRUE(SameImage(shown, platform::qt::ToQImage(*icon.ImageForSize(size, size)))) << size;
        }
    });
}

TEST_F(ShellTest, MinimisedDialogPaintsItsIconInTheMiddle) {
    CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        window->showMinimized();
        ASSERT_TRUE(dialog.IsIconic());
        QImage picture(window->size(), QImage::Format_ARGB32);
        // Magenta stands out from the expected background, so any area the dialog leaves unpainted
        // is noticed.
        picture.fill(Qt::magenta);
        // Without the DrawChildren flag the controls are left out, so they cannot cover the icon.
        window->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);  // the dialog's own painting
        // The added 1 rounds an odd margin up: a width of 101 leaves 69 pixels and puts the icon
        // at 35, while a width of 100 puts it at 34.
        const int x = (window->width() - 32 + 1) / 2;
        const int y = (window->height() - 32 + 1) / 2;
        const platform::IconImage& image = *app::MainIcon().ImageForSize(32, 32);
        const QColor background = window->palette().color(QPalette::Window);
        // Differences are counted so that a misplaced icon gives one failure instead of up to
        // 1024.
        int mismatches = 0;
        for (int j = 0; j < 32; ++j) {
            for (int i = 0; i < 32; ++i) {
                const uint32_t want = image.argb[static_cast<size_t>(j * 32 + i)];
                const QRgb got = picture.pixel(x + i, y + j);
                // A zero pixel is transparent, so the window's background colour must show through
                // there.
                if (got != (want ? want : background.rgb())) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(picture.pixel(0, 0), background.rgb());  // the rest is erased to the background
        window->showNormal();
    });
}

}  // namespace
}  // namespace korvane::testing
