// The About box: icon, version, the maker's notice and web address, and OK.
#pragma once

#include "platform/dialog.h"

namespace korvane::app {

class CAboutDialog : public platform::Dialog {
public:
    CAboutDialog();
};

}  // namespace korvane::app
