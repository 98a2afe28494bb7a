// The main dialog for the pictures of the progress window: its conversion stands still at 42 %
// until the picture has been taken, then ends without writing anything.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/converter_dialog.h"
#include "convert/conversion.h"

namespace korvane::testing {

class StillDialog final : public app::CConverterDialog {
public:
    std::atomic<bool> release{false};

protected:
    bool Convert(const std::string&, const std::string&, const std::string&, const std::string&, Reporter&,
                 const ConversionOptions& options) override {
        options.progress(2150, 5120);
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
    }
};

}  // namespace korvane::testing
