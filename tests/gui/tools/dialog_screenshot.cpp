// Takes the picture of the main dialog shown in the README: the dialog as a user sees it right
// after picking a source file, with the output folder remembered from an earlier run.
//   korvane_dialog_screenshot OUTPUT.png
// Runs in a temporary current directory, so no settings file is left behind.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "app/settings.h"
#include "platform/file_dialog.h"
#include "platform/qt/qt_access.h"

namespace {

class PickStory final : public korvane::platform::FileChooser {
public:
    std::optional<std::string> Choose(const korvane::platform::FileDialogRequest&) override {
        return std::string("/home/user/Games/Story.z5");
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();  // before moving away
    QApplication::setStyle(QStringLiteral("Fusion"));

    QTemporaryDir temp;
    if (!temp.isValid() || ::chdir(temp.path().toLocal8Bit().constData()) != 0) return 1;
    korvane::app::SaveSettings(korvane::app::SettingsPath(), "/home/user/Helio/old.hdb");

    PickStory chooser;
    korvane::platform::SetFileChooser(&chooser);

    korvane::app::CConverterDialog dialog;
    bool saved = false;
    QTimer::singleShot(0, [&] {
        QDialog* window = korvane::platform::qt::WindowOf(dialog);
        if (!QTest::qWaitForWindowExposed(window)) {
            dialog.EndDialog(korvane::platform::IDCANCEL);
            return;
        }
        static_cast<QPushButton*>(korvane::platform::qt::ControlOf(dialog, korvane::app::IDC_SOURCE_FILE))->click();
        korvane::platform::qt::ControlOf(dialog, korvane::platform::IDOK)->setFocus();
        QTest::qWait(300);
        QPixmap picture = window->screen()->grabWindow(window->winId());
        if (picture.isNull() || picture.size() != window->size() * window->devicePixelRatio()) picture = window->grab();
        saved = picture.save(output, "PNG");
        dialog.EndDialog(korvane::platform::IDCANCEL);
    });
    dialog.DoModal();
    korvane::platform::SetFileChooser(nullptr);
    if (!saved) std::fprintf(stderr, "Unable to save the picture\n");
    return saved ? 0 : 1;
}
