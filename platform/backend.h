// What each desktop backend provides to the backend-independent parts of the layer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dialog.h"
#include "platform/dialog_template.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/task.h"

namespace korvane::platform {
class ResourceModule;
}

namespace korvane::platform::backend {

// What a dialog holds on every backend; each backend's Dialog::Impl adds its window beside it.
struct DialogState {
    DialogState(Dialog& owner, DialogTemplate t, Dialog* p) : self(owner), tmpl(std::move(t)), parent(p) {}
    Dialog& self;
    DialogTemplate tmpl;
    Dialog* parent = nullptr;
    const ResourceModule* resources = nullptr;  // where icon controls find their icons; may be null
    Menu systemMenu;  // the items of the window's system menu, as the program sees them
    Icon bigIcon;
    Icon smallIcon;
    bool ended = false;        // EndDialog has been called, or the modal run is over
    bool acceptFiles = false;  // DragAcceptFiles
};
// Defined by each backend, where Dialog::Impl is complete.
DialogState& StateOf(const Dialog& dialog);
// Whether the dialog's window has a control with that id (false before the window exists).
bool HasControl(const Dialog& dialog, int id);

// The dialog that owns a modal run of `dialog`: its parent, else the application's main window
// unless that is the dialog itself; nullptr for none.
Dialog* ModalOwner(const Dialog& dialog);

// A text as a label or a menu shows it: "&x" is x (the access key), "&&" is "&".
std::string WithoutAccessMarks(std::string_view text);

// The desktop's own file dialogs and message boxes: each made once, on first use, and kept for
// the rest of the run (Desktop below).
std::unique_ptr<FileChooser> MakeDesktopFileChooser();
std::unique_ptr<MessageBoxHandler> MakeDesktopMessageBox();

// The desktop's own chooser or message box, made by `make` on first use and kept.
template <class Handler>
Handler& Desktop(std::unique_ptr<Handler> (*make)()) {
    static const std::unique_ptr<Handler> handler = make();
    return *handler;
}

// The dialog's side of RunInBackground (platform/task.h), made on the dialog's thread before the
// work starts and destroyed after it has ended. From construction to destruction `owner` keeps
// painting, shows the wait cursor and takes no input; once the work has run kProgressDelayMs the
// progress window shows `text`, the steps `progress` holds (read again every few tens of
// milliseconds) and a Cancel button that calls progress.RequestCancel().
class TaskWatch {
public:
    virtual ~TaskWatch() = default;
    // From the worker thread, once, when the work has returned; may come before Run.
    virtual void Finish() = 0;
    // On the dialog's thread: handles the desktop's events until Finish has been called.
    virtual void Run() = 0;
};

// The progress window's layout, the same on every backend: in dialog units of the owner's font, a
// label, the bar's place below it and Cancel at the bottom right. The bar is no control kind of a
// template: each backend puts its own progress bar at kProgressBarPlace.
inline constexpr int kProgressLabelId = 100;
inline constexpr int kProgressBarId = 101;
inline constexpr Rect kProgressBarPlace{7, 19, 193, 31};
// How often the progress window reads the steps again, and the bar's range.
inline constexpr int kProgressPollMs = 50;
inline constexpr int kProgressBarScale = 1000;
// Where the bar stands in its range; -1 while the total isn't known, when the bar shows that the
// work is busy.
int ProgressBarPosition(const TaskProgress::Steps& steps);
DialogTemplate ProgressWindowTemplate(const Dialog& owner, const ProgressWindowText& text);

std::unique_ptr<TaskWatch> WatchTask(Dialog& owner, const ProgressWindowText& text, TaskProgress& progress);

}  // namespace korvane::platform::backend
