// The platform's entry point on Qt.
// Implements: WinMain (a QApplication, then the application object's InitInstance), the "3-D"
//   look as Qt's Fusion style, and the one-line message when no desktop can be reached.
// Leaves to Qt: the event loop, the connection to the desktop, and its own messages once connected.
// Leaves to the shared layer (platform/app.cpp): the one current application object and its
//   default handlers.
#include <QApplication>
#include <QFileInfo>
#include <QStyleFactory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/qt/qt_text.h"
#include "platform/resources.h"
#include "platform/system.h"

namespace korvane::platform {

void WinApp::Enable3dControls() {
    // Fusion draws raised buttons and sunken fields alike on every desktop, and its controls fit
    // the sizes the dialog templates give them.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
}

namespace {

// Messages Qt gives while it connects to the desktop. They are held back until it has connected:
// when it cannot, the program says so in one line of its own instead of Qt's lines and abort.
struct StartupMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

std::vector<StartupMessage> g_startupMessages;
QtMessageHandler g_previousHandler = nullptr;
std::string g_noDesktopReason;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt cannot go on without its platform; it would abort as soon as this returns.
        if (WinApp* app = WinApp::Current()) app->OnNoDesktop(g_noDesktopReason);
        std::_Exit(kNoDesktopExitCode);
    }
    g_startupMessages.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                                 context.category ? context.category : "", context.line, text});
}

void ReleaseStartupMessages() {
    qInstallMessageHandler(g_previousHandler);  // Qt's own when there was none before
    for (const StartupMessage& m : g_startupMessages) {
        const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(), m.category.c_str());
        if (g_previousHandler != nullptr) g_previousHandler(m.type, context, m.text);
    }
    g_startupMessages.clear();
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Why the desktop cannot be reached when Qt fails to start, or, when it is plain that there is
// nothing to reach, that reason at once. The platform can be chosen by the environment or by a
// -platform option; otherwise it is the X or Wayland display the environment names.
std::string NoDesktopReason(int argc, char** argv, bool* certain) {
    std::string platform = Environment("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) platform = argv[i + 1];
    }
    *certain = false;
    if (!platform.empty()) return "the desktop platform \"" + platform + "\" cannot start";
    const std::string x = Environment("DISPLAY");
    const std::string wayland = Environment("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
        *certain = true;
        return "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    return "the display " + (x.empty() ? wayland : x) + " cannot be opened";
}

// The arguments Qt left after taking its own options, as full paths: a relative one is taken from
// the current directory, as the file manager would have named it. The bytes stay as given, so a
// name that is not UTF-8 still names its file.
std::vector<std::string> FilesFromArguments(int argc, char** argv) {
    std::vector<std::string> files;
    const std::string here = GetCurrentDirectory();
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i];
        if (path.empty()) continue;
        if (path.front() != '/') path = (here.back() == '/' ? here : here + '/') + path;
        files.push_back(std::move(path));
    }
    return files;
}

}  // namespace

int WinMain(int argc, char** argv) {
    bool certain = false;
    g_noDesktopReason = NoDesktopReason(argc, argv, &certain);
    if (certain) {
        if (WinApp* app = WinApp::Current()) app->OnNoDesktop(g_noDesktopReason);
        return kNoDesktopExitCode;
    }
    g_previousHandler = qInstallMessageHandler(HoldStartupMessage);
    QApplication application(argc, argv);  // takes its own options out of argc and argv
    ReleaseStartupMessages();
    WinApp* app = WinApp::Current();
    if (!app) return 1;
    app->SetCommandLineFiles(FilesFromArguments(argc, argv));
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
