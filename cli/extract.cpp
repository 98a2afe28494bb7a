// korvane extract: a database's payload written back out.
#include <atomic>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/messages.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "hdb/database.h"

namespace korvane::cli {
namespace {

int RunExtract(const ParsedArgs& parsed, const Console& console) {
    if (parsed.operands.size() != 1) return UsageError(console, "extract", "give exactly one FILE.hdb");
    std::string output = parsed.has("output") ? parsed.values.at("output") : "-";
    if (output == "-" && !parsed.has("output") && console.outIsTerminal) {
        return UsageError(console, "extract", "standard output is a terminal; pass --output OUT (or redirect it)");
    }
    const std::string& input = parsed.operands[0];
    ConsoleReporter reporter(console, input);
    // The payload goes out a piece at a time as it is verified, and is never held whole. A file is
    // opened at the first piece (a database refused from its header leaves nothing behind), takes
    // the place of any old file only once complete, and is never the database itself.
    ConsoleReporter outputReporter(console, output);
    // Ctrl+C while a file is written stops at the next piece, as convert stops: the file is not
    // put in place and an old one stays. (Standard output just ends.)
    std::atomic<bool>* const interrupted = output == "-" ? nullptr : &InterruptFlag(console);
    OutputFile file;
    OutputOptions options;
    options.protectedPath = input == "-" ? "/dev/stdin" : input;
    options.sequential = true;
    bool opened = false;
    const auto db = ReadDatabasePieces(input, reporter, [&](const DatabaseContents&, std::span<const uint8_t> piece) {
        if (output == "-") {
            if (std::fwrite(piece.data(), 1, piece.size(), console.out) == piece.size()) return true;
            PrintReport(console, "-", kUnableToWriteOutput, {});
            return false;
        }
        if (interrupted != nullptr && *interrupted) return false;
        if (!opened) {
            opened = true;
            if (!file.Open(output, {kUnableToCreateOutput, kUnableToWriteOutput}, outputReporter, options)) return false;
        }
        return file.Write(piece);
    });
    if (interrupted != nullptr && *interrupted) return kInterrupted;
    if (!db) return kFailed;
    if (output == "-") {
        if (std::fflush(console.out) != 0) {
            PrintReport(console, "-", kUnableToWriteOutput, {});
            return kFailed;
        }
        return kOk;
    }
    if (!file.Commit()) return kFailed;
    if (interrupted != nullptr && *interrupted) {
        TellWrittenDespiteInterrupt(console, output);
        return kInterrupted;
    }
    return kOk;
}

}  // namespace

const Command kExtract = {
    .name = "extract",
    .operands = "FILE.hdb",
    .synopsis = "[--output OUT]",
    .summary = "write a database's payload back out",
    .about = "Write the payload of a database back out: for a raw type, the original file's bytes.\n",
    .options = {{"output", 'o', true, "OUT",
                 "file to write, or - for standard output (the default when standard\n"
                 "output is not a terminal)"}},
    .notes = "Ctrl+C (or SIGTERM) stops the extraction: its output file is not written and an earlier\n"
             "file of that name stays as it was; the exit status is 130.\n",
    .run = RunExtract,
};

}  // namespace korvane::cli
