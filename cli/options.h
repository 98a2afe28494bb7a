// The options of one command, parsed as POSIX tools parse theirs (getopt_long): "--name value",
// "--name=value", "-n value", "-nvalue", bundled flags ("-vj3"), a unique prefix of a long name,
// options after operands, and "--" ending the options. Everything else is an operand.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvane::cli {

// One option as the parser, the help and the completion know it.
struct OptionSpec {
    std::string longName;
    char shortName;  // '\0': long form only
    bool takesValue;
    std::string valueName;  // the value's name in the help ("TYPE"), which also tells the completion what to offer
    std::string help;       // the help's text; a '\n' starts a further line, indented as the first
};

struct ParsedArgs {
    std::map<std::string, std::string> values;  // by long name
    std::set<std::string> flags;                // long names
    std::vector<std::string> operands;
    std::string error;  // why the arguments were refused (the rest is then incomplete)
    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

ParsedArgs ParseOptions(std::vector<std::string> args, const std::vector<OptionSpec>& specs);

}  // namespace korvane::cli
