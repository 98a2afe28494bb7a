// The test driver (platform/testing.h) on Qt.
// Implements: every operation of the driver on the real widgets, given QTest's mouse and key
//   events and Qt's drag-and-drop events as the window system delivers them.
// Leaves to Qt: the widgets' answers to those events. Leaves to the shared tests (tests/gui/):
//   every check; the driver only acts and reads.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <chrono>
#include <memory>

#include "platform/qt/dialog_host.h"
#include "platform/qt/qt_access.h"
#include "platform/qt/qt_text.h"
#include "platform/testing.h"

namespace korvane::platform::testing {

using qt::FromQt;
using qt::ToQt;

namespace {

QWidget* ControlWidget(const Dialog& dialog, int id) { return qt::ControlOf(dialog, id); }

// Null travels through: no control, a combo box without an edit field and a control of another
// kind all give nullptr, so callers can pass ControlWidget's result straight in and test only the
// result here.
QLineEdit* EditOf(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(control);
}

std::string WithoutAccessKeys(const QString& text) { return backend::WithoutAccessMarks(FromQt(text)); }

// Null while the dialog isn't running, since WindowOf then has no window to cast.
DialogHost* HostOf(const Dialog& dialog) { return dynamic_cast<DialogHost*>(qt::WindowOf(dialog)); }

// Runs `step` every few milliseconds until it returns true; the timer fires from whichever event
// loop is running, a nested modal one included.
void Poll(std::function<bool()> step) {
    // The timer has no parent and lives until `step` returns true; a step that never does is
    // polled for as long as event loops run.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step = std::move(step)] {
        if (!timer->isActive()) return;
        // Stopped while the step runs, because a step may click or run a script that enters a
        // nested event loop; a live timer would fire there and start the same step a second time.
        timer->stop();
        if (step()) {
            // Deleted later, not at once: this code runs inside the timer's own signal, and the
            // lambda with its captured step belongs to that connection.
            timer->deleteLater();
        } else {
            timer->start();
        }
    });
    timer->start();
}

// Opens the dialog's system menu as the user would and hands its pop-up over.
QMenu* OpenSystemMenu(const Dialog& dialog) {
    DialogHost* host = HostOf(dialog);
    if (!host) return nullptr;
    host->ShowSystemMenu(host->mapToGlobal(QPoint(0, 0)));
    // Read right after the request, so it is null when no pop-up came up.
    return host->Owner().menuPopup;
}

// A pop-up's entries with the ids of the system menu's items when it is the dialog's system menu.
std::vector<MenuEntry> EntriesOf(const Dialog& dialog, const QMenu& menu) {
    DialogHost* host = HostOf(dialog);
    const bool system = host && host->Owner().menuPopup == &menu;
    // Ids are matched by position: action 2 of the pop-up takes the id of item 2. This holds as
    // long as the pop-up has one action per item, separators included. For a pop-up that isn't the
    // system menu the list stays empty and each entry gets id 0.
    const std::vector<Menu::Item> items = system ? host->Owner().systemMenu.Items() : std::vector<Menu::Item>();
    std::vector<MenuEntry> entries;
    const QList<QAction*> actions = menu.actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const bool separator = actions[i]->isSeparator();
        const unsigned id = i < static_cast<qsizetype>(items.size()) ? items[static_cast<size_t>(i)].id : 0;
        entries.push_back({separator ? 0u : id, separator ? std::string() : FromQt(actions[i]->text()), separator});
    }
    return entries;
}

// Chooses the entry with that id (never a separator) and closes the menu; false when there is none.
bool ChooseEntry(const Dialog& dialog, QMenu* menu, unsigned id) {
    const std::vector<MenuEntry> entries = EntriesOf(dialog, *menu);
    const QList<QAction*> actions = menu->actions();
    QAction* chosen = nullptr;
    // Id 0 stands for separators and entries without a known id, so asking for 0 chooses nothing
    // and only closes the menu. If several entries share an id, the last one is taken.
    for (size_t i = 0; i < entries.size() && id != 0; ++i) {
        if (!entries[i].separator && entries[i].id == id) chosen = actions[static_cast<qsizetype>(i)];
    }
    if (chosen) chosen->trigger();
    menu->close();
    ProcessEvents();
    return chosen != nullptr;
}

