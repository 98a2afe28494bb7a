// Korvane GUI: the desktop program. The one application object, then the platform's entry point.
#include "app/converter_app.h"
#include "platform/app.h"

namespace {
korvane::app::CConverterApp theApp;
}

int main(int argc, char** argv) { return korvane::platform::WinMain(argc, argv); }
