// Dialog templates as data: a dialog's caption, font and size, and its controls in template order
// (which is also the tab order), all positions and sizes in dialog units. A dialog unit is a
// quarter of the dialog font's average character width across and an eighth of its character
// height down, so a layout keeps its proportions at any font size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

enum class ControlKind { kPushButton, kEdit, kStatic, kComboBox, kIcon };

// Styles of a control; only the ones that change what a control does or how it looks.
namespace style {
inline constexpr uint32_t kTabStop = 1u << 0;        // reached with Tab
inline constexpr uint32_t kGroup = 1u << 1;          // starts a group of controls
inline constexpr uint32_t kDefaultButton = 1u << 2;  // pressed by Enter
inline constexpr uint32_t kBorder = 1u << 3;
inline constexpr uint32_t kAutoHScroll = 1u << 4;    // edit text scrolls sideways as one types
inline constexpr uint32_t kRightAlign = 1u << 5;     // static text hugs its right edge
inline constexpr uint32_t kNoPrefix = 1u << 6;       // an ampersand in a static text is shown as is
inline constexpr uint32_t kDropDown = 1u << 7;       // combo box with an editable text and a list
inline constexpr uint32_t kSort = 1u << 8;           // combo box list kept in sorted order
inline constexpr uint32_t kVScroll = 1u << 9;
}  // namespace style

// Styles of the dialog window itself.
namespace dialog_style {
inline constexpr uint32_t kPopup = 1u << 0;
inline constexpr uint32_t kVisible = 1u << 1;
inline constexpr uint32_t kCaption = 1u << 2;
inline constexpr uint32_t kSysMenu = 1u << 3;     // has a system menu and a close button
inline constexpr uint32_t kModalFrame = 1u << 4;  // fixed size
inline constexpr uint32_t kAppWindow = 1u << 5;   // gets a task-bar button of its own
}  // namespace dialog_style

inline constexpr int kStaticId = -1;  // controls that are never addressed by id

struct ControlTemplate {
    int id = kStaticId;
    ControlKind kind = ControlKind::kStatic;
    std::string text;  // caption; empty for edits and combo boxes
    int imageId = 0;   // icon resource shown by an Icon control
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    uint32_t styles = 0;
};

// Strings a list control receives when the dialog is created, one add-string request each.
struct ListInitData {
    int controlId = 0;
    std::vector<std::string> items;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int cx = 0, cy = 0;  // client area, dialog units
    std::string fontName;
    int fontPoints = 8;
    uint32_t styles = 0;
    std::vector<ControlTemplate> controls;
    std::vector<ListInitData> initData;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Pixels per 4 horizontal and per 8 vertical dialog units: the dialog font's average character
// width and its character height.
struct BaseUnits {
    int x = 0;
    int y = 0;
    friend bool operator==(const BaseUnits&, const BaseUnits&) = default;
};

// The average width is taken over the 52 letters A-Z and a-z and rounded to the nearest pixel:
// alphabetWidth is the pixel width of that 52-letter string.
BaseUnits BaseUnitsFromFont(int alphabetWidth, int charHeight);

// a * b / c rounded to the nearest integer, halves away from zero, computed without overflow.
int MulDiv(int a, int b, int c);

// Dialog units to pixels: x * base.x / 4 and y * base.y / 8, each rounded.
Rect MapDialogRect(const Rect& dialogUnits, BaseUnits base);

}  // namespace korvane::platform
