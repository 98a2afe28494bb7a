// Dialogs and controls on Qt Widgets.
// Implements: a dialog window built from our template (controls placed in dialog units of the
//   template's font), its modal run, the system menu as a pop-up (Alt+Space, a right click on the
//   background, Shift+F10 or the Menu key outside text fields), dropped local files, painting while
//   minimised, the edit and combo-box operations the program uses.
// Leaves to Qt: drawing the controls, focus and tab order, text editing, the window frame and its
//   buttons (the window manager's), the default button's Enter.
// Leaves to the shared layer (platform/dialog.cpp): finding the template by its id, the default
//   handlers (OK, Cancel, Help, the lists' items), binding controls, the modal owner.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <optional>

#include "base/text.h"
#include "platform/app.h"
#include "platform/dialog.h"
#include "platform/qt/dialog_host.h"
#include "platform/qt/qt_access.h"
#include "platform/qt/qt_text.h"
#include "platform/resources.h"
#include "platform/system.h"

namespace korvane::platform {

using qt::FromQt;
using qt::ToQt;

namespace {

// The closed box of a drop-down combo is as tall as a one-line edit field of these templates;
// the rest of the template's height is room for the open list.
constexpr int kClosedComboHeightDu = 14;

// Static texts show "&x" as x and "&&" as "&" unless they ask for ampersands as they are.
QString StaticText(const std::string& text, bool noPrefix) {
    return ToQt(noPrefix ? text : backend::WithoutAccessMarks(text));
}

// The template's font when the desktop has it, else the desktop's general font at the
// template's size.
QFont DialogFont(const DialogTemplate& tmpl) {
    QFont wanted(ToQt(tmpl.fontName), tmpl.fontPoints);
    if (!tmpl.fontName.empty() && QFontInfo(wanted).family() == wanted.family()) return wanted;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(tmpl.fontPoints > 0 ? tmpl.fontPoints : 8);
    return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnitsFromFont(alphabet, metrics.height());
}

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The local files a drag carries, or nothing when it carries anything else: a web address, a
// folder, or text alone.
std::optional<std::vector<std::string>> DraggedFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return std::nullopt;
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return std::nullopt;
        const QString path = url.toLocalFile();
        if (path.isEmpty() || QFileInfo(path).isDir()) return std::nullopt;
        paths.push_back(FromQt(QDir::toNativeSeparators(path)));
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

// Takes a drag of local files as a copy (the dialog only reads the path; a source that was told
// "move" might remove the file); refuses everything else.
std::optional<std::vector<std::string>> TakeDrag(QDropEvent* event, bool acceptFiles) {
    std::optional<std::vector<std::string>> files = acceptFiles ? DraggedFiles(event->mimeData()) : std::nullopt;
    const Qt::DropActions possible = event->possibleActions();
    if (files && (possible & (Qt::CopyAction | Qt::LinkAction))) {
        event->setDropAction((possible & Qt::CopyAction) ? Qt::CopyAction : Qt::LinkAction);
        event->accept();
        return files;
    }
    event->ignore();
    return std::nullopt;
}

}  // namespace

// ---- the window ----

DialogHost::DialogHost(Dialog::Impl& impl, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), impl_(impl) {}

void DialogHost::reject() { impl_.self.OnCommand(IDCANCEL); }

void DialogHost::accept() { impl_.self.OnCommand(IDOK); }

void DialogHost::closeEvent(QCloseEvent* event) {
    // The close button and the window manager's close: the system command, whose default
    // processing ends the dialog as Cancel does.
    if (!impl_.ended) impl_.self.OnSysCommand(SC_CLOSE, 0);
    event->setAccepted(impl_.ended);
}

void DialogHost::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on the background (or on a static text or picture, which take no clicks)
    // opens the system menu; controls keep their own menus. A menu asked for from the keyboard
    // reaches the dialog only when the focused control has no menu of its own (text fields have
    // one), and opens at that control.
    QWidget* child = childAt(event->pos());
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    if (impl_.hasSystemMenu && (fromKeyboard || child == nullptr || qobject_cast<QLabel*>(child) != nullptr)) {
        ShowSystemMenu(event->globalPos());
        event->accept();
        return;
    }
    event->ignore();
}

