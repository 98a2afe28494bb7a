// Backend-independent parts: hooks for file dialogs and message boxes, resource lookups, the
// application object's registration, and the worker thread of background tasks.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "platform/app.h"
#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/task.h"

namespace korvane::platform {
namespace {

// Null in either hook means the desktop's own implementation is used. None of these pointers owns
// its object, so whoever installs a hook must keep it alive while it is set.
FileChooser* g_chooser = nullptr;
MessageBoxHandler* g_messageBoxHandler = nullptr;
WinApp* g_app = nullptr;

// The desktop's own chooser or message box, made by `make` on first use.
template <class Handler>
Handler& Desktop(std::unique_ptr<Handler> (*make)()) {
    // Each Handler type has its own static, so the `make` of the first call for that type decides
    // the object for the rest of the run.
    static const std::unique_ptr<Handler> handler = make();
    return *handler;
}

}  // namespace

// Returns the replaced hook so that a caller can put it back later; passing null goes back to the
// desktop's chooser.
FileChooser* SetFileChooser(FileChooser* chooser) {
    FileChooser* previous = g_chooser;
    g_chooser = chooser;
    return previous;
}

int FileDialog::DoModal() {
    FileChooser& chooser = g_chooser ? *g_chooser : Desktop(backend::MakeDesktopFileChooser);
    std::optional<std::string> chosen = chooser.Choose(request_);
    // On cancel path_ keeps its earlier value.
    if (!chosen) return IDCANCEL;
    path_ = std::move(*chosen);
    return IDOK;
}

MessageBoxHandler* SetMessageBoxHandler(MessageBoxHandler* handler) {
    MessageBoxHandler* previous = g_messageBoxHandler;
    g_messageBoxHandler = handler;
    return previous;
}

int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption, unsigned type) {
    MessageBoxRequest request{owner, std::string(text), std::string(caption), type};
    MessageBoxHandler& handler = g_messageBoxHandler ? *g_messageBoxHandler : Desktop(backend::MakeDesktopMessageBox);
    return handler.Show(request);
}

void RunInBackground(Dialog& owner, const ProgressWindowText& text, const std::function<void(TaskProgress&)>& work) {
    TaskProgress progress;
    // Made before the thread starts, because the worker calls Finish on it, and declared after
    // `progress`, so it is destroyed first while the steps it reads still exist.
    const std::unique_ptr<backend::TaskWatch> watch = backend::WatchTask(owner, text, progress);
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is carried
            // over to the calling thread instead.
            failure = std::current_exception();
        }
        // Reached after a failure as well; otherwise Run would wait forever.
        watch->Finish();
    });
    watch->Run();
    // Joining before `failure` is read makes the worker's write visible here, and keeps the locals
    // it captured by reference alive until it has ended.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

// ---- what every backend's dialog shares ----

Dialog::Dialog(const ResourceModule& resources, int templateId, Dialog* parent)
    : Dialog([&] {
          // An unknown id gives an empty template rather than an error. The module is kept by
          // pointer below, so it must outlive the dialog.
          const DialogTemplate* found = resources.FindDialog(templateId);
          return found ? *found : DialogTemplate{};
      }(),
             parent) {
    backend::StateOf(*this).resources = &resources;
}

const DialogTemplate& Dialog::Template() const { return backend::StateOf(*this).tmpl; }

Icon Dialog::GetIcon(bool big) const {
    const backend::DialogState& state = backend::StateOf(*this);
    return big ? state.bigIcon : state.smallIcon;
}

void DDX_Control(DataExchange& dx, int id, Control& control) {
    // When the window lacks the control, `control` keeps the binding it had, or stays unbound.
    if (backend::HasControl(dx.GetDialog(), id)) BindControl(control, dx.GetDialog(), id);
}

