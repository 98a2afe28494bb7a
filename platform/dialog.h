// Modal dialogs built from dialog templates, and the controls on them addressed by id. A program
// derives from Dialog and overrides the handlers it needs; what it doesn't override gets the
// platform's default behaviour:
//   OK button, or Enter while a push button isn't focused          -> OnCommand(IDOK) -> OnOK
//   Cancel button, Esc                                             -> OnCommand(IDCANCEL) -> OnCancel
//   close button, Alt+F4, "Close" of the system menu              -> OnSysCommand(SC_CLOSE)
//                                                                     -> default: OnCommand(IDCANCEL)
//   other push buttons                                             -> OnCommand(id)
//   items of the system menu (Alt+Space; a right click on the
//   dialog's background; Shift+F10 or the Menu key while the focus
//   is not in a text field, which opens it at the focused control) -> OnSysCommand(id, 0)
//   local files dropped anywhere on it, after DragAcceptFiles       -> OnDropFiles(paths)
//   painting                                                       -> OnPaint
// Shift+F10 and the Menu key in a text field open that field's own menu. Text fields never take
// a drop themselves: a drop over one is the dialog's.
// Texts are narrow strings in the system's character set (UTF-8 here) and, as C strings, end at
// their first NUL byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/icon.h"
#include "platform/menu.h"

namespace korvane::platform {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int ID_HELP = 0xE146;  // 57670: the standard Help command

class Dialog;
class ResourceModule;

namespace backend {  // platform/backend.h
struct DialogState;
DialogState& StateOf(const Dialog& dialog);
bool HasControl(const Dialog& dialog, int id);
}  // namespace backend

// A control of a dialog, bound to it by DDX_Control. Using an unbound control does nothing and
// reads empty texts.
class Control {
public:
    int GetDlgCtrlID() const { return id_; }
    std::string GetWindowText() const;
    void SetWindowText(std::string_view text);

protected:
    Dialog* dialog_ = nullptr;
    int id_ = 0;

private:
    friend void BindControl(Control& control, Dialog& dialog, int id);
};

// A single-line edit field: no length limit, scrolls sideways to follow the caret. Setting its
// text puts the caret at the start.
class Edit : public Control {
public:
    // Selects from start to end (the caret goes to end); positions past the end of the text
    // mean the end, -1 as start removes the selection. Then, unless noScroll, scrolls the caret
    // into view.
    void SetSel(int start, int end, bool noScroll = false);
    void ScrollCaret();
};

// A combo box with an editable text and a list. Its window text is the editable text; texts typed
// or set there are never added to the list.
class ComboBox : public Control {
public:
    // Adds an item (at its sorted place when the box sorts its list); returns its index.
    int AddString(std::string_view text);
};

class DataExchange {
public:
    explicit DataExchange(Dialog& dialog) : dialog_(dialog) {}
    Dialog& GetDialog() const { return dialog_; }

private:
    Dialog& dialog_;
};

// Binds a control object to the dialog's control with that id.
void DDX_Control(DataExchange& dx, int id, Control& control);

// Drawing on a dialog while it paints; made inside OnPaint.
class PaintDC {
public:
    explicit PaintDC(Dialog& dialog);
    ~PaintDC();
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;

    // Draws the icon's image of the system's icon size with its top left corner at (x, y).
    void DrawIcon(int x, int y, const Icon& icon);
    void FillSolidRect(const Rect& rect, uint32_t rgb);

private:
    friend class Dialog;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Dialog {
public:
    // From the program's dialog resource with that id; icon controls show the icons of the same
    // resources, which must outlive the dialog.
    Dialog(const ResourceModule& resources, int templateId, Dialog* parent = nullptr);
    // From a template of its own; icon controls stay empty.
    explicit Dialog(DialogTemplate dialogTemplate, Dialog* parent = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window, runs OnInitDialog, shows it and returns once EndDialog has been called,
    // with EndDialog's result. A dialog without a parent is owned by the application's main
    // window when there is one (and it isn't this dialog).
    int DoModal();
    // Ends the modal run with that result once the current handler returns.
    void EndDialog(int result);

    bool IsIconic() const;  // minimised
    Rect GetClientRect() const;
    BaseUnits GetDialogBaseUnits() const;
    const DialogTemplate& Template() const;

    // The dialog's own system menu (nullptr when the template has no system menu). Holds "Close"
    // when the dialog is created; revert restores that state.
    Menu* GetSystemMenu(bool revert);
    // The window's big (32 x 32) or small (16 x 16) icon.
    void SetIcon(const Icon& icon, bool big);
    Icon GetIcon(bool big) const;

    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, std::string_view text);

    // WM_ICONERASEBKGND: paints the background of the minimised window's icon area.
    void EraseIconBackground(PaintDC& dc);

    // Whether the dialog takes files dropped on it. Only local files are taken (no folders, web
    // addresses or text); the desktop shows any other drop as refused.
    void DragAcceptFiles(bool accept = true);

protected:
    // Default: fills the lists from the template's initialisation data, then DoDataExchange.
    // Returning true lets the platform focus the first tab stop.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& dx);
    virtual void OnOK();      // default: EndDialog(IDOK)
    virtual void OnCancel();  // default: EndDialog(IDCANCEL)
    // Push button clicks and commands; default handles IDOK, IDCANCEL and ID_HELP (sent on to the
    // application). Returns whether the command was handled.
    virtual bool OnCommand(int id);
    // Default processing: SC_CLOSE ends the dialog like Cancel, SC_MINIMIZE and SC_RESTORE change
    // the window's state, other ids are ignored.
    virtual void OnSysCommand(unsigned id, intptr_t param);
    // Default: the platform paints the dialog itself.
    virtual void OnPaint();
    // The icon shown while the minimised window is dragged; default none.
    virtual Icon OnQueryDragIcon();
    // Files dropped on the dialog: full paths in the order the desktop gives them, at least one.
    // Default: nothing.
    virtual void OnDropFiles(const std::vector<std::string>& paths);

private:
    friend class DialogHost;
    friend class Control;
    friend class Edit;
    friend class ComboBox;
    friend class PaintDC;
    friend backend::DialogState& backend::StateOf(const Dialog& dialog);
    friend bool backend::HasControl(const Dialog& dialog, int id);
    friend struct DialogAccess;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::platform
