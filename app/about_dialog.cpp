#include "app/about_dialog.h"

#include "app/resources.h"

namespace korvane::app {

// No parent: the application's main window owns it. OK and Esc end it through the defaults.
CAboutDialog::CAboutDialog() : platform::Dialog(ProgramResources(), IDD_ABOUTBOX, nullptr) {}

}  // namespace korvane::app
