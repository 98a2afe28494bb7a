// Failures of a conversion, shown to the user: each message in a modal box over the dialog, with
// the error icon, one OK button and the caption "Fatal Error".
#pragma once

#include <string>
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
    // The system's own sentence exactly, as the first line; the detail, when there is one, below
    // it as a paragraph of its own, so that the user learns why (the folder is missing, the
    // picture is damaged) as the command line tells it in brackets.
    void Tell(std::string_view message, std::string_view detail) override {
        std::string text(message);
        if (!detail.empty()) {
            text += "\n\n";
            text += detail;
        }
        platform::MessageBox(&owner_, text, kErrorCaption, platform::MB_OK | platform::MB_ICONERROR);
    }

private:
    const platform::Dialog& owner_;
};

}  // namespace korvane::app
