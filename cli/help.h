// The command line's help texts and its bash completion, both made from the command table: each
// option's value name and help line are written once, beside the option (cli/commands.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"

namespace korvane::cli {

// The option every command takes besides its own.
extern const OptionSpec kHelpOption;

// The options' lines of a help text: "  -t, --type TYPE     what it does", the help starting at
// the 23rd column (on the next line when the names leave no room), its further lines indented
// as far.
std::string OptionLines(const std::vector<OptionSpec>& options);

// `korvane NAME --help`: the Usage line, the command's description, its options and -h, --help,
// and its notes.
std::string CommandHelp(const Command& command);

// The bash completion script: `script` with its placeholders filled in from the command table,
// the options that need no command and the type texts (packaging/korvane.bash.in names them).
std::string BashCompletion(std::string_view script);

}  // namespace korvane::cli
