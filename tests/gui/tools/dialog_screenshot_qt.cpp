// Takes the pictures of the dialogs shown in the README, drawn by the real program code:
//   korvane_dialog_screenshot OUTPUT.png            the main dialog right after picking a source
//                                                   file, with the output folder remembered
//   korvane_dialog_screenshot OUTPUT.png progress   the progress window of a long conversion
//   korvane_dialog_screenshot OUTPUT.png open       the desktop's file-open dialog of "Source File",
//                                                   in a folder of a few files
// Runs in a temporary current directory, so no settings file is left behind.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "app/settings.h"
#include "tests/gui/tools/still_dialog.h"
#include "platform/file_dialog.h"
#include "platform/qt/qt_access.h"

namespace {

namespace app = korvane::app;
namespace platform = korvane::platform;

class PickStory final : public platform::FileChooser {
public:
    std::optional<std::string> Choose(const platform::FileDialogRequest&) override {
        return std::string("/home/user/Games/Story.z5");
    }
};

using korvane::testing::StillDialog;

QPixmap Grab(QWidget* window, const QRect& area) {
    QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return picture.isNull() ? window->grab() : picture;
}

// Runs `action` once a visible window other than `below` is the active modal one, or after a few
// seconds with none.
void WhenModalAppears(QWidget* below, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if ((!modal || modal == below || !modal->isVisible()) && ++*tries < 400) return;
        timer->stop();
        timer->deleteLater();
        action(modal != below ? modal : nullptr);
    });
    timer->start(10);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [progress|open]\n", argv[0]);
        return 2;
    }
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();  // before moving away
    const std::string mode = argc == 3 ? argv[2] : "";
    if (!mode.empty() && mode != "progress" && mode != "open") {
        std::fprintf(stderr, "unknown picture: %s\n", mode.c_str());
        return 2;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));

    QTemporaryDir temp;
    if (!temp.isValid() || ::chdir(temp.path().toLocal8Bit().constData()) != 0) return 1;
    app::SaveSettings(app::SettingsPath(), "/home/user/Helio/old.hdb");

    PickStory chooser;
    if (mode != "open") platform::SetFileChooser(&chooser);

    StillDialog dialog;
    bool saved = false;
    QTimer::singleShot(0, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        if (!QTest::qWaitForWindowExposed(window)) {
            dialog.EndDialog(platform::IDCANCEL);
            return;
        }
        auto* sourceButton = static_cast<QPushButton*>(platform::qt::ControlOf(dialog, app::IDC_SOURCE_FILE));
        if (mode == "open") {
            // A folder with files whose sizes and dates fill their columns.
            for (const char* name : {"Story.z5", "The Long Dark Tea-Time of the Soul.txt", "photo.jpg", "zork1.z3"}) {
                std::ofstream(temp.filePath(name).toStdString(), std::ios::binary) << std::string(60000, 'x');
            }
            app::SaveSettings(app::SettingsPath(), "");
            static_cast<QLineEdit*>(platform::qt::ControlOf(dialog, app::IDC_SOURCE_PATH))->setText(temp.filePath("Story.z5"));
            WhenModalAppears(window, [&](QWidget* files) {
                if (files) {
                    QTest::qWait(500);
                    saved = Grab(files, files->geometry()).save(output, "PNG");
                    files->close();
                }
                QTimer::singleShot(0, [&] { dialog.EndDialog(platform::IDCANCEL); });
            });
            sourceButton->click();
            return;
        }
        sourceButton->click();
        platform::qt::ControlOf(dialog, platform::IDOK)->setFocus();
        if (mode == "progress") {
            WhenModalAppears(window, [&](QWidget* progress) {
                if (progress) {
                    QTest::qWait(300);
                    saved = Grab(progress, progress->geometry()).save(output, "PNG");
                }
                // Once the conversion has ended and its window is gone, the dialog closes.
                dialog.release = true;
                auto* ended = new QTimer;
                QObject::connect(ended, &QTimer::timeout, [&dialog, ended] {
                    if (platform::qt::ProgressWindowOf(dialog) != nullptr) return;
                    ended->deleteLater();
                    ended->stop();
                    dialog.EndDialog(platform::IDCANCEL);
                });
                ended->start(10);
            });
            static_cast<QPushButton*>(platform::qt::ControlOf(dialog, platform::IDOK))->click();
            return;
        }
        QTest::qWait(300);
        QPixmap picture = window->screen()->grabWindow(window->winId());
        if (picture.isNull() || picture.size() != window->size() * window->devicePixelRatio()) picture = window->grab();
        saved = picture.save(output, "PNG");
        dialog.EndDialog(platform::IDCANCEL);
    });
    dialog.DoModal();
    platform::SetFileChooser(nullptr);
    if (!saved) std::fprintf(stderr, "Unable to save the picture\n");
    return saved ? 0 : 1;
}
