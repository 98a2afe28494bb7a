// The commands of korvane, one file each with its help text and options; cli/main.cpp keeps the
// table that names them, parses each command's options and answers --help for all of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"

namespace korvane::cli {

struct Command {
    std::string_view name;
    std::string_view operands;  // as the overview of `korvane --help` shows them
    std::string_view summary;
    std::string (*help)();             // `korvane NAME --help`
    std::vector<OptionSpec> options;   // besides -h, --help, which every command takes
    int (*run)(const ParsedArgs& parsed, const Console& console);  // returns the exit status
};

extern const Command kConvert;  // cli/convert.cpp
extern const Command kInspect;  // cli/inspect.cpp
extern const Command kExtract;  // cli/extract.cpp
extern const Command kPreview;  // cli/preview.cpp

}  // namespace korvane::cli
