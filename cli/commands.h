// The commands of korvane, one file each with its help text and options; cli/main.cpp keeps the
// table that names them, parses each command's options and answers --help for all of them
// (cli/help.cpp makes each command's help and the shell completion from its entry here).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"

namespace korvane::cli {

struct Command {
    std::string_view name;
    std::string_view operands;  // as the overview of `korvane --help` shows them
    std::string_view synopsis;  // the rest of the help's Usage line, after the operands
    std::string_view summary;   // the overview's line
    std::string_view about;     // the help's lines between the Usage line and the options
    std::vector<OptionSpec> options;  // besides -h, --help, which every command takes
    std::string_view notes;     // the help's lines after the options; may be empty
    int (*run)(const ParsedArgs& parsed, const Console& console);  // returns the exit status
};

extern const Command kConvert;  // cli/convert.cpp
extern const Command kInspect;  // cli/inspect.cpp
extern const Command kExtract;  // cli/extract.cpp
extern const Command kPreview;  // cli/preview.cpp

// Every command, in the order `korvane --help` lists them.
std::span<const Command* const> Commands();

// The options that need no command (`korvane --help`, `korvane --version`).
const std::vector<OptionSpec>& MainOptions();

}  // namespace korvane::cli
