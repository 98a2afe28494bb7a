// The command line's parts on their own: option parsing, the help made from the command table,
// and the progress line.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/progress_line.h"

namespace korvane::cli {
namespace {

const std::vector<OptionSpec> kSpecs = {
    {"type", 't', true, "TYPE", ""},      {"output", 'o', true, "FILE", ""}, {"out-dir", 'd', true, "DIR", ""},
    {"verbose", 'v', false, "", ""},      {"progress", '\0', false, "", ""},
};

TEST(ParseOptions, TakesWhatPosixToolsTakeAndSaysWhatItRefuses) {
    using Values = std::map<std::string, std::string>;
    using Flags = std::set<std::string>;
    using Operands = std::vector<std::string>;
    const struct {
        std::vector<std::string> args;
        Values values;
        Flags flags;
        Operands operands;
        std::string error;
    } cases[] = {
        {{"a", "--type", "Text", "b"}, {{"type", "Text"}}, {}, {"a", "b"}, ""},
        {{"--type=Text", "a"}, {{"type", "Text"}}, {}, {"a"}, ""},
        {{"-tText", "a"}, {{"type", "Text"}}, {}, {"a"}, ""},
        {{"-vtText", "a"}, {{"type", "Text"}}, {"verbose"}, {"a"}, ""},   // bundled, the value last
        {{"--outp", "x", "--verb"}, {{"output", "x"}}, {"verbose"}, {}, ""},  // a unique prefix
        {{"--type="}, {{"type", ""}}, {}, {}, ""},                          // an empty value is a value
        {{"-v", "--", "-t", "--verbose"}, {}, {"verbose"}, {"-t", "--verbose"}, ""},
        {{"-"}, {}, {}, {"-"}, ""},                                         // standard input is an operand
        {{"--progress", "a"}, {}, {"progress"}, {"a"}, ""},
        {{"-q"}, {}, {}, {}, "unknown option '-q'"},
        {{"--colour", "red"}, {}, {}, {}, "unknown option '--colour'"},
        {{"--out", "x"}, {}, {}, {}, "option '--out' is ambiguous (--output, --out-dir)"},
        {{"--verbose=yes"}, {}, {}, {}, "option '--verbose' takes no value"},
        {{"-t"}, {}, {}, {}, "option '-t' needs a value"},
        {{"--type"}, {}, {}, {}, "option '--type' needs a value"},
        {{"-tA", "--type=B"}, {}, {}, {}, "option '--type' given twice"},
        {{"-p"}, {}, {}, {}, "unknown option '-p'"},  // --progress has no short form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParsedArgs parsed = ParseOptions(c.args, kSpecs);
        EXPECT_EQ(parsed.error, c.error);
        if (!c.error.empty()) continue;
        EXPECT_EQ(parsed.values, c.values);
        EXPECT_EQ(parsed.flags, c.flags);
        EXPECT_EQ(parsed.operands, c.operands);
    }
    // Each parse starts afresh, even after one that stopped inside a bundle.
    ParseOptions({"-vq"}, kSpecs);
    EXPECT_EQ(ParseOptions({"-v", "a"}, kSpecs).operands, Operands{"a"});
}

// What the line writes, as a terminal or a log would receive it.
class ProgressLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        console.err = std::tmpfile();
        ASSERT_NE(console.err, nullptr);
        console.progressDelay = std::chrono::milliseconds(0);
    }
    void TearDown() override {
        if (console.err != nullptr) std::fclose(console.err);
        console.err = nullptr;
    }
    // A fresh stream.
    void Restart() {
        TearDown();
        SetUp();
    }
    std::string Written() {
        std::fflush(console.err);
        std::rewind(console.err);
        std::string text;
        for (int c; (c = std::fgetc(console.err)) != EOF;) text += static_cast<char>(c);
        return text;
    }
    Console console;
};

