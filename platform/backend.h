// What each desktop backend provides to the backend-independent parts of the layer.
#pragma once

#include "platform/file_dialog.h"
#include "platform/message_box.h"

namespace korvane::platform::backend {

FileChooser& DesktopFileChooser();
MessageBoxHandler& DesktopMessageBox();

}  // namespace korvane::platform::backend
