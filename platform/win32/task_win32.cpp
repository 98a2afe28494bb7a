// The dialog's side of RunInBackground on Win32.
// Implements: the owner disabled for the time of the work (so it takes no clicks, keys, drops or
//   closing), with the wait cursor, painting on since its thread goes on dispatching messages until
//   the work has returned; for work that runs a while, a progress window of the system's dialog
//   manager, owned by the dialog, with the common controls' progress bar and a Cancel button.
// Leaves to the system: the disabled window's refusals, drawing the bar.
// Leaves to the shared layer (platform/task.cpp): the worker thread, the progress window's
//   template and its bar's position.
#include <algorithm>

#include "platform/win32/win32.h"

namespace korvane::platform::backend {
namespace {


class Win32TaskWatch final : public TaskWatch {
public:
    Win32TaskWatch(Dialog& owner, const ProgressWindowText& text, TaskProgress& progress)
        : owner_(owner),
          window_(win32::WindowOf(owner)),
          text_(text),
          progress_(progress),
          done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (window_) wasEnabled_ = ::EnableWindow(window_, FALSE) == 0;
        win32::SetBusy(owner_, true);
        Current() = this;
        timer_ = ::SetTimer(nullptr, 0, kProgressDelayMs, &Tick);
        previousCursor_ = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514) /* IDC_WAIT */));
    }

    ~Win32TaskWatch() override {
        if (timer_) ::KillTimer(nullptr, timer_);
        Current() = nullptr;
        // The owner first takes input again, so that closing its popup hands it the activation
        // rather than some other program's window.
        if (window_ && wasEnabled_) ::EnableWindow(window_, TRUE);
        if (progressWindow_) {
            win32::SetProgressWindow(owner_, nullptr);
            ::DestroyWindow(progressWindow_);
        }
        win32::SetBusy(owner_, false);
        ::SetCursor(previousCursor_);
        if (done_) ::CloseHandle(done_);
    }

    void Finish() override {
        if (done_) ::SetEvent(done_);
    }

    void Run() override {
        for (;;) {
            const DWORD woke = ::MsgWaitForMultipleObjects(1, &done_, FALSE, INFINITE, QS_ALLINPUT);
            if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return;
            MSG message{};
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    // Kept for the loop that owns the thread once the work has returned.
                    ::PostQuitMessage(static_cast<int>(message.wParam));
                    ::WaitForSingleObject(done_, INFINITE);
                    return;
                }
                // Tab, Enter and Esc of the progress window go through its dialog manager.
                if (progressWindow_ && ::IsDialogMessageW(progressWindow_, &message)) continue;
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
    }

private:
    // The window's moments come from a thread timer, which whatever loop is running dispatches
    // (this one, or one nested in it), first after the delay, then at each poll. One task runs at a
    // time on a thread: its dialog takes no input while it does.
    static Win32TaskWatch*& Current() {
        thread_local Win32TaskWatch* current = nullptr;
        return current;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Win32TaskWatch* self = Current();
        if (!self) return;
        if (!self->progressWindow_) {
            self->ShowProgressWindow();
            if (self->progressWindow_) self->timer_ = ::SetTimer(nullptr, self->timer_, static_cast<UINT>(kProgressPollMs), &Tick);
            return;
        }
        self->UpdateBar();
    }

    void ShowProgressWindow() {
        if (!window_ || ::WaitForSingleObject(done_, 0) == WAIT_OBJECT_0) return;
        const std::vector<DWORD> bytes =
            win32::BuildDialogTemplate(ProgressWindowTemplate(owner_, text_), win32::ThreeDControls());
        progressWindow_ = ::CreateDialogIndirectParamW(win32::ModuleInstance(),
                                                       reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), window_,
                                                       &Win32TaskWatch::Proc, reinterpret_cast<LPARAM>(this));
        if (!progressWindow_) return;
        win32::SetProgressWindow(owner_, progressWindow_);
        // Over the middle of the dialog that it belongs to.
        RECT owner{}, own{};
        ::GetWindowRect(window_, &owner);
        ::GetWindowRect(progressWindow_, &own);
        const int x = owner.left + ((owner.right - owner.left) - (own.right - own.left)) / 2;
        const int y = owner.top + ((owner.bottom - owner.top) - (own.bottom - own.top)) / 2;
        ::SetWindowPos(progressWindow_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateBar();
        ::ShowWindow(progressWindow_, SW_SHOW);
    }

    void UpdateBar() {
        HWND bar = ::GetDlgItem(progressWindow_, kProgressBarId);
        if (!bar) return;
        const int position = ProgressBarPosition(progress_.GetProgress());
        const LONG_PTR style = ::GetWindowLongPtrW(bar, GWL_STYLE);
        if (position < 0) {  // the busy bar
            if (!(style & PBS_MARQUEE)) {
                ::SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
                ::SendMessageW(bar, PBM_SETMARQUEE, TRUE, 30);
            }
            return;
        }
        if (style & PBS_MARQUEE) {
            ::SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
            ::SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
        }
        ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }

    // Cancel, Esc and the close button ask the work to stop; the window stays, its Cancel greyed,
    // until the work has stopped.
    void Cancel() {
        progress_.RequestCancel();
        if (HWND button = ::GetDlgItem(progressWindow_, IDCANCEL)) {
            if (::GetFocus() == button) ::SetFocus(progressWindow_);
            ::EnableWindow(button, FALSE);
        }
    }

    static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            // The label keeps both ends of a long file name in view.
            HWND label = ::GetDlgItem(hwnd, kProgressLabelId);
            ::SetWindowLongPtrW(label, GWL_STYLE, ::GetWindowLongPtrW(label, GWL_STYLE) | SS_PATHELLIPSIS);
            RECT place{kProgressBarPlace.left, kProgressBarPlace.top, kProgressBarPlace.right, kProgressBarPlace.bottom};
            ::MapDialogRect(hwnd, &place);
            HWND bar = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, place.left, place.top,
                                         place.right - place.left, place.bottom - place.top, hwnd,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressBarId)),
                                         win32::ModuleInstance(), nullptr);
            ::SendMessageW(bar, PBM_SETRANGE32, 0, kProgressBarScale);
            ::SetWindowPos(bar, label, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);  // tab order
            return TRUE;  // the focus goes to Cancel
        }
        auto* self = reinterpret_cast<Win32TaskWatch*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
        if (!self) return FALSE;
        switch (message) {
            case WM_COMMAND:
                if (LOWORD(wParam) != IDCANCEL) return FALSE;
                self->Cancel();
                return TRUE;
            case WM_CLOSE:
                self->Cancel();
                return TRUE;
            default:
                return FALSE;
        }
    }

    Dialog& owner_;
    HWND window_ = nullptr;
    ProgressWindowText text_;
    TaskProgress& progress_;
    HANDLE done_ = nullptr;
    bool wasEnabled_ = false;
    HCURSOR previousCursor_ = nullptr;
    HWND progressWindow_ = nullptr;
    UINT_PTR timer_ = 0;
};

}  // namespace

std::unique_ptr<TaskWatch> WatchTask(Dialog& owner, const ProgressWindowText& text, TaskProgress& progress) {
    return std::make_unique<Win32TaskWatch>(owner, text, progress);
}

}  // namespace korvane::platform::backend
