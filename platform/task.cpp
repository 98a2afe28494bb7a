// Background tasks, the same on every backend: the work on a worker thread while the backend's
// progress window (backend::WatchTask) keeps the dialog painting; the window's template and its bar's
// position.
#include <algorithm>
#include <exception>
#include <thread>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/task.h"

namespace korvane::platform {

void RunInBackground(Dialog& owner, const ProgressWindowText& text, const std::function<void(TaskProgress&)>& work) {
    TaskProgress progress;
    const std::unique_ptr<backend::TaskWatch> watch = backend::WatchTask(owner, text, progress);
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        watch->Finish();
    });
    watch->Run();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

namespace backend {

int ProgressBarPosition(const TaskProgress::Steps& steps) {
    if (steps.total == 0) return -1;
    return static_cast<int>(std::min(steps.done, steps.total) * kProgressBarScale / steps.total);
}

DialogTemplate ProgressWindowTemplate(const Dialog& owner, const ProgressWindowText& text) {
    DialogTemplate t;
    t.caption = text.caption;
    t.cx = 200;
    t.cy = 62;
    t.fontName = owner.Template().fontName;
    t.fontPoints = owner.Template().fontPoints;
    t.styles = dialog_style::kPopup | dialog_style::kCaption | dialog_style::kSysMenu | dialog_style::kModalFrame;
    t.controls = {
        {kProgressLabelId, ControlKind::kStatic, text.label, 0, 7, 7, 186, 8, style::kNoPrefix},
        {IDCANCEL, ControlKind::kPushButton, "Cancel", 0, 143, 41, 50, 14, style::kTabStop | style::kDefaultButton},
    };
    return t;
}

}  // namespace backend

}  // namespace korvane::platform