// The point of a drop onto control `id` (0: the background near the bottom-left corner), in the
// window's coordinates.
QPoint DropPoint(const Dialog& dialog, int id) {
    // The dialog must be running, since the window is used without a check; Drop makes sure of
    // that first. In a window 200 pixels high the background point is (3, 197), and an id without
    // a control falls back to the same point.
    QDialog* window = qt::WindowOf(dialog);
    if (id == 0) return QPoint(3, window->height() - 3);
    QWidget* control = ControlWidget(dialog, id);
    return control ? control->mapTo(window, control->rect().center()) : QPoint(3, window->height() - 3);
}

}  // namespace

void ProcessEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

int RunModal(Dialog& dialog, const std::function<void()>& script) {
    // The zero timer needs a running event loop to fire, so it is set before DoModal blocks, and
    // the script then works on the open dialog.
    QTimer::singleShot(0, [&] {
        QDialog* window = qt::WindowOf(dialog);
        if (!window || !QTest::qWaitForWindowExposed(window)) return;
        script();
        // Lets a close that the script has queued take effect before the check below.
        ProcessEvents();
        // A script that leaves the dialog open would keep DoModal from returning; ending it with
        // kLeftOpen lets the caller tell this from a result the dialog gave itself.
        if (IsOpen(dialog)) dialog.EndDialog(kLeftOpen);
    });
    return dialog.DoModal();
}

bool IsOpen(const Dialog& dialog) {
    QDialog* window = qt::WindowOf(dialog);
    return window && window->isVisible();
}

void WhenDialogAppears(std::function<void(Dialog&)> action) {
    // The modal window already open at the time of the call is remembered, so that only one opened
    // later counts. The pointer is only compared, so it does no harm if that window has gone by
    // then.
    QWidget* below = QApplication::activeModalWidget();
    Poll([below, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == below || !modal->isVisible()) return false;
        Dialog* dialog = qt::DialogOf(modal);
        if (!dialog) return false;
        action(*dialog);
        return true;
    });
}

void WhenMessageBoxAppears(std::function<void(const MessageBoxSeen&)> action) {
    // Unlike WhenDialogAppears, this also takes a box that is already open at the time of the
    // call.
    Poll([action = std::move(action)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return false;
        MessageBoxSeen seen;
        seen.caption = FromQt(box->windowTitle());
        seen.text = FromQt(box->text());
        seen.errorIcon = box->icon() == QMessageBox::Critical;
        for (QAbstractButton* button : box->buttons()) seen.buttons.push_back(WithoutAccessKeys(button->text()));
        seen.owner = qt::DialogOf(box->parentWidget());
        seen.modal = box->isModal();
        action(seen);
        // Clicked after the action, because the click ends the box. The action gets only copied
        // values and so needs nothing from the box. A box without an OK button is left open, and
        // the polling ends all the same.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) QTest::mouseClick(ok, Qt::LeftButton);
        return true;
    });
}

void WhenReady(std::function<bool()> ready, std::function<void()> action) {
    // After 20 seconds the action runs even though `ready` is still false, so a script goes on
    // instead of waiting forever; the action can't take the condition as met.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Poll([until, ready = std::move(ready), action = std::move(action)] {
        if (!ready() && std::chrono::steady_clock::now() < until) return false;
        action();
        return true;
    });
}

// Events are handled during the wait, for at most 10 seconds; false means the condition was still
// unmet then.
bool WaitUntil(const std::function<bool()>& ready) { return QTest::qWaitFor(ready, 10000); }