TEST_F(ProgressLineTest, OneLinePerPercentOverwrittenAndEndedAsTheStreamNeeds) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        Restart();
        console.errIsTerminal = terminal;
        {
            ProgressLine line(console, "story.txt", true);
            line.Update(0, 300);
            line.Update(1, 300);    // still 0%: nothing new
            line.Update(150, 300);
            line.Update(300, 300);
        }  // ended by going away
        const std::string shown = "\rkorvane: story.txt: 0% (0 of 300 pieces)"
                                  "\rkorvane: story.txt: 50% (150 of 300 pieces)"
                                  "\rkorvane: story.txt: 100% (300 of 300 pieces)";
        // A log keeps the last line; a terminal's is wiped with spaces for the prompt to take its place.
        const std::string end = terminal ? "\r" + std::string(44, ' ') + "\r" : "\n";
        EXPECT_EQ(Written(), shown + end);
    }
}

TEST_F(ProgressLineTest, AShorterLineCoversTheLongerOneBefore) {
    ProgressLine line(console, "photo.jpg", false);
    line.Update(5, 10);
    line.Update(10, 100);  // "10%" after "50%": as long, nothing to cover
    line.Update(0, 0);     // nothing to do counts as done
    line.End();
    line.End();            // once only
    EXPECT_EQ(Written(), "\rkorvane: photo.jpg: 50%\rkorvane: photo.jpg: 10%\rkorvane: photo.jpg: 100%\n");

    Restart();
    ProgressLine pieces(console, "a", true);
    pieces.Update(1000, 1000);
    pieces.Update(5, 1000);
    pieces.End();
    EXPECT_EQ(Written(), "\rkorvane: a: 100% (1000 of 1000 pieces)\rkorvane: a: 0% (5 of 1000 pieces)     \n");
}

TEST_F(ProgressLineTest, NothingBeforeTheDelay) {
    console.progressDelay = std::chrono::hours(1);
    {
        ProgressLine line(console, "story.txt", true);
        line.Update(0, 2);
        line.Update(2, 2);
    }
    EXPECT_EQ(Written(), "");
}

// The help and the completion are made from the option table: each option needs its line there,
// and a value name exactly when it takes a value.
TEST(CommandTable, EveryOptionHasItsHelpAndItsValueName) {
    for (const Command* command : Commands()) {
        for (const OptionSpec& option : command->options) {
            SCOPED_TRACE(std::string(command->name) + " --" + option.longName);
            EXPECT_FALSE(option.help.empty());
            EXPECT_EQ(option.takesValue, !option.valueName.empty());
        }
    }
}

TEST(OptionLines, TheHelpAtOneColumnItsFurtherLinesIndentedAsFar) {
    const std::string lines = OptionLines({{"type", 't', true, "TYPE", "the type"},
                                           {"json", '\0', false, "", "as JSON,\nan array"},
                                           {"text-encoding", '\0', true, "ENCODING", "what the text is in"},
                                           {"out-dir", 'd', true, "DIR", "the folder"}});
    EXPECT_EQ(lines,
              "  -t, --type TYPE     the type\n"
              "      --json          as JSON,\n"
              "                      an array\n"
              "      --text-encoding ENCODING\n"
              "                      what the text is in\n"
              "  -d, --out-dir DIR   the folder\n");
}

TEST(BashCompletion, EveryCommandWithItsOptionsAndValuesAndEveryType) {
    const std::string script = BashCompletion(
        "commands=\"@KORVANE_COMMANDS@\"\ntypes=\"@KORVANE_TYPES@\"\nmain=\"@KORVANE_MAIN_OPTIONS@\"\n"
        "case\n@KORVANE_COMMAND_CASES@\nesac\n");
    EXPECT_EQ(script.find('@'), std::string::npos) << script;
    EXPECT_NE(script.find("commands=\"convert inspect extract preview\"\n"), std::string::npos) << script;
    EXPECT_NE(script.find("main=\"--help --version\"\n"), std::string::npos) << script;
    EXPECT_NE(script.find("        inspect) options=\"--json -h --help\" operands=hdb ;;\n"), std::string::npos)
        << script;
    EXPECT_NE(script.find("        preview) options=\"-o=OUT --output=OUT -h --help\" operands= ;;\n"), std::string::npos)
        << script;
    EXPECT_NE(script.find("convert) options=\"-t=TYPE --type=TYPE -n=NAME"), std::string::npos) << script;
    for (const char* type : {"Text", "FontPDB", "BASIC", "Frotz", "Hugo", "TADS", "GrayscaleFile2"}) {
        EXPECT_NE(script.find(type), std::string::npos) << type;
    }
}

}  // namespace
}  // namespace korvane::cli
