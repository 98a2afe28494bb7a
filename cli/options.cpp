#include "cli/options.h"

#include <getopt.h>

namespace korvane::cli {

ParsedArgs ParseOptions(std::vector<std::string> args, const std::vector<OptionSpec>& specs) {
    // Long options answer with 256 + their index, so that an answer (and getopt's optopt) tells a
    // long option from a short one.
    constexpr int kLongBase = 256;
    // '-': operands come back in order as answer 1, so options may follow them whatever
    // POSIXLY_CORRECT says; ':': a missing value comes back as ':' instead of being printed.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& spec = specs[i];
        if (spec.shortName != '\0') {
            shortOptions += spec.shortName;
            if (spec.takesValue) shortOptions += ':';
        }
        longOptions.push_back(
            {spec.longName.c_str(), spec.takesValue ? required_argument : no_argument, nullptr, kLongBase + static_cast<int>(i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    auto named = [&](int answer) -> std::string {
        if (answer >= kLongBase) return "--" + specs[static_cast<size_t>(answer - kLongBase)].longName;
        return std::string("-") + static_cast<char>(answer);
    };

    std::vector<char*> argv;
    char program[] = "korvane";
    argv.push_back(program);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    ParsedArgs parsed;
    opterr = 0;  // the messages are ours
    optind = 0;  // start afresh (0 also resets the parser's state within a bundle)
    for (;;) {
        const int answer = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (answer == -1) break;
        if (answer == 1) {
            parsed.operands.emplace_back(optarg);
            continue;
        }
        if (answer == '?') {
            if (optopt == 0) {  // an unknown or ambiguous long option: it was a whole argument
                std::string name = argv[optind - 1];
                name = name.substr(0, name.find('='));
                std::string candidates;
                for (const OptionSpec& s : specs) {
                    if (("--" + s.longName).rfind(name, 0) == 0) candidates += (candidates.empty() ? "" : ", ") + ("--" + s.longName);
                }
                parsed.error = candidates.empty() ? "unknown option '" + name + "'"
                                                  : "option '" + name + "' is ambiguous (" + candidates + ")";
            } else if (optopt >= kLongBase) {
                parsed.error = "option '" + named(optopt) + "' takes no value";
            } else {
                parsed.error = "unknown option '" + named(optopt) + "'";
            }
            return parsed;
        }
        if (answer == ':') {
            // The BSD getopt_long of MinGW answers ':' also for a value given to a flag ("--verbose=yes").
            const bool flag = optopt >= kLongBase && !specs[static_cast<size_t>(optopt - kLongBase)].takesValue;
            parsed.error = "option '" + named(optopt) + (flag ? "' takes no value" : "' needs a value");
            return parsed;
        }
        const OptionSpec* spec = nullptr;
        if (answer >= kLongBase) {
            spec = &specs[static_cast<size_t>(answer - kLongBase)];
        } else {
            for (const OptionSpec& s : specs) {
                if (s.shortName == answer) spec = &s;
            }
        }
        if (!spec->takesValue) {
            parsed.flags.insert(spec->longName);
        } else if (!parsed.values.emplace(spec->longName, optarg).second) {
            parsed.error = "option '--" + spec->longName + "' given twice";
            return parsed;
        }
    }
    for (int i = optind; i < argc; ++i) parsed.operands.emplace_back(argv[static_cast<size_t>(i)]);  // after "--"
    return parsed;
}

}  // namespace korvane::cli
