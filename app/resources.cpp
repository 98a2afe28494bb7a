/*
 * Builds the program's dialogs, menu string, icon and version record in code and serves them by
 * number. The Build functions fill plain structures; the accessors further down run them on the
 * first call and afterwards return the same static object. KorvaneResources maps a number to one
 * of these accessors, and ProgramResources() hands out its one instance. The build tools read the
 * same data, so a change here reaches them as well.
 */
#include "app/resources.h"

#include <iterator>
#include <string>

#include "base/version.h"
#include "convert/source_types.h"

namespace korvane::app {
namespace {

#include "app/icons/korvane-16.xpm"
#include "app/icons/korvane-32.xpm"

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::kStaticId;
namespace st = platform::style;
namespace ds = platform::dialog_style;

// Buttons and labels on the left end at 7 + 62 = 69; their fields start at 73 and end at 73 + 205
// = 278, which leaves the left margin of 7 on the right of the 285 wide dialog too. A new width
// has to change both.
DialogTemplate BuildConverterDialog() {
    DialogTemplate t;
    t.id = IDD_CONVERTER_DIALOG;
    t.caption = "Korvane GUI";
    t.cx = 285;
    t.cy = 106;
    t.fontName = "MS Sans Serif";
    t.fontPoints = 8;
    t.styles = ds::kPopup | ds::kVisible | ds::kCaption | ds::kSysMenu | ds::kModalFrame | ds::kAppWindow;
    // Template order is the tab order.
    t.controls = {
        {1, ControlKind::kPushButton, "OK", 0, 84, 85, 50, 14, st::kDefaultButton | st::kTabStop},
        {2, ControlKind::kPushButton, "Cancel", 0, 150, 85, 50, 14, st::kTabStop},
        {IDC_SOURCE_FILE, ControlKind::kPushButton, "Source File", 0, 7, 7, 62, 14, st::kTabStop},
        {IDC_SOURCE_PATH, ControlKind::kEdit, "", 0, 73, 7, 205, 14, st::kBorder | st::kTabStop | st::kAutoHScroll},
        {IDC_HELIO_NAME, ControlKind::kEdit, "", 0, 73, 26, 205, 14, st::kBorder | st::kTabStop | st::kAutoHScroll},
        {IDC_OUTPUT_FILE, ControlKind::kPushButton, "Output File", 0, 7, 64, 62, 14, st::kTabStop},
        {IDC_OUTPUT_PATH, ControlKind::kEdit, "", 0, 73, 64, 205, 14, st::kBorder | st::kTabStop | st::kAutoHScroll},
        {IDC_TYPE_LABEL, ControlKind::kStatic, "Helio File Type:", 0, 7, 49, 62, 8, st::kRightAlign | st::kGroup},
        {IDC_HELIO_TYPE, ControlKind::kComboBox, "", 0, 73, 46, 205, 91,
         st::kDropDown | st::kSort | st::kVScroll | st::kTabStop},
        {IDC_NAME_LABEL, ControlKind::kStatic, "Helio File Name:", 0, 7, 29, 62, 8, st::kRightAlign | st::kGroup},
    };
    // The list entries travel apart from the control and find their box by its number, which must
    // stay the combo box's.
    platform::ListInitData types{IDC_HELIO_TYPE, {}};
    for (std::string_view item : TypeListItems()) types.items.emplace_back(item);
    t.initData.push_back(std::move(types));
    return t;
}

// The four static controls share kStaticId, so that number cannot tell them apart. The icon
// control names its picture by resource number, in the place where the others have 0.
DialogTemplate BuildAboutDialog() {
    DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.caption = "About Korvane GUI";
    t.cx = 235;
    t.cy = 55;
    t.fontName = "MS Sans Serif";
    t.fontPoints = 8;
    t.styles = ds::kPopup | ds::kCaption | ds::kSysMenu | ds::kModalFrame;
    t.controls = {
        {kStaticId, ControlKind::kIcon, "", IDR_MAINFRAME, 11, 17, 20, 20, 0},
        {kStaticId, ControlKind::kStatic, "Korvane GUI Version " + std::string(kVersionShort), 0, 40, 10, 119, 8,
         st::kNoPrefix | st::kGroup},
        {kStaticId, ControlKind::kStatic, std::string(kMakerNotice), 0, 40, 25, 167, 8, st::kGroup},
        {1, ControlKind::kPushButton, "OK", 0, 178, 7, 50, 14, st::kDefaultButton | st::kGroup | st::kTabStop},
        {kStaticId, ControlKind::kStatic, std::string(kMakerWebAddress), 0, 40, 40, 80, 8, st::kGroup},
    };
    return t;
}

// The Windows build step splits the two plain version strings at their dots into numbers and
// writes the two Text ones as they are. Fields not set here, such as companyName, keep
// VersionInfo's defaults.
platform::VersionInfo BuildVersion() {
    platform::VersionInfo v;
    v.fileVersion = std::string(kVersion);
    v.productVersion = std::string(kVersion);
    v.fileVersionText = std::string(kVersionWithCommas);
    v.productVersionText = std::string(kVersionWithCommas);
    v.fileDescription = "Korvane GUI MFC Application";
    v.internalName = "Korvane GUI";
    v.originalFilename = "Korvane GUI.EXE";
    v.productName = "Korvane GUI Application";
    v.comments = std::string(kMakerWebAddress);
    v.legalCopyright = std::string(kMakerNotice);
    return v;
}

class KorvaneResources final : public platform::ResourceModule {
public:
    // The result points to a static template that the caller must not free; it is null for any
    // other number.
    const DialogTemplate* FindDialog(int id) const override {
        if (id == IDD_CONVERTER_DIALOG) return &ConverterDialogTemplate();
        if (id == IDD_ABOUTBOX) return &AboutDialogTemplate();
        return nullptr;
    }
    std::optional<std::string> FindString(int id) const override {
        if (id == IDS_ABOUTBOX) return std::string("&About Korvane GUI...");
        return std::nullopt;
    }
    platform::Icon FindIcon(int id) const override { return id == IDR_MAINFRAME ? MainIcon() : platform::Icon(); }
    const platform::VersionInfo& Version() const override { return VersionRecord(); }
};

}  // namespace

const DialogTemplate& ConverterDialogTemplate() {
    static const DialogTemplate t = BuildConverterDialog();
    return t;
}

const DialogTemplate& AboutDialogTemplate() {
    static const DialogTemplate t = BuildAboutDialog();
    return t;
}

const platform::VersionInfo& VersionRecord() {
    static const platform::VersionInfo v = BuildVersion();
    return v;
}

platform::Icon MainIcon() {
    // One icon, two images; every load hands out the same shared images.
    static const platform::Icon icon = [] {
        std::vector<platform::IconImage> images;
        // An image that does not parse is left out, so the icon can end up with one image or none.
        if (auto big = platform::ParseXpm(kIcon32Xpm, static_cast<int>(std::size(kIcon32Xpm)))) images.push_back(*big);
        if (auto small = platform::ParseXpm(kIcon16Xpm, static_cast<int>(std::size(kIcon16Xpm)))) images.push_back(*small);
        return platform::Icon(std::move(images));
    }();
    return icon;
}

// The global application object asks for this in its constructor, before main() runs. A static
// inside the function is built on that first call, whatever the order in which globals are
// initialised.
const platform::ResourceModule& ProgramResources() {
    static const KorvaneResources resources;
    return resources;
}

}  // namespace korvane::app
