// Long work run off a dialog's thread. While it runs, the dialog that started it stays alive but
// modal in effect: it keeps painting and shows the wait cursor, and takes no input at all (no
// clicks, keys, drops, menus or closing). Work still running after kProgressDelayMs gets a small
// progress window owned by the dialog: a caption, a line of text, how far the work is, and a
// Cancel button (also Esc and the window's close button) that asks the work to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "convert/conversion.h"  // kProgressDelayMs

namespace korvane::platform {

class Dialog;

using korvane::kProgressDelayMs;

// Passed between the work and the window that watches it. Every member may be used from any thread.
class TaskProgress {
public:
    struct Steps {
        uint64_t done = 0;
        uint64_t total = 0;  // 0: not known (yet)
    };

    void SetProgress(uint64_t done, uint64_t total) {
        std::lock_guard lock(mutex_);
        steps_ = {done, total};
    }
    Steps GetProgress() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }

    // The user's Cancel. The work polls the flag and stops at its next step.
    void RequestCancel() { cancel_.store(true, std::memory_order_relaxed); }
    const std::atomic<bool>& CancelFlag() const { return cancel_; }

private:
    mutable std::mutex mutex_;
    Steps steps_;
    std::atomic<bool> cancel_{false};
};

// The program's texts of the progress window; its Cancel button is the desktop's own.
struct ProgressWindowText {
    std::string caption;  // "Converting"
    std::string label;    // "Converting Story.z5..."
};

// Runs work(progress) on a thread of its own and returns, on the dialog's thread, once it has
// returned: after a Cancel too, since only the work knows where it can stop. An exception that
// leaves the work is thrown again here. The work must not touch any window.
void RunInBackground(Dialog& owner, const ProgressWindowText& text, const std::function<void(TaskProgress&)>& work);

}  // namespace korvane::platform
