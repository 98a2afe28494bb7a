// Menus as data: the items a window's system menu holds, in order. The backend shows them as a
// pop-up and sends a chosen item's id to the window's OnSysCommand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane::platform {

inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

// System commands of the window itself. Ids below 0xF000 are free for the program's own items;
// the low four bits of every id are the system's, so 16 to 31 all mean command 16.
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr unsigned SC_RESTORE = 0xF120;

class Menu {
public:
    struct Item {
        unsigned flags = MF_STRING;
        unsigned id = 0;
        std::string text;  // '&' marks the access key; after a tab: the shortcut shown at the right
    };

    void AppendMenu(unsigned flags, unsigned id = 0, std::string_view text = {}) {
        items_.push_back({flags, id, std::string(text)});
    }
    const std::vector<Item>& Items() const { return items_; }

private:
    std::vector<Item> items_;
};

}  // namespace korvane::platform
