// The application object: runs the main dialog modally, and the program ends with it.
#pragma once

#include "platform/app.h"

namespace korvane::app {

class CConverterApp : public platform::WinApp {
public:
    CConverterApp();
    bool InitInstance() override;
    bool OnCommand(int id) override;  // the message map: the standard Help command
    void OnNoDesktop(std::string_view reason) override;
};

}  // namespace korvane::app
