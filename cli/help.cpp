/*
 * Builds the help and completion texts as strings and prints nothing itself. Command help and
 * completion each copy a command's option list and append the shared help option, as Run does
 * before parsing, so that what is shown matches what is accepted. Completion also flattens the
 * whole command table into shell text and puts it into a template. No state is kept between calls.
 */
#include "cli/help.h"

#include <string>
#include <vector>

#include "convert/source_types.h"

namespace korvane::cli {
namespace {

// Where an option's help starts: "  -t, --type TYPE" and "      --no-progress" are padded to it.
constexpr size_t kOptionHelpColumn = 22;

// The option's names as the help shows them: "-t, --type TYPE", "    --json".
std::string OptionNames(const OptionSpec& option) {
    // Four spaces stand in for "-t, ", so long names line up whether or not there is a short one.
    std::string names = option.shortName != '\0' ? std::string("-") + option.shortName + ", " : std::string(4, ' ');
    names += "--" + option.longName;
    if (!option.valueName.empty()) names += " " + option.valueName;
    return names;
}

// Each option's names, short and long alike, with "=VALUE" after those that take one: how the
// completion script knows what to offer after an option.
std::string CompletionWords(const std::vector<OptionSpec>& options) {
    std::string words;
    for (const OptionSpec& option : options) {
        const std::string value = option.takesValue ? "=" + option.valueName : std::string();
        if (option.shortName != '\0') words += std::string(" -") + option.shortName + value;
        words += " --" + option.longName + value;
    }
    // Each word was added with a space before it; the first is cut off here. The empty case is
    // apart because substr(1) on an empty string throws.
    return words.empty() ? words : words.substr(1);
}

// True when every operand a command takes is a database: the completion then offers only those.
bool TakesDatabasesOnly(std::string_view operands) {
    bool any = false;
    while (!operands.empty()) {
        const size_t space = operands.find(' ');
        std::string_view word = operands.substr(0, space);
        // Without the npos case, space + 1 would wrap to 0 after the last word and the loop would
        // never end.
        operands.remove_prefix(space == std::string_view::npos ? operands.size() : space + 1);
        if (word.ends_with("...")) word.remove_suffix(3);
        if (!word.ends_with(".hdb")) return false;
        any = true;
    }
    // Still false when there are no operands.
    return any;
}

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    // The search resumes after the inserted value, so a value containing its own placeholder
    // cannot loop forever.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

const OptionSpec kHelpOption = {"help", 'h', false, "", "show this help"};

std::string OptionLines(const std::vector<OptionSpec>& options) {
    std::string lines;
    const std::string indent(kOptionHelpColumn, ' ');
    for (const OptionSpec& option : options) {
        std::string line = "  " + OptionNames(option);
        // At least two spaces must separate names and help: "  -o, --output OUT" is 18 wide and
        // gets 4, while names wider than 20 push the help onto the next line.
        if (line.size() + 2 <= kOptionHelpColumn) {
            line.append(kOptionHelpColumn - line.size(), ' ');
        } else {
            line += "\n" + indent;
        }
        for (const char c : option.help) {
            line += c;
            if (c == '\n') line += indent;
        }
        lines += line + "\n";
    }
    return lines;
}

std::string CommandHelp(const Command& command) {
    std::string help = "Usage: korvane " + std::string(command.name) + " " + std::string(command.operands);
    if (!command.synopsis.empty()) help += " " + std::string(command.synopsis);
    help += "\n" + std::string(command.about) + "\n";
    std::vector<OptionSpec> options = command.options;
    options.push_back(kHelpOption);
    help += OptionLines(options);
    if (!command.notes.empty()) help += "\n" + std::string(command.notes);
    return help;
}

std::string BashCompletion(std::string_view script) {
    std::string names, cases;
    for (const Command* command : Commands()) {
        if (!names.empty()) names += ' ';
        names += command->name;
        std::vector<OptionSpec> options = command->options;
        options.push_back(kHelpOption);
        // For extract this gives: extract) options="-o=OUT --output=OUT -h --help" operands=hdb ;;
        cases += "        " + std::string(command->name) + ") options=\"" + CompletionWords(options) +
                 "\" operands=" + (TakesDatabasesOnly(command->operands) ? "hdb" : "") + " ;;\n";
    }
    std::string mainOptions;
    for (const OptionSpec& option : MainOptions()) {
        mainOptions += (mainOptions.empty() ? "--" : " --") + option.longName;
    }
    std::string types;
    for (const std::string_view type : TypeListItems()) types += (types.empty() ? "" : " ") + std::string(type);

    std::string out(script);
    // This placeholder includes its line end because each case already brings one.
    ReplaceAll(out, "@KORVANE_COMMAND_CASES@\n", cases);
    ReplaceAll(out, "@KORVANE_COMMANDS@", names);
    ReplaceAll(out, "@KORVANE_TYPES@", types);
    ReplaceAll(out, "@KORVANE_MAIN_OPTIONS@", mainOptions);
    return out;
}

}  // namespace korvane::cli