void DialogHost::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 and the Menu key ask the focused control for its menu, at the control. (On X11
    // Qt asks for the Menu key by itself, before the key arrives; then the menu is open and has
    // the key, which never gets here.)
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
    if (!menuKey && !shiftF10) {
        QDialog::keyPressEvent(event);
        return;
    }
    QWidget* target = focusWidget() ? focusWidget() : this;
    const QPoint pos = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos), event->modifiers());
    QApplication::sendEvent(target, &menuEvent);
    event->accept();
}

void DialogHost::dragEnterEvent(QDragEnterEvent* event) { TakeDrag(event, impl_.acceptFiles); }

void DialogHost::dragMoveEvent(QDragMoveEvent* event) { TakeDrag(event, impl_.acceptFiles); }

void DialogHost::dropEvent(QDropEvent* event) {
    if (std::optional<std::vector<std::string>> files = TakeDrag(event, impl_.acceptFiles)) impl_.self.OnDropFiles(*files);
}

void DialogHost::paintEvent(QPaintEvent* event) {
    impl_.paintEvent = event;
    impl_.self.OnPaint();
    impl_.paintEvent = nullptr;
}

void DialogHost::ShowSystemMenu(const QPoint& globalPos) {
    if (!impl_.hasSystemMenu) return;
    if (impl_.menuPopup) impl_.menuPopup->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const Menu::Item& item : impl_.systemMenu.Items()) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(ToQt(item.text));
        const unsigned id = item.id;
        // Like the system's own menu, the command arrives after the menu has closed.
        connect(action, &QAction::triggered, this, [this, id] {
            QTimer::singleShot(0, this, [this, id] { impl_.self.OnSysCommand(id, 0); });
        });
    }
    impl_.menuPopup = menu;
    menu->popup(globalPos);
}

// ---- creation ----

QWidget* Dialog::Impl::Control(int id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

void Dialog::Impl::ResetSystemMenu() {
    systemMenu = Menu();
    systemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
}

void Dialog::Impl::ApplyIcons() {
    if (!host) return;
    QIcon icon;
    if (const IconImage* big = bigIcon.ImageForSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)))
        icon.addPixmap(QPixmap::fromImage(qt::ToQImage(*big)));
    if (const IconImage* small = smallIcon.ImageForSize(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)))
        icon.addPixmap(QPixmap::fromImage(qt::ToQImage(*small)));
    host->setWindowIcon(icon);
}

