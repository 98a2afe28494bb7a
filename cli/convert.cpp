// korvane convert: each source into a ".hdb" database, as the dialog's OK does.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "convert/conversion.h"
#include "convert/picked_file.h"
#include "convert/source_types.h"
#include "convert/text_encoding.h"
#include "hdb/database.h"

namespace korvane::cli {
namespace {

namespace fs = std::filesystem;

// Splits text at its spaces.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        words.emplace_back(text.substr(0, space));
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    }
    return words;
}

// The pieces, separated by spaces, on lines of at most `width` characters counted from a first
// column of `indent`, the lines separated by '\n' (the help indents them). A piece is never broken.
std::string Wrap(const std::vector<std::string>& pieces, size_t indent, size_t width) {
    std::string out;
    size_t column = indent;
    for (const std::string& word : pieces) {
        if (column > indent && column + 1 + word.size() > width) {
            out += '\n';
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

// The type option's help: the extensions of the source-type table, each type's group kept on one line.
std::string TypeHelp() {
    std::vector<std::string> pieces = Words("Helio file type (default: from the extension:");
    const std::vector<std::string> groups = ExtensionsByType();
    for (size_t i = 0; i < groups.size(); ++i) pieces.push_back(groups[i] + (i + 1 < groups.size() ? "," : ")."));
    for (std::string& word : Words("\"GrayscaleFile2\" converts a BMP, JPEG, PNG, GIF, WebP, HEIC or AVIF picture "
                                   "into 4-bit grayscale bitmaps; "
                                   "every other type carries the bytes unchanged (a \"Text\" may be converted: --text-encoding).")) {
        pieces.push_back(std::move(word));
    }
    return Wrap(pieces, 22, 96);
}

// The command line's paths are this system's own: their folders split off and joined by
// std::filesystem (on a POSIX system "a:b.txt" is a file named "a:b.txt" in the current folder, not
// b.txt on drive a:). They
// are UTF-8 on every system; std::filesystem is told so, as on Windows a plain string would be
// taken for the ANSI code page.
fs::path PathFromUtf8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8FromPath(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(name));
}

// What a person should know of a text once it is stored: how many characters Windows-1252 lacked;
// or, on a terminal, that a UTF-8 text carried unchanged will not read right on the handheld.
void PrintTextNotes(const Console& console, const std::string& source, uint64_t replaced, bool utf8BeyondAscii) {
    if (replaced > 0) {
        std::fprintf(console.err, "korvane: %s: %s\n", source.c_str(), ReplacedCharactersNote(replaced).c_str());
    } else if (utf8BeyondAscii) {
        std::fprintf(console.err,
                     "korvane: %s: hint: this UTF-8 text will show wrong characters on the handheld; "
                     "--text-encoding windows-1252 converts it\n",
                     source.c_str());
    }
}

int RunConvert(const ParsedArgs& parsed, const Console& console) {
    if (parsed.operands.empty()) return UsageError(console, "convert", "no SOURCE given");
    if (parsed.has("output") && parsed.operands.size() > 1) {
        return UsageError(console, "convert", "--output names one file; with several sources use --out-dir");
    }
    if (parsed.has("output") && parsed.has("out-dir")) {
        return UsageError(console, "convert", "give --output or --out-dir, not both");
    }
    ConversionOptions options;
    if (parsed.has("threads")) {
        const std::string& text = parsed.values.at("threads");
        char* end = nullptr;
        const unsigned long n = std::strtoul(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || n > 256 || text[0] == '-') {
            return UsageError(console, "convert", "--threads takes a number from 0 (one per processor) to 256");
        }
        options.threads = static_cast<unsigned>(n);
    }

    TextEncoding textEncoding = TextEncoding::kBytes;
    if (parsed.has("text-encoding")) {
        const std::optional<TextEncoding> named = TextEncodingNamed(parsed.values.at("text-encoding"));
        if (!named) return UsageError(console, "convert", "--text-encoding takes 'bytes' or 'windows-1252'");
        textEncoding = *named;
    }

    struct Job {
        std::string source, type, name, output;
        std::string storedType, storedName;  // as the database holds them
    };
    std::vector<Job> jobs;
    std::set<std::string> outputs;
    for (const std::string& source : parsed.operands) {
        // The folder is this system's own; the file name is read as the dialog reads it.
        const PickedFile picked = PickFileName(Utf8FromPath(PathFromUtf8(source).filename()));
        Job job{source, "", picked.baseName, "", "", ""};
        if (parsed.has("type")) {
            job.type = parsed.values.at("type");
        } else if (picked.type) {
            job.type = std::string(*picked.type);
        } else {
            return UsageError(console, "convert", "'" + source + "': no type is known for the extension '" +
                                             picked.extension + "'; pass --type TYPE");
        }
        if (parsed.has("name")) job.name = parsed.values.at("name");
        // A name or type given is stored in the code page or refused when a character has no place
        // there; one taken from the file is stored as closely as the code page allows. Either is
        // then cut to the 31 bytes a database holds, at the last whole character, as the dialog
        // cuts it; a given name that is cut is told on standard error.
        const auto store = [&](const std::string& option, const std::string& text, std::string& stored) {
            if (!parsed.has(option)) {
                stored = StoredTextReplacing(text);
                return true;
            }
            const std::optional<std::string> converted = StoredText(text);
            if (converted) stored = *converted;
            return converted.has_value();
        };
        const char* const lacking = !store("type", job.type, job.storedType)   ? "--type"
                                    : !store("name", job.name, job.storedName) ? "--name"
                                                                               : nullptr;
        if (lacking != nullptr) {
            return UsageError(console, "convert", std::string(lacking) + " '" + parsed.values.at(lacking + 2) +
                                             "' has characters that this system's code page cannot store");
        }
        if (const std::string_view kept = FieldText(job.storedName); kept.size() < job.storedName.size()) {
            job.storedName = std::string(kept);
            if (parsed.has("name")) {
                PrintReport(console, source, "note: the name is cut to the 31 bytes a database holds",
                            "stored as \"" + VisibleText(ShownText(job.storedName)) + "\"");
            }
        }
        if (parsed.has("output")) {
            job.output = parsed.values.at("output");
        } else {
            const std::string folder = parsed.has("out-dir") ? parsed.values.at("out-dir") : std::string();
            job.output = JoinPath(folder, picked.outputName);
        }
        if (!outputs.insert(job.output).second) {
            return UsageError(console, "convert", "two sources would both be written to '" + job.output + "'");
        }
        jobs.push_back(job);
    }

    if (parsed.has("progress") && parsed.has("no-progress")) {
        return UsageError(console, "convert", "give --progress or --no-progress, not both");
    }
    const bool showProgress = parsed.has("progress") || (!parsed.has("no-progress") && console.errIsTerminal);
    std::atomic<bool>& interrupted = InterruptFlag(console);
    options.cancel = &interrupted;

    int status = kOk;
    for (const Job& job : jobs) {
        if (interrupted) return kInterrupted;
        const bool text = job.type == kTextType;
        options.textEncoding = text ? textEncoding : TextEncoding::kBytes;
        std::optional<ProgressLine> progress;
        if (showProgress) {
            // A converted text's progress counts its check too: no longer the pieces alone.
            progress.emplace(console, job.source,
                             job.type != kGrayscaleType && options.textEncoding == TextEncoding::kBytes);
            options.progress = [&progress](uint64_t done, uint64_t total) { progress->Update(done, total); };
        }
        ConversionReporter reporter(console, job.source, progress ? &*progress : nullptr);
        uint64_t replaced = 0;
        bool utf8BeyondAscii = false;
        options.replaced = &replaced;
        // The hint, for a person at a terminal who did not choose.
        const bool hint = text && console.errIsTerminal && !parsed.has("text-encoding");
        options.utf8BeyondAscii = hint ? &utf8BeyondAscii : nullptr;
        const bool converted = RunConversion(job.source, job.storedType, job.storedName, job.output, reporter, options);
        progress.reset();
        if (interrupted) {
            if (converted) TellWrittenDespiteInterrupt(console, job.output);
            return kInterrupted;
        }
        if (!converted) {
            status = kFailed;
            continue;
        }
        PrintTextNotes(console, job.source, replaced, utf8BeyondAscii);
        if (parsed.has("verbose")) {
            // The name as the database stores it, shown as inspect shows it.
            std::fprintf(console.out, "%s -> %s (type \"%s\", name \"%s\")\n", job.source.c_str(), job.output.c_str(),
                         job.type.c_str(), VisibleText(ShownText(job.storedName)).c_str());
        }
    }
    return status;
}

}  // namespace

const Command kConvert = {
    .name = "convert",
    .operands = "SOURCE...",
    .synopsis = "[--type TYPE] [--name NAME] [--output OUT | --out-dir DIR]",
    .summary = "convert files to databases (as the dialog's OK does)",
    .about = "Convert each SOURCE into a \".hdb\" database, one after another.\n",
    .options = {{"type", 't', true, "TYPE", TypeHelp()},
                {"name", 'n', true, "NAME",
                 "name of the database on the handheld (default: the base name);\n"
                 "cut to 31 bytes at the last whole character, with a note"},
                {"output", 'o', true, "OUT", "output path (only with one SOURCE; default: BASE.hdb)"},
                {"out-dir", 'd', true, "DIR", "folder for the outputs (default: the current folder)"},
                {"threads", 'j', true, "N", "compression threads (default: one per processor)"},
                {"text-encoding", '\0', true, "ENCODING",
                 "how a source of type \"Text\" is stored: 'bytes' unchanged (the\n"
                 "default), or 'windows-1252': converted from UTF-8 into the\n"
                 "handheld's character set, a character it lacks as a close plain\n"
                 "form or '?'; a source that is not UTF-8 is refused"},
                {"verbose", 'v', false, "", "say what was written"},
                {"progress", '\0', false, "",
                 "show how far each conversion is on standard error, on one line,\n"
                 "once it has run for half a second (the default when standard\n"
                 "error is a terminal)"},
                {"no-progress", '\0', false, "", "show no progress"}},
    .notes = "Ctrl+C (or SIGTERM) stops the conversion under way: its output file is not written and\n"
             "an earlier file of that name stays as it was; later sources are not converted, and the\n"
             "exit status is 130.\n",
    .run = RunConvert,
};

}  // namespace korvane::cli
