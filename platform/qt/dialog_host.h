// The Qt window behind a platform::Dialog.
#pragma once

#include <QDialog>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <map>

#include "platform/backend.h"
#include "platform/dialog.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QPainter;
class QPaintEvent;

namespace korvane::platform {

void BindControl(Control& control, Dialog& dialog, int id);

struct Dialog::Impl : backend::DialogState {
    using DialogState::DialogState;
    class DialogHost* host = nullptr;  // owned; lives from creation to the end of DoModal
    std::map<int, QWidget*> controls;
    bool hasSystemMenu = false;
    QFont font;
    BaseUnits base;
    int result = IDCANCEL;
    QPaintEvent* paintEvent = nullptr;  // while OnPaint runs
    QPointer<QMenu> menuPopup;
    QPointer<QDialog> progressWindow;    // while a background task shows one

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
