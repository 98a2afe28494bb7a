// korvane: the command line beside the desktop dialog. Converts files to ".hdb" databases for the
// Helio handheld, checks and unpacks databases, and renders what the handheld will show. Each
// command lives in a file of its own; this is the table that names them and the help that lists them.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/run.h"

namespace korvane::cli {
namespace {

const Command* const kCommands[] = {&kConvert, &kInspect, &kExtract, &kPreview};

// The help's left column: "  --version" and "  convert SOURCE..." are padded to this width.
constexpr size_t kHelpColumn = 26;

std::string HelpLine(std::string_view left, std::string_view right) {
    std::string line = "  " + std::string(left);
    line.append(line.size() < kHelpColumn ? kHelpColumn - line.size() : 1, ' ');
    return line + std::string(right) + "\n";
}

std::string MainHelp() {
    std::string help =
        "Usage: korvane COMMAND [OPTION]... ARGUMENT...\n"
        "Pack files into \".hdb\" databases for the Helio handheld, and look inside them.\n"
        "\n"
        "Commands:\n";
    for (const Command* command : kCommands) {
        help += HelpLine(std::string(command->name) + " " + std::string(command->operands), command->summary);
    }
    help += "\n";
    for (const OptionSpec& option : MainOptions()) help += HelpLine("--" + option.longName, option.help);
    help +=
        "\n"
        "Exit status: 0 on success, 1 when a conversion or check failed, 2 on a usage error, 130 when a\n"
        "conversion was interrupted (Ctrl+C).\n";
    return help;
}

}  // namespace

std::span<const Command* const> Commands() { return kCommands; }

const std::vector<OptionSpec>& MainOptions() {
    static const std::vector<OptionSpec> options = {
        {"help", '\0', false, "", "show this help, or a command's help after the command"},
        {"version", '\0', false, "", "show the version"},
    };
    return options;
}

int Run(std::vector<std::string> args, const Console& console) {
    if (args.empty()) {
        std::fputs(MainHelp().c_str(), console.err);
        return kUsage;
    }
    const std::string name = args[0];
    args.erase(args.begin());
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(MainHelp().c_str(), console.out);
        return kOk;
    }
    if (name == "--version") {
        std::fprintf(console.out, "korvane %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
        return kOk;
    }
    for (const Command* command : kCommands) {
        if (command->name != name) continue;
        std::vector<OptionSpec> options = command->options;
        options.push_back(kHelpOption);
        const ParsedArgs parsed = ParseOptions(args, options);
        if (!parsed.error.empty()) return UsageError(console, command->name, parsed.error);
        if (parsed.has("help")) {
            std::fputs(CommandHelp(*command).c_str(), console.out);
            return kOk;
        }
        return command->run(parsed, console);
    }
    return UsageError(console, "", "unknown command '" + name + "'");
}

int Run(std::vector<std::string> args) { return Run(std::move(args), Console::Standard()); }

}  // namespace korvane::cli
