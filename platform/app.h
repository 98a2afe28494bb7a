// The application object. A program defines one global object of a class derived from WinApp,
// made with the program's resources, and calls WinMain from main(); WinMain sets up the desktop,
// names the application from the version record of those resources and calls InitInstance. When
// InitInstance returns false the program ends.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/resources.h"

namespace korvane::platform {

class Dialog;

class WinApp {
public:
    explicit WinApp(const ResourceModule& resources);
    virtual ~WinApp();
    WinApp(const WinApp&) = delete;
    WinApp& operator=(const WinApp&) = delete;

    virtual bool InitInstance() = 0;
    // Commands that no window handled (ID_HELP); returns whether handled.
    virtual bool OnCommand(int id);

    // The window that owns dialogs started without a parent.
    Dialog* GetMainWnd() const { return mainWnd_; }
    void SetMainWnd(Dialog* dialog) { mainWnd_ = dialog; }

    // Gives dialogs and their controls the desktop's three-dimensional look.
    void Enable3dControls();
    // The standard Help command. There is no help file on this desktop, so it does nothing.
    void OnHelp();
    // Called by WinMain in place of InitInstance when there is no desktop to show windows on (no
    // display set, or it cannot be reached); WinMain then returns kNoDesktopExitCode. `reason`
    // says what is missing, in a few words. Default: one line on the error stream.
    virtual void OnNoDesktop(std::string_view reason);

    const ResourceModule& Resources() const { return resources_; }

    // The files the program was started with (a file manager's "Open with", a desktop entry's
    // %f, a command line), made full paths as a drop gives them, in the order given; the
    // desktop's own options are not among them. Set by WinMain before InitInstance.
    const std::vector<std::string>& CommandLineFiles() const { return commandLineFiles_; }
    void SetCommandLineFiles(std::vector<std::string> files) { commandLineFiles_ = std::move(files); }

    static WinApp* Current();

private:
    const ResourceModule& resources_;
    Dialog* mainWnd_ = nullptr;
    std::vector<std::string> commandLineFiles_;
};

inline constexpr int kNoDesktopExitCode = 1;

// The platform's entry point: sets up the desktop (argc/argv: the desktop's own options, then the
// files to open; on Windows the system's UTF-16 command line is read instead, so that any file
// name arrives whole), runs the current WinApp's InitInstance and returns the process's exit
// code. Without a desktop it shows nothing, calls OnNoDesktop and returns kNoDesktopExitCode; it
// never aborts.
int WinMain(int argc, char** argv);

}  // namespace korvane::platform