void Dialog::Impl::Create(QWidget* owner) {
    const uint32_t ds = tmpl.styles;
    Qt::WindowFlags flags = (ds & dialog_style::kAppWindow) && owner == nullptr ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (ds & dialog_style::kCaption) flags |= Qt::WindowTitleHint;
    if (ds & dialog_style::kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (ds & dialog_style::kModalFrame) flags |= Qt::MSWindowsFixedSizeDialogHint;

    host = new DialogHost(*this, owner, flags);
    host->setWindowTitle(ToQt(tmpl.caption));
    font = DialogFont(tmpl);
    host->setFont(font);
    base = BaseUnitsOf(font);
    const Rect client = MapDialogRect({0, 0, tmpl.cx, tmpl.cy}, base);
    host->setFixedSize(client.Width(), client.Height());
    host->setSizeGripEnabled(false);
    host->setAcceptDrops(acceptFiles);

    hasSystemMenu = (ds & dialog_style::kSysMenu) != 0;
    ResetSystemMenu();
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), host);
    QObject::connect(menuKey, &QShortcut::activated, host,
                     [h = host] { h->ShowSystemMenu(h->mapToGlobal(QPoint(0, 0))); });
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), host);
    QObject::connect(helpKey, &QShortcut::activated, host, [this] { self.OnCommand(ID_HELP); });

    const int lineHeight = QFontMetrics(font).height();
    // Template order is creation order, which is Qt's focus chain: the tab order.
    for (const ControlTemplate& c : tmpl.controls) {
        const Rect px = MapDialogRect({c.x, c.y, c.x + c.cx, c.y + c.cy}, base);
        const Qt::FocusPolicy focus = (c.styles & style::kTabStop) ? Qt::StrongFocus : Qt::ClickFocus;
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::kPushButton: {
                auto* button = new QPushButton(ToQt(c.text), host);
                button->setAutoDefault(true);
                if (c.styles & style::kDefaultButton) button->setDefault(true);
                const int id = c.id;
                QObject::connect(button, &QPushButton::clicked, host, [this, id] { self.OnCommand(id); });
                button->setGeometry(ToQRect(px));
                button->setFocusPolicy(focus);
                widget = button;
                break;
            }
            case ControlKind::kEdit: {
                auto* edit = new QLineEdit(host);
                edit->setMaxLength(INT_MAX);  // no limit: paths are taken whole
                edit->setAcceptDrops(false);  // a drop over the field is the dialog's
                edit->setFrame((c.styles & style::kBorder) != 0);
                edit->setGeometry(ToQRect(px));
                edit->setFocusPolicy(focus);
                widget = edit;
                break;
            }
            case ControlKind::kStatic: {
                auto* label = new QLabel(StaticText(c.text, (c.styles & style::kNoPrefix) != 0), host);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(((c.styles & style::kRightAlign) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
                label->setGeometry(ToQRect(px));
                label->setFocusPolicy(Qt::NoFocus);
                widget = label;
                break;
            }
            case ControlKind::kIcon: {
                // An icon control takes the size of the icon it shows.
                auto* label = new QLabel(host);
                const Icon icon = resources ? LoadIcon(*resources, c.imageId) : Icon();
                const int size = GetSystemMetrics(SM_CXICON);
                if (const IconImage* image = icon.ImageForSize(size, size))
                    label->setPixmap(QPixmap::fromImage(qt::ToQImage(*image)));
                label->setGeometry(px.left, px.top, size, GetSystemMetrics(SM_CYICON));
                label->setFocusPolicy(Qt::NoFocus);
                widget = label;
                break;
            }
            case ControlKind::kComboBox: {
                auto* combo = new QComboBox(host);
                combo->setEditable((c.styles & style::kDropDown) != 0);
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setAcceptDrops(false);
                if (QLineEdit* edit = combo->lineEdit()) {
                    edit->setMaxLength(INT_MAX);
                    edit->setAcceptDrops(false);
                    // The text is the user's as typed: no completion, and leaving the field or
                    // pressing Enter never swaps it for a list item that differs in case.
                    combo->setCompleter(nullptr);
                    QObject::disconnect(edit, &QLineEdit::editingFinished, combo, nullptr);
                    QObject::disconnect(edit, &QLineEdit::returnPressed, combo, nullptr);
                }
                const int closed = MulDiv(kClosedComboHeightDu, base.y, 8);
                combo->setGeometry(px.left, px.top, px.Width(), std::min(closed, px.Height()));
                const int itemHeight = std::max(1, lineHeight + 2);
                combo->setMaxVisibleItems(std::max(1, (px.Height() - closed) / itemHeight));
                combo->setFocusPolicy(focus);
                combo->setProperty("korvaneSorted", (c.styles & style::kSort) != 0);
                widget = combo;
                break;
            }
        }
        widget->setProperty("korvaneId", c.id);
        widget->setFont(font);
        if (c.id != kStaticId) controls.emplace(c.id, widget);
    }
    ApplyIcons();
}

void Dialog::Impl::Destroy() {
    controls.clear();
    if (menuPopup) delete menuPopup;
    delete host;
    host = nullptr;
}

// ---- Dialog ----

backend::DialogState& backend::StateOf(const Dialog& dialog) { return *dialog.impl_; }

bool backend::HasControl(const Dialog& dialog, int id) { return dialog.impl_->Control(id) != nullptr; }

