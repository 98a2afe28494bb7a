// The Qt window behind a platform::Dialog.
#pragma once

#include <QDialog>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <map>

#include "platform/dialog.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QPainter;
class QPaintEvent;

namespace korvane::platform {

void BindControl(Control& control, Dialog& dialog, int id);

struct Dialog::Impl {
    Dialog& self;
    DialogTemplate tmpl;
    const ResourceModule* resources = nullptr;  // where icon controls find their icons; may be null
    Dialog* parent = nullptr;
    class DialogHost* host = nullptr;  // owned; lives from creation to the end of DoModal
    std::map<int, QWidget*> controls;
    Menu systemMenu;
    bool hasSystemMenu = false;
    Icon bigIcon;
    Icon smallIcon;
    QFont font;
    BaseUnits base;
    bool ended = false;
    int result = IDCANCEL;
    QPaintEvent* paintEvent = nullptr;  // while OnPaint runs
    QPointer<QMenu> menuPopup;
    bool acceptFiles = false;            // DragAcceptFiles
    QPointer<QDialog> progressWindow;    // while a background task shows one

    Impl(Dialog& owner, DialogTemplate t, Dialog* p) : self(owner), tmpl(std::move(t)), parent(p) {}
    void ResetSystemMenu();
    void Create(QWidget* owner);
    void Destroy();
    void ApplyIcons();
    QWidget* Control(int id) const;
};

class DialogHost final : public QDialog {
public:
    DialogHost(Dialog::Impl& impl, QWidget* parent, Qt::WindowFlags flags);

    void reject() override;  // Esc
    void accept() override;
    void ShowSystemMenu(const QPoint& globalPos);
    void DefaultPaint(QPaintEvent* event) { QDialog::paintEvent(event); }
    Dialog::Impl& Owner() { return impl_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Dialog::Impl& impl_;
};

// The backend's way into a dialog's state, for its parts outside the dialog's own code.
struct DialogAccess {
    using Impl = Dialog::Impl;
    static Impl& Of(const Dialog& d) { return *d.impl_; }
};

}  // namespace korvane::platform
