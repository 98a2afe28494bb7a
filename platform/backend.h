// What each desktop backend provides to the backend-independent parts of the layer.
#pragma once

#include <memory>

#include "platform/dialog_template.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/task.h"

namespace korvane::platform::backend {

FileChooser& DesktopFileChooser();
MessageBoxHandler& DesktopMessageBox();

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
DialogTemplate ProgressWindowTemplate(const Dialog& owner, const ProgressWindowText& text);

std::unique_ptr<TaskWatch> WatchTask(Dialog& owner, const ProgressWindowText& text, TaskProgress& progress);

}  // namespace korvane::platform::backend