std::optional<ProgressWindowSeen> ProgressWindowOf(const Dialog& owner) {
    QDialog* window = qt::ProgressWindowOf(owner);
    if (!window || !window->isVisible()) return std::nullopt;
    ProgressWindowSeen seen;
    seen.caption = FromQt(window->windowTitle());
    // ProgressWindow shortens the label's visible text to fit its width and keeps the full text in
    // the tool tip, so the tool tip is what gets compared.
    if (auto* label = window->findChild<QLabel*>()) seen.label = FromQt(label->toolTip());
    if (auto* cancel = window->findChild<QPushButton*>()) {
        seen.cancelText = WithoutAccessKeys(cancel->text());
        seen.cancelEnabled = cancel->isEnabled();
    }
    // The busy bar has the range 0 to 0; it leaves barPermille at its initial value, and the check
    // also keeps the division below from dividing by zero.
    if (auto* bar = window->findChild<QProgressBar*>(); bar && bar->maximum() > bar->minimum()) {
        // Thousandths of the range, rounded down: value 100 in a range of 0 to 300 gives 333. The
        // product is taken in 64 bits so that a large range can't overflow.
        seen.barPermille = static_cast<int>(int64_t{bar->value() - bar->minimum()} * 1000 / (bar->maximum() - bar->minimum()));
    }
    seen.owner = qt::DialogOf(window->parentWidget());
    seen.active = QApplication::activeModalWidget() == window;
    return seen;
}

void CancelProgress(const Dialog& owner, CancelWay way) {
    QDialog* window = qt::ProgressWindowOf(owner);
    if (!window) return;
    // All three ways end in ProgressWindow's Cancel: the button through its clicked signal, Esc
    // through reject, and close through closeEvent, which ignores the event. The window therefore
    // stays open until the task has stopped.
    switch (way) {
        case CancelWay::kButton:
            if (auto* cancel = window->findChild<QPushButton*>()) QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        case CancelWay::kEscape:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case CancelWay::kCloseButton:
            window->close();
            break;
    }
    ProcessEvents();
}

void Click(Dialog& dialog, int id) {
    if (auto* button = qobject_cast<QPushButton*>(ControlWidget(dialog, id))) QTest::mouseClick(button, Qt::LeftButton);
}

void PressKey(Dialog& dialog, int id, Key key) {
    QWidget* control = ControlWidget(dialog, id);
    if (!control) return;
    control->setFocus();
    // Any key other than kEnter and kEscape is sent as Tab.
    const Qt::Key qtKey = key == Key::kEnter ? Qt::Key_Return : key == Key::kEscape ? Qt::Key_Escape : Qt::Key_Tab;
    QWidget* focus = QApplication::focusWidget();
    // The key goes to whatever holds the focus after the request above, as a real key would; the
    // control itself is used only when no widget of the application has the focus.
    QTest::keyClick(focus ? focus : control, qtKey);
    ProcessEvents();
}

void TypeText(Dialog& dialog, int id, std::string_view text) {
    QLineEdit* edit = EditOf(ControlWidget(dialog, id));
    if (!edit) return;
    // The old content is removed by editing, so the typed text replaces it; an empty text just
    // clears the field.
    edit->setFocus();
    edit->selectAll();
    edit->del();
    // Key by key; a character beyond ASCII comes as the text of a key, as an input method gives it.
    const QString typed = ToQt(text);
    for (qsizetype i = 0; i < typed.size(); ++i) {
        // QString holds UTF-16, where a character above U+FFFF takes two units. U+1F600 is D83D
        // DE00: length is 2, both units go out as one key, and the step at the end of the loop
        // skips the second.
        const qsizetype length = typed[i].isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
        const QString one = typed.mid(i, length);
        if (one[0].unicode() < 0x80) {
            QTest::keyClick(edit, one[0].toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, one, Qt::NoModifier);
        }
        i += length - 1;
    }
}

