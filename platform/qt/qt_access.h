// The Qt side of the layer's objects, for tests and tools that drive or capture the real widgets.
// Program code never includes this.
#pragma once

#include <QImage>
#include <QIcon>

class QDialog;
class QWidget;

namespace korvane::platform {
class Dialog;
class Icon;
struct IconImage;
}  // namespace korvane::platform

namespace korvane::platform::qt {

// The dialog's window while it runs (nullptr before DoModal and after it returns).
QDialog* WindowOf(const Dialog& dialog);
// The control with that id (nullptr when there is none or the dialog isn't running).
QWidget* ControlOf(const Dialog& dialog, int id);
// The progress window of a background task the dialog runs (nullptr while there is none).
QDialog* ProgressWindowOf(const Dialog& dialog);
// The layer's dialog a window belongs to.
Dialog* DialogOf(const QWidget* window);

// Like the system when a modal box ends: the window that owned it is active again, with the focus
// where it was.
void ReactivateOwner(QWidget* owner);

QImage ToQImage(const IconImage& image);
QIcon ToQIcon(const Icon& icon);

}  // namespace korvane::platform::qt
