// The desktop's message box on Qt.
// Implements: a QMessageBox, modal over its owner's window, with the critical icon for
//   MB_ICONERROR and one OK button (the only type the program shows).
// Leaves to Qt: drawing the box and its keys.
// Leaves to the shared layer (platform/message_box.cpp): the handler a test sets in place of
//   this one.
#include <QMessageBox>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/qt/qt_access.h"
#include "platform/qt/qt_text.h"

namespace korvane::platform::qt {
namespace {

class QtMessageBox final : public MessageBoxHandler {
public:
    int Show(const MessageBoxRequest& request) override {
        const QMessageBox::Icon icon = (request.type & 0xF0) == MB_ICONERROR ? QMessageBox::Critical : QMessageBox::NoIcon;
        QWidget* owner = request.owner ? WindowOf(*request.owner) : nullptr;
        QMessageBox box(icon, ToQt(request.caption), ToQt(request.text), QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        ReactivateOwner(owner);
        return IDOK;
    }
};

}  // namespace
}  // namespace korvane::platform::qt

namespace korvane::platform::backend {

std::unique_ptr<MessageBoxHandler> MakeDesktopMessageBox() { return std::make_unique<qt::QtMessageBox>(); }

}  // namespace korvane::platform::backend