Dialog::Dialog(DialogTemplate dialogTemplate, Dialog* parent)
    : impl_(std::make_unique<Impl>(*this, std::move(dialogTemplate), parent)) {
    impl_->ResetSystemMenu();
}

Dialog::~Dialog() {
    if (impl_->host) impl_->Destroy();
}

int Dialog::DoModal() {
    if (impl_->host) return -1;
    Dialog* ownerDialog = backend::ModalOwner(*this);
    QWidget* owner = ownerDialog ? ownerDialog->impl_->host : nullptr;
    impl_->ended = false;
    impl_->result = IDCANCEL;
    impl_->Create(owner);
    if (OnInitDialog()) {
        for (const ControlTemplate& c : impl_->tmpl.controls) {
            QWidget* w = impl_->Control(c.id);
            if (w && (c.styles & style::kTabStop) && w->isEnabled()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    if (!impl_->ended) impl_->host->exec();
    const int result = impl_->result;
    impl_->Destroy();
    qt::ReactivateOwner(owner);
    return result;
}

void Dialog::EndDialog(int result) {
    impl_->ended = true;
    impl_->result = result;
    if (impl_->host && impl_->host->isVisible()) impl_->host->done(result);
}

bool Dialog::IsIconic() const { return impl_->host && impl_->host->isMinimized(); }

Rect Dialog::GetClientRect() const {
    if (impl_->host) return {0, 0, impl_->host->width(), impl_->host->height()};
    return {};
}

BaseUnits Dialog::GetDialogBaseUnits() const { return impl_->base; }

Menu* Dialog::GetSystemMenu(bool revert) {
    if (!(impl_->tmpl.styles & dialog_style::kSysMenu)) return nullptr;
    if (revert) impl_->ResetSystemMenu();
    return &impl_->systemMenu;
}

void Dialog::SetIcon(const Icon& icon, bool big) {
    (big ? impl_->bigIcon : impl_->smallIcon) = icon;
    impl_->ApplyIcons();
}

std::string Dialog::GetDlgItemText(int id) const {
    QWidget* w = impl_->Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return FromQt(edit->text());
    if (auto* combo = qobject_cast<QComboBox*>(w)) return FromQt(combo->currentText());
    if (auto* button = qobject_cast<QPushButton*>(w)) return FromQt(button->text());
    if (auto* label = qobject_cast<QLabel*>(w)) return FromQt(label->text());
    return {};
}

void Dialog::SetDlgItemText(int id, std::string_view text) {
    QWidget* w = impl_->Control(id);
    const QString value = ToQt(text);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(value);
        edit->setCursorPosition(0);  // a new text shows from its start
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->setEditText(value);
        if (QLineEdit* line = combo->lineEdit()) line->setCursorPosition(0);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(value);
    }
}

void Dialog::EraseIconBackground(PaintDC& dc) {
    const QColor background = impl_->host ? impl_->host->palette().color(QPalette::Window) : QColor(Qt::lightGray);
    dc.FillSolidRect(GetClientRect(), background.rgb() & 0xFFFFFFu);
}

void Dialog::OnSysCommand(unsigned id, intptr_t) {
    switch (id & 0xFFF0u) {
        case SC_CLOSE:
            OnCommand(IDCANCEL);
            break;
        case SC_MINIMIZE:
            if (impl_->host) impl_->host->showMinimized();
            break;
        case SC_RESTORE:
            if (impl_->host) impl_->host->showNormal();
            break;
        default:
            break;
    }
}

void Dialog::OnPaint() {
    if (impl_->host && impl_->paintEvent) impl_->host->DefaultPaint(impl_->paintEvent);
}

void Dialog::DragAcceptFiles(bool accept) {
    impl_->acceptFiles = accept;
    if (impl_->host) impl_->host->setAcceptDrops(accept);
}

// ---- controls ----


namespace {
QLineEdit* EditOf(Dialog* dialog, int id) {
    if (!dialog) return nullptr;
    QWidget* w = qt::ControlOf(*dialog, id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(w);
}
}  // namespace

void Edit::SetSel(int start, int end, bool noScroll) {
    QLineEdit* edit = EditOf(dialog_, id_);
    if (!edit) return;
    const int length = static_cast<int>(edit->text().size());
    if (start < 0) {
        edit->deselect();
    } else {
        const int from = std::min(start, length);
        const int to = (end < 0 || end > length) ? length : end;
        if (from == to) {
            edit->setCursorPosition(to);
        } else {
            edit->setSelection(from, to - from);  // the caret ends at `to`
        }
    }
    if (!noScroll) ScrollCaret();
}

void Edit::ScrollCaret() {
    // A line edit scrolls its text so that the caret is visible whenever it lays the text out;
    // asking for a repaint is all that is needed.
    if (QLineEdit* edit = EditOf(dialog_, id_)) edit->update();
}

namespace {
QComboBox* ComboOf(Dialog* dialog, int id) { return dialog ? qobject_cast<QComboBox*>(qt::ControlOf(*dialog, id)) : nullptr; }
}  // namespace

int ComboBox::AddString(std::string_view text) {
    QComboBox* combo = ComboOf(dialog_, id_);
    if (!combo) return -1;
    const std::string item(text.substr(0, text.find('\0')));
    int index = combo->count();
    if (combo->property("korvaneSorted").toBool()) {
        index = 0;
        while (index < combo->count() && CompareIgnoringCase(FromQt(combo->itemText(index)), item) <= 0) ++index;
    }
    // Adding to a list never selects anything or touches the edit text.
    const int selected = combo->currentIndex();
    const QString editText = combo->currentText();
    combo->insertItem(index, ToQt(item));
    if (selected < 0 && combo->currentIndex() >= 0) {
        combo->setCurrentIndex(-1);
        combo->setEditText(editText);
    }
    return index;
}

// ---- painting ----

struct PaintDC::Impl {
    QPainter painter;
};

PaintDC::PaintDC(Dialog& dialog) : impl_(std::make_unique<Impl>()) {
    if (dialog.impl_->host && dialog.impl_->paintEvent) impl_->painter.begin(dialog.impl_->host);
}

PaintDC::~PaintDC() {
    if (impl_->painter.isActive()) impl_->painter.end();
}

void PaintDC::DrawIcon(int x, int y, const Icon& icon) {
    if (!impl_->painter.isActive()) return;
    const IconImage* image = icon.ImageForSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    if (image) impl_->painter.drawImage(QPoint(x, y), qt::ToQImage(*image));
}

void PaintDC::FillSolidRect(const Rect& rect, uint32_t rgb) {
    if (!impl_->painter.isActive()) return;
    impl_->painter.fillRect(ToQRect(rect), QColor::fromRgb(static_cast<QRgb>(rgb | 0xFF000000u)));
}

// ---- access for tests and tools ----

namespace qt {

QDialog* WindowOf(const Dialog& dialog) { return DialogAccess::Of(dialog).host; }

QWidget* ControlOf(const Dialog& dialog, int id) { return DialogAccess::Of(dialog).Control(id); }

QDialog* ProgressWindowOf(const Dialog& dialog) { return DialogAccess::Of(dialog).progressWindow; }

Dialog* DialogOf(const QWidget* window) {
    auto* host = dynamic_cast<const DialogHost*>(window);
    return host ? &const_cast<DialogHost*>(host)->Owner().self : nullptr;
}

void ReactivateOwner(QWidget* owner) {
    if (owner && owner->isVisible()) owner->activateWindow();
}

QImage ToQImage(const IconImage& image) {
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width; ++x) row[x] = image.argb[static_cast<size_t>(y * image.width + x)];
    }
    return out;
}

QIcon ToQIcon(const Icon& icon) {
    QIcon out;
    for (const IconImage& image : icon.Images()) out.addPixmap(QPixmap::fromImage(ToQImage(image)));
    return out;
}

}  // namespace qt
}  // namespace korvane::platform
