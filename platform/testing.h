// Drives the layer's dialogs as a user would, for tests. Each desktop backend implements it on its
// real windows (platform/qt/testing/, platform/win32/testing/), so that a test of a dialog's
// behaviour is written once and runs on every backend. Program code never includes this.
//
// Everything here runs on the user-interface thread. Controls are named by id; a control that
// isn't there reads as empty and takes no input.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dialog.h"

namespace korvane::platform::testing {

// DoModal's result when the script left the dialog open and RunModal ended it.
inline constexpr int kLeftOpen = 99;

// Runs dialog.DoModal(); `script` runs inside the dialog's modal loop once its window is shown.
// Then the events the script left waiting are handled, and a dialog that is still open is ended
// with kLeftOpen. Returns DoModal's result.
int RunModal(Dialog& dialog, const std::function<void()>& script);

// Handles the events that are waiting (posted messages, keys), as the modal loop would.
void ProcessEvents();

// The dialog's window is up and its modal run not ended.
bool IsOpen(const Dialog& dialog);

// Runs `action` on the next dialog of the layer that starts a modal run from now on, once its
// window is shown, inside that run.
void WhenDialogAppears(std::function<void(Dialog&)> action);

// The desktop's own message box, as it stands on the screen.
struct MessageBoxSeen {
    std::string caption;
    std::string text;
    bool errorIcon = false;
    std::vector<std::string> buttons;  // their texts, access-key ampersands removed
    const Dialog* owner = nullptr;     // the layer's dialog whose window owns the box
    bool modal = false;                // the owner takes no input while the box is up
};

// Runs `action` on the next message box the desktop shows, then presses its OK button. Only the
// desktop's own boxes appear: install no MessageBoxHandler around it.
void WhenMessageBoxAppears(std::function<void(const MessageBoxSeen&)> action);

// ---- work in the background (RunInBackground) ----

// Runs `action` from the event loop that is running once `ready` holds (looked at every few
// milliseconds), or after 20 seconds without it, so that a test whose work never gets there fails
// instead of waiting for ever. The wait of a dialog whose work runs is such a loop.
void WhenReady(std::function<bool()> ready, std::function<void()> action);
// Handles events until `ready` holds; false when 10 seconds pass first.
bool WaitUntil(const std::function<bool()>& ready);

// The progress window of a dialog's background work, as it stands on the screen.
struct ProgressWindowSeen {
    std::string caption;
    std::string label;
    std::string cancelText;
    bool cancelEnabled = false;
    int barPermille = -1;            // how far the bar stands, in thousandths; -1 while it shows busy
    const Dialog* owner = nullptr;   // the layer's dialog whose window owns it
    bool active = false;             // the window that takes the keys
};
// Nothing when the dialog's work shows no progress window (yet).
std::optional<ProgressWindowSeen> ProgressWindowOf(const Dialog& owner);

enum class CancelWay { kButton, kEscape, kCloseButton };
// Cancels the work through its progress window as a user does: a click on Cancel, Esc, or the
// caption's close button.
void CancelProgress(const Dialog& owner, CancelWay way);

// ---- input ----

void Click(Dialog& dialog, int id);  // a left click on a push button

enum class Key { kEnter, kEscape, kTab };
// Gives the control the focus, then presses the key there.
void PressKey(Dialog& dialog, int id, Key key);

// Replaces the text of an edit field or of a combo box's edit field, typed key by key.
void TypeText(Dialog& dialog, int id, std::string_view text);
// Sets it at once, as a program does.
void SetText(Dialog& dialog, int id, std::string_view text);
// Chooses the item of a combo box's list that reads `item`.
void ChooseListItem(Dialog& dialog, int id, std::string_view item);

// The close button of the caption.
void PressCloseButton(Dialog& dialog);
// The desktop asks the window to close (the window manager's close, or the system's WM_CLOSE).
void AskToClose(Dialog& dialog);

// The system menu as the user sees it: a separator has id 0 and no text.
struct MenuEntry {
    unsigned id = 0;
    std::string text;
    bool separator = false;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
std::vector<MenuEntry> SystemMenu(const Dialog& dialog);
// Chooses the item with that id from the system menu, as a user does; false when there is none.
bool ChooseSystemMenuItem(Dialog& dialog, unsigned id);

// The keys that open a menu: Alt+Space the system menu, Shift+F10 and the Menu key the focused
// control's menu (the dialog's system menu where the control has none of its own).
enum class MenuKey { kAltSpace, kShiftF10, kMenu };

// A pop-up menu as it stood on the screen.
struct PopupMenuSeen {
    std::vector<MenuEntry> entries;  // a control's own menu gives its items id 0
    int left = 0, top = 0;           // its top-left corner on the screen, in pixels
};

// Gives control `id` the focus and presses `key` there. When a menu opens, reads it, then chooses
// the item with id `choose` from it as a user does, or with 0 closes it with Esc; what the choice
// starts has run when this returns. Nothing when no menu opened.
std::optional<PopupMenuSeen> OpenMenuWithKey(Dialog& dialog, int id, MenuKey key, unsigned choose = 0);

// Where a control stands on the screen, in pixels (a combo box: its closed box).
Rect ScreenRect(const Dialog& dialog, int id);

// ---- drag and drop from other programs ----

// What a drag from another program carries.
struct Dragged {
    std::vector<std::string> files;      // local files or folders by path, as a file manager drags them
    std::vector<std::string> addresses;  // web addresses, as a browser drags them
    std::string text;                    // plain text
    bool addressesAsText = false;        // the files' and addresses' URLs again as plain text, one a
                                         // line, as some file managers add them
};

// How the desktop showed the end of a drag.
enum class DropEffect {
    kRefused,  // the no-entry cursor: nothing reached the dialog
    kCopy,     // taken as a copy
    kOther,    // taken as a move or a link, which the dialog never asks for: a source told "move"
               // may remove the file
};

// Drags `dragged` over the dialog to the middle of control `id` (0: the dialog's background near
// its bottom-left corner) and drops it there, as the desktop delivers a drop to the window under
// that point; the events it leaves waiting are handled.
DropEffect Drop(Dialog& dialog, int id, const Dragged& dragged);

// Whether a drag of files that the dialog will not use (a folder among them) is refused while it
// is dragged over the window. Qt asks the window as the drag moves; the Windows shell takes any
// list of files for a window that takes files, which leaves out what it will not use once they are
// dropped.
bool RefusesUnusableFiles();

// ---- reading ----

std::string Text(const Dialog& dialog, int id);
// Start and end of an edit field's selection in characters; the caret is at the end. Equal when
// nothing is selected.
std::pair<int, int> Selection(const Dialog& dialog, int id);
std::vector<std::string> ListItems(const Dialog& dialog, int id);  // in the order the list shows
int FocusedControl(const Dialog& dialog);                          // its id; 0 when none has focus
bool IsDefaultButton(const Dialog& dialog, int id);
std::string Caption(const Dialog& dialog);
std::vector<std::string> StaticTexts(const Dialog& dialog);  // what the static texts show
bool ShowsIcon(const Dialog& dialog);                        // an icon control with a picture
const Dialog* OwnerOf(const Dialog& dialog);                 // the layer's dialog owning the window
// Whether the mouse over that control (for a combo box: over its text) shows the wait cursor;
// id 0: over the dialog's background.
bool ShowsWaitCursor(const Dialog& dialog, int id);

}  // namespace korvane::platform::testing
