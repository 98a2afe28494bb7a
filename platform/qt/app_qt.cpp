// The platform's entry point on Qt.
#include <QApplication>
#include <QFileInfo>
#include <QStyleFactory>

#include "platform/app.h"
#include "platform/qt/qt_text.h"
#include "platform/resources.h"

namespace korvane::platform {

void WinApp::Enable3dControls() {
    // Fusion draws raised buttons and sunken fields alike on every desktop, and its controls fit
    // the sizes the dialog templates give them.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
}

int WinMain(int argc, char** argv) {
    QApplication application(argc, argv);
    WinApp* app = WinApp::Current();
    if (!app) return 1;
    // Named from the version record; without one, from the executable (as Qt does by itself).
    const VersionInfo& version = app->Resources().Version();
    if (!version.internalName.empty()) QCoreApplication::setApplicationName(qt::ToQt(version.internalName));
    if (!version.productVersion.empty()) QCoreApplication::setApplicationVersion(qt::ToQt(version.productVersion));
    if (!version.companyName.empty()) QCoreApplication::setOrganizationName(qt::ToQt(version.companyName));
    // The desktop entry installed beside the program carries the executable's name.
    QGuiApplication::setDesktopFileName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());

    if (app->InitInstance()) return QApplication::exec();
    return 0;
}

}  // namespace korvane::platform
