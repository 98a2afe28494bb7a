// Failures of a conversion, shown to the user: each message in a modal box over the dialog, with
// the error icon, one OK button and the caption "Fatal Error".
#pragma once

#include <string_view>

#include "convert/reporter.h"
#include "platform/dialog.h"
#include "platform/message_box.h"

namespace korvane::app {

inline constexpr std::string_view kErrorCaption = "Fatal Error";

class DialogReporter final : public Reporter {
public:
    explicit DialogReporter(const platform::Dialog& owner) : owner_(owner) {}
    void Report(std::string_view message) override {
        platform::MessageBox(&owner_, message, kErrorCaption, platform::MB_OK | platform::MB_ICONERROR);
    }

private:
    const platform::Dialog& owner_;
};

}  // namespace korvane::app