// Sets the whole text at once without keys. A QLineEdit then reports textChanged but not
// textEdited, so use TypeText where the reaction to a user's typing matters.
void SetText(Dialog& dialog, int id, std::string_view text) {
    QWidget* control = ControlWidget(dialog, id);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->setEditText(ToQt(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(ToQt(text));
    }
}

void ChooseListItem(Dialog& dialog, int id, std::string_view item) {
    if (auto* combo = qobject_cast<QComboBox*>(ControlWidget(dialog, id))) {
        // The match is exact and respects case; an item that isn't in the list leaves the choice
        // as it was. setCurrentIndex emits currentIndexChanged but not activated, which Qt keeps
        // for the user's own choice.
        const int index = combo->findText(ToQt(item));
        if (index >= 0) combo->setCurrentIndex(index);
    }
}

void PressCloseButton(Dialog& dialog) {
    if (QDialog* window = qt::WindowOf(dialog)) window->close();
    ProcessEvents();
}

void AskToClose(Dialog& dialog) {
    // Only the event is delivered, through the queue. The hiding that QWidget::close does after an
    // accepted event, as in PressCloseButton, doesn't happen here, so whether the dialog goes is
    // up to its handler. The queue takes ownership of the event, which is why it is allocated with
    // new.
    if (QDialog* window = qt::WindowOf(dialog)) QApplication::postEvent(window, new QCloseEvent);
    ProcessEvents();
}

std::vector<MenuEntry> SystemMenu(const Dialog& dialog) {
    QMenu* menu = OpenSystemMenu(dialog);
    if (!menu) return {};
    std::vector<MenuEntry> entries = EntriesOf(dialog, *menu);
    menu->close();
    return entries;
}

bool ChooseSystemMenuItem(Dialog& dialog, unsigned id) {
    QMenu* menu = OpenSystemMenu(dialog);
    // False both when no menu opened and when it has no entry with that id.
    return menu && ChooseEntry(dialog, menu, id);
}

std::optional<PopupMenuSeen> OpenMenuWithKey(Dialog& dialog, int id, MenuKey key, unsigned choose) {
    QWidget* control = ControlWidget(dialog, id);
    if (!control) return std::nullopt;
    control->setFocus();
    QWidget* focus = QApplication::focusWidget();
    switch (key) {
        case MenuKey::kAltSpace:
            QTest::keyClick(focus ? focus : control, Qt::Key_Space, Qt::AltModifier);
            break;
        case MenuKey::kShiftF10:
            QTest::keyClick(focus ? focus : control, Qt::Key_F10, Qt::ShiftModifier);
            break;
        case MenuKey::kMenu:
            QTest::keyClick(focus ? focus : control, Qt::Key_Menu);
            break;
    }
    // keyClick returns once the key has been handled, so a menu it opened is already the active
    // pop-up.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return std::nullopt;
    // Entries and position are copied before ChooseEntry closes the menu. Only the system menu's
    // entries have ids, so for other pop-ups, and for `choose` 0, the menu is just closed.
    PopupMenuSeen seen{EntriesOf(dialog, *menu), menu->pos().x(), menu->pos().y()};
    ChooseEntry(dialog, menu, choose);
    return seen;
}

Rect ScreenRect(const Dialog& dialog, int id) {
    QWidget* control = ControlWidget(dialog, id);
    if (!control) return {};
    const QPoint corner = control->mapToGlobal(QPoint(0, 0));
    // Right and bottom lie just outside the control: one at (100, 50), 80 wide and 20 high, gives
    // 100, 50, 180, 70.
    return {corner.x(), corner.y(), corner.x() + control->width(), corner.y() + control->height()};
}

DropEffect Drop(Dialog& dialog, int id, const Dragged& dragged) {
    QDialog* window = qt::WindowOf(dialog);
    if (!window || !window->windowHandle()) return DropEffect::kRefused;
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : dragged.files) urls << QUrl::fromLocalFile(ToQt(file));
    for (const std::string& address : dragged.addresses) urls << QUrl(ToQt(address));
    if (!urls.isEmpty()) data.setUrls(urls);
    // The text holds the files' URLs as well as the addresses, one per line, and takes the place
    // of `dragged.text`.
    if (dragged.addressesAsText) {
        QStringList lines;
        for (const QUrl& url : urls) lines << url.toString();
        data.setText(lines.join(u'\n'));
    } else if (!dragged.text.empty()) {
        data.setText(ToQt(dragged.text));
    }
    // The drag enters the window at the point, and ends there: the window answers both.
    QWindow* handle = window->windowHandle();
    const QPoint pos = DropPoint(dialog, id);
    // All three actions are offered, so a copy in the result is not merely the only choice the
    // window had.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent to the native window's QWindow, so that Qt itself finds the widget under the point.
    // While a background task runs, InputBlocker ignores the event there and the drop comes back
    // as refused.
    QApplication::sendEvent(handle, &enter);
    if (!enter.isAccepted()) {
        // A refused drag gets no drop event; it leaves the window instead, so that no drag is left
        // pending in it.
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
        ProcessEvents();
        return DropEffect::kRefused;
    }
    QDropEvent drop(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    ProcessEvents();
    if (!drop.isAccepted()) return DropEffect::kRefused;
    // Counts as a copy only when the window settled on copying both on entering and on dropping;
    // any other accepted drop is kOther.
    const bool copy = enter.dropAction() == Qt::CopyAction && drop.dropAction() == Qt::CopyAction;
    return copy ? DropEffect::kCopy : DropEffect::kOther;
}

bool RefusesUnusableFiles() { return true; }

std::string Text(const Dialog& dialog, int id) {
    QWidget* control = ControlWidget(dialog, id);
    if (auto* combo = qobject_cast<QComboBox*>(control)) return FromQt(combo->currentText());
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return FromQt(edit->text());
    // Access key marks stay in the text here, unlike in the button texts that
    // WhenMessageBoxAppears reports.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return FromQt(button->text());
    if (auto* label = qobject_cast<QLabel*>(control)) return FromQt(label->text());
    return {};
}

std::pair<int, int> Selection(const Dialog& dialog, int id) {
    QLineEdit* edit = EditOf(ControlWidget(dialog, id));
    if (!edit) return {0, 0};
    // Without a selection both ends are the cursor position, since selectionStart would give -1.
    if (!edit->hasSelectedText()) return {edit->cursorPosition(), edit->cursorPosition()};
    const int start = edit->selectionStart();
    // The end is exclusive and counted in UTF-16 units: "bc" selected in "abcd" gives 1 and 3.
    return {start, start + static_cast<int>(edit->selectedText().size())};
}

std::vector<std::string> ListItems(const Dialog& dialog, int id) {
    std::vector<std::string> items;
    if (auto* combo = qobject_cast<QComboBox*>(ControlWidget(dialog, id))) {
        for (int i = 0; i < combo->count(); ++i) items.push_back(FromQt(combo->itemText(i)));
    }
    return items;
}

int FocusedControl(const Dialog& dialog) {
    QDialog* window = qt::WindowOf(dialog);
    // The focus may sit in an inner widget that carries no id, so the search climbs to the nearest
    // parent that has one. It gives 0 when it reaches the dialog's window or runs out of parents.
    for (QWidget* w = QApplication::focusWidget(); w && w != window; w = w->parentWidget()) {
        const QVariant id = w->property("korvaneId");
        if (id.isValid()) return id.toInt();
    }
    return 0;
}

bool IsDefaultButton(const Dialog& dialog, int id) {
    auto* button = qobject_cast<QPushButton*>(ControlWidget(dialog, id));
    // Qt moves the default mark to an auto-default button that gets the focus, so the answer can
    // change with the focus.
    return button && button->isDefault();
}

std::string Caption(const Dialog& dialog) {
    QDialog* window = qt::WindowOf(dialog);
    return window ? FromQt(window->windowTitle()) : std::string();
}

std::vector<std::string> StaticTexts(const Dialog& dialog) {
    std::vector<std::string> texts;
    if (QDialog* window = qt::WindowOf(dialog)) {
        // The search goes through all descendants, so the label of an open progress window, which
        // is a child of the dialog's window, is included with its shortened text.
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) texts.push_back(FromQt(label->text()));
        }
    }
    return texts;
}

bool ShowsIcon(const Dialog& dialog) {
    if (QDialog* window = qt::WindowOf(dialog)) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) return true;
        }
    }
    return false;
}

const Dialog* OwnerOf(const Dialog& dialog) {
    QDialog* window = qt::WindowOf(dialog);
    return window ? qt::DialogOf(window->parentWidget()) : nullptr;
}

bool ShowsWaitCursor(const Dialog& dialog, int id) {
    QWidget* widget = id == 0 ? qt::WindowOf(dialog) : ControlWidget(dialog, id);
    // The edit field inside a combo box can have a text cursor of its own, which is what the user
    // sees over it, so it is looked at in place of the box.
    if (QLineEdit* edit = EditOf(widget)) widget = edit;
    // A widget shows its own cursor when it has one, else its parent's.
    while (widget && !widget->testAttribute(Qt::WA_SetCursor) && !widget->isWindow()) widget = widget->parentWidget();
    // The climb has stopped at a widget with its own cursor or at a window. Controls that
    // QtTaskWatch skipped because they have no cursor of their own are thus judged by their
    // parent's.
    return widget && widget->cursor().shape() == Qt::WaitCursor;
}

}  // namespace korvane::platform::testing
