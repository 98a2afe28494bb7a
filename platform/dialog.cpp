// What every backend's dialog shares: the template found by its id, the default handlers, the
// binding of controls, the modal owner; the backends (qt/dialog_qt.cpp, win32/dialog_win32.cpp)
// implement the windows themselves.
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/resources.h"

namespace korvane::platform {

Dialog::Dialog(const ResourceModule& resources, int templateId, Dialog* parent)
    : Dialog([&] {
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
            if (WinApp* app = WinApp::Current()) return app->OnCommand(ID_HELP);
            return false;
        default:
            return false;
    }
}

Icon Dialog::OnQueryDragIcon() { return Icon(); }

void Dialog::OnDropFiles(const std::vector<std::string>&) {}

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
    return main != &dialog ? main : nullptr;
}

std::string WithoutAccessMarks(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace backend

}  // namespace korvane::platform
