// Failures of a conversion, shown to the user: each message in a modal box over the dialog, with
// the error icon, one OK button and the caption "Fatal Error".
#pragma once

#include <string_view>

#include "base/reporter.h"
#include "platform/dialog.h"
#include "platform/message_box.h"

namespace korvane::app {

inline constexpr std::string_view kErrorCaption = "Fatal Error";

class DialogReporter final : public Reporter {
public:
    explicit DialogReporter(const platform::Dialog& owner) : owner_(owner) {}

protected:
    // The box shows the system's own text exactly; the detail is for the command line and logs.
    void Tell(std::string_view message, std::string_view) override {
        platform::MessageBox(&owner_, message, kErrorCaption, platform::MB_OK | platform::MB_ICONERROR);
    }

private:
    const platform::Dialog& owner_;
};

}  // namespace korvane::app
