// The modal message box: text, caption, icon and buttons, owned by a dialog. Tests replace the
// handler to see the boxes without showing them.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

class Dialog;

inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_ICONERROR = 0x0010;

struct MessageBoxRequest {
    const Dialog* owner = nullptr;
    std::string text;
    std::string caption;
    unsigned type = MB_OK;
};

class MessageBoxHandler {
public:
    virtual ~MessageBoxHandler() = default;
    // Shows the box and returns the id of the button that closed it.
    virtual int Show(const MessageBoxRequest& request) = 0;
};

// Installs the handler every message box goes through from now on; nullptr restores the
// desktop's own boxes. Returns the one installed before.
MessageBoxHandler* SetMessageBoxHandler(MessageBoxHandler* handler);

// Shows a modal message box over `owner` (nullptr: over no window) and returns IDOK.
int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption, unsigned type);

}  // namespace korvane::platform