// The default handlers of a dialog, the same on every backend.
bool Dialog::OnInitDialog() {
    // The lists get the template's items, then the program binds its controls.
    for (const ListInitData& init : Template().initData) {
        ComboBox list;
        BindControl(list, *this, init.controlId);
        for (const std::string& item : init.items) list.AddString(item);
    }
    DataExchange dx(*this);
    DoDataExchange(dx);
    return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() { EndDialog(IDOK); }

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

bool Dialog::OnCommand(int id) {
    switch (id) {
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            OnCancel();
            return true;
        case ID_HELP:
            // Help goes on to the application object, whose answer tells whether it was handled;
            // WinApp's default says no.
            if (WinApp* app = WinApp::Current()) return app->OnCommand(ID_HELP);
            return false;
        default:
            return false;
    }
}

Icon Dialog::OnQueryDragIcon() { return Icon(); }

void Dialog::OnDropFiles(const std::vector<std::string>&) {}

// Binding records just the dialog and the id, so the dialog must outlive any use of the control.
// The text functions below treat an unbound control as empty and ignore writes to it.
void BindControl(Control& control, Dialog& dialog, int id) {
    control.dialog_ = &dialog;
    control.id_ = id;
}

std::string Control::GetWindowText() const { return dialog_ ? dialog_->GetDlgItemText(id_) : std::string(); }

void Control::SetWindowText(std::string_view text) {
    if (dialog_) dialog_->SetDlgItemText(id_, text);
}

namespace backend {

Dialog* ModalOwner(const Dialog& dialog) {
    if (Dialog* parent = StateOf(dialog).parent) return parent;
    WinApp* app = WinApp::Current();
    Dialog* main = app ? app->GetMainWnd() : nullptr;
    // The main window may itself be the dialog being run, and it can't be its own owner.
    return main != &dialog ? main : nullptr;
}

std::string WithoutAccessMarks(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the mark and copies the next character unexamined, so "&File" gives "File" and "A
        // && B" gives "A & B". A lone "&" at the very end is kept.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

int ProgressBarPosition(const TaskProgress::Steps& steps) {
    if (steps.total == 0) return -1;
    // 3 of 8 steps gives 3000 / 8 = 375. Capping `done` at the total keeps the bar within its
    // range.
    return static_cast<int>(std::min(steps.done, steps.total) * kProgressBarScale / steps.total);
}

DialogTemplate ProgressWindowTemplate(const Dialog& owner, const ProgressWindowText& text) {
    DialogTemplate t;
    t.caption = text.caption;
    t.cx = 200;
    t.cy = 62;
    // Dialog units depend on the font, so the owner's font gives this window the owner's scale.
    t.fontName = owner.Template().fontName;
    t.fontPoints = owner.Template().fontPoints;
    t.styles = dialog_style::kPopup | dialog_style::kCaption | dialog_style::kSysMenu | dialog_style::kModalFrame;
    // The label ends at 7 + 8 = 15, above the bar's place, which starts at 19; Cancel starts at
    // 41. Its right and bottom edges, 193 and 55, leave a margin of 7 in the 200 by 62 window.
    t.controls = {
        {kProgressLabelId, ControlKind::kStatic, text.label, 0, 7, 7, 186, 8, style::kNoPrefix},
        {IDCANCEL, ControlKind::kPushButton, "Cancel", 0, 143, 41, 50, 14, style::kTabStop | style::kDefaultButton},
    };
    return t;
}

}  // namespace backend

std::string LoadString(const ResourceModule& resources, int id) {
    // A missing string reads as empty, so callers can't tell the two apart.
    return resources.FindString(id).value_or(std::string());
}

Icon LoadIcon(const ResourceModule& resources, int id) { return resources.FindIcon(id); }

WinApp::WinApp(const ResourceModule& resources) : resources_(resources) {
    // The first object made stays current; a later one neither replaces it nor, in the destructor
    // below, clears it.
    if (!g_app) g_app = this;
}

WinApp::~WinApp() {
    if (g_app == this) g_app = nullptr;
}

WinApp* WinApp::Current() { return g_app; }

bool WinApp::OnCommand(int) { return false; }

void WinApp::OnHelp() {}

void WinApp::OnNoDesktop(std::string_view reason) {
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stderr, "Unable to show any window: %.*s\n", static_cast<int>(reason.size()), reason.data());
}

}  // namespace korvane::platform
