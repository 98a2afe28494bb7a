// korvane: the command line beside the desktop dialog. Converts files to ".hdb" databases for the
// Helio handheld, checks and unpacks databases, and renders what the handheld will show.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/version.h"
#include "cli/png_writer.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "convert/conversion.h"
#include "convert/source_types.h"
#include "gray/packed_bitmap.h"
#include "hdb/database.h"

namespace korvane::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

const char* const kMainHelp =
    "Usage: korvane COMMAND [OPTION]... ARGUMENT...\n"
    "Pack files into \".hdb\" databases for the Helio handheld, and look inside them.\n"
    "\n"
    "Commands:\n"
    "  convert SOURCE...       convert files to databases (as the dialog's OK does)\n"
    "  inspect FILE.hdb...     show a database's layout and verify every record\n"
    "  extract FILE.hdb        write a database's payload back out\n"
    "  preview INPUT           render the grayscale bitmaps of a database or picture as PNG\n"
    "\n"
    "  --help                  show this help, or a command's help after the command\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when a conversion or check failed, 2 on a usage error, 130 when a\n"
    "conversion was interrupted (Ctrl+C).\n";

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

// The pieces, separated by spaces, on lines of at most `width` characters; every line after the
// first is indented by `indent` spaces. A piece is never broken.
std::string Wrap(const std::vector<std::string>& pieces, size_t indent, size_t width) {
    std::string out;
    size_t column = indent;
    for (const std::string& word : pieces) {
        if (column > indent && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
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

std::string ConvertHelp() {
    // The type's text: the extensions of the source-type table, each type's group kept on one line.
    std::vector<std::string> pieces = Words("Helio file type (default: from the extension:");
    const std::vector<std::string> groups = ExtensionsByType();
    for (size_t i = 0; i < groups.size(); ++i) pieces.push_back(groups[i] + (i + 1 < groups.size() ? "," : ")."));
    for (std::string& word : Words("\"GrayscaleFile2\" converts a BMP, JPEG, PNG, GIF or WebP picture into 4-bit "
                                   "grayscale bitmaps; "
                                   "every other type carries the bytes unchanged.")) {
        pieces.push_back(std::move(word));
    }
    return "Usage: korvane convert SOURCE... [--type TYPE] [--name NAME] [--output OUT | --out-dir DIR]\n"
           "Convert each SOURCE into a \".hdb\" database, one after another.\n"
           "\n"
           "  -t, --type TYPE     " +
           Wrap(pieces, 22, 96) +
           "\n"
           "  -n, --name NAME     name of the database on the handheld (default: the base name)\n"
           "  -o, --output OUT    output path (only with one SOURCE; default: BASE.hdb)\n"
           "  -d, --out-dir DIR   folder for the outputs (default: the current folder)\n"
           "  -j, --threads N     compression threads (default: one per processor)\n"
           "  -v, --verbose       say what was written\n"
           "      --progress      show how far each conversion is on standard error, on one line,\n"
           "                      once it has run for half a second (the default when standard\n"
           "                      error is a terminal)\n"
           "      --no-progress   show no progress\n"
           "  -h, --help          show this help\n"
           "\n"
           "Ctrl+C (or SIGTERM) stops the conversion under way: its output file is not written and\n"
           "an earlier file of that name stays as it was; later sources are not converted, and the\n"
           "exit status is 130.\n";
}

const char* const kInspectHelp =
    "Usage: korvane inspect FILE.hdb... [--json]\n"
    "Show each database's name, type, records and payload, and verify every byte of it.\n"
    "For \"GrayscaleFile2\" databases the sizes of the two bitmaps are shown too.\n"
    "\n"
    "      --json          print a JSON array, one object per file\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status 1 when any file is damaged.\n";

const char* const kExtractHelp =
    "Usage: korvane extract FILE.hdb [--output OUT]\n"
    "Write the payload of a database back out: for a raw type, the original file's bytes.\n"
    "\n"
    "  -o, --output OUT    file to write, or - for standard output (the default when standard\n"
    "                      output is not a terminal)\n"
    "  -h, --help          show this help\n";

const char* const kPreviewHelp =
    "Usage: korvane preview INPUT --output OUT.png\n"
    "Render the two packed bitmaps as the handheld shows them (level k as gray 240 - 16k): the\n"
    "full-size bitmap on the left, the reduced one beside it. INPUT is a \"GrayscaleFile2\" .hdb\n"
    "database, or a BMP, JPEG, PNG, GIF or WebP picture, which is converted in memory (only the\n"
    "PNG is written).\n"
    "\n"
    "  -o, --output OUT    the PNG file to write\n"
    "  -h, --help          show this help\n";

// Prints each message as "korvane: FILE: message", with its detail in brackets behind it.
void PrintReport(std::string_view file, std::string_view message, std::string_view detail) {
    std::fprintf(stderr, "korvane: %.*s: %.*s", static_cast<int>(file.size()), file.data(),
                 static_cast<int>(message.size()), message.data());
    if (!detail.empty()) std::fprintf(stderr, " (%.*s)", static_cast<int>(detail.size()), detail.data());
    std::fputc('\n', stderr);
}

class StderrReporter final : public Reporter {
public:
    explicit StderrReporter(std::string file) : file_(std::move(file)) {}

protected:
    void Tell(std::string_view message, std::string_view detail) override { PrintReport(file_, message, detail); }

private:
    std::string file_;
};

// How far a conversion is, on one line of standard error that each update overwrites
// ("korvane: story.txt: 42% (1234 of 2938 pieces)"), shown only once the conversion has run for
// a moment so that quick ones print nothing. The moment is half a second;
// KORVANE_PROGRESS_DELAY_MS=N sets another (the tests use 0).
class ProgressLine {
public:
    ProgressLine(std::string file, bool pieces) : file_(std::move(file)), pieces_(pieces) {
        const char* delay = std::getenv("KORVANE_PROGRESS_DELAY_MS");
        if (delay != nullptr && *delay != '\0') delay_ = std::chrono::milliseconds(std::strtoul(delay, nullptr, 10));
    }
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(uint64_t done, uint64_t total) {
        if (!shown_ && Clock::now() - start_ < delay_) return;
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (shown_ && percent == percent_) return;  // at most one line per percent
        std::string line = "korvane: " + file_ + ": " + std::to_string(percent) + "%";
        if (pieces_) line += " (" + std::to_string(done) + " of " + std::to_string(total) + " pieces)";
        // Spaces over what is left of a longer line before.
        const size_t width = line.size();
        if (line.size() < width_) line.append(width_ - line.size(), ' ');
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        width_ = width;
        percent_ = percent;
        shown_ = true;
    }

    // Ends the line, if one is shown: a terminal's is wiped, so that the prompt or a message
    // takes its place; elsewhere (a log) it stays, ended with a newline.
    void End() {
        if (!shown_) return;
        if (IsTerminal(stderr)) {
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        } else {
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::string file_;
    bool pieces_;
    Clock::time_point start_ = Clock::now();
    Clock::duration delay_ = std::chrono::milliseconds(500);
    bool shown_ = false;
    int percent_ = -1;
    size_t width_ = 0;
};

// A reporter for a conversion that may be showing its progress line: the line ends first.
class ConversionReporter final : public Reporter {
public:
    ConversionReporter(std::string file, ProgressLine* progress) : file_(std::move(file)), progress_(progress) {}

protected:
    void Tell(std::string_view message, std::string_view detail) override {
        if (progress_ != nullptr) progress_->End();
        PrintReport(file_, message, detail);
    }

private:
    std::string file_;
    ProgressLine* progress_;
};

// Ctrl+C and SIGTERM ask the conversion under way to stop (its temporary file is removed and any
// old output stays); a second one ends the program at once. The one place the program meets the
// system's interrupts: on Windows the C runtime turns the console's Ctrl+C into SIGINT.
std::atomic<bool>* g_interrupted = nullptr;

extern "C" void OnInterrupt(int number) {
    if (g_interrupted->exchange(true)) {
        RemoveTemporaryFilesNow();
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
}

void StopOnInterrupt(std::atomic<bool>& flag) {
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
    g_interrupted = &flag;
#ifdef _WIN32
    // The C runtime turns the console's Ctrl+C into SIGINT.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#else
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

constexpr int kInterrupted = 130;  // as a shell reports a command ended by Ctrl+C

int UsageError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "korvane: %s\nTry 'korvane %s%s--help' for more information.\n", message.c_str(),
                 command.c_str(), command.empty() ? "" : " ");
    return kUsage;
}

// The options of one command, parsed by getopt_long as POSIX tools parse theirs: "--name value",
// "--name=value", "-n value", "-nvalue", bundled flags ("-vj3"), options after operands, and
// "--" ending the options. Everything else is an operand.
struct OptionSpec {
    std::string longName;
    char shortName;  // '\0': long form only
    bool takesValue;
};

struct ParsedArgs {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> operands;
    std::string error;
    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

ParsedArgs Parse(std::vector<std::string> args, const std::vector<OptionSpec>& specs) {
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

bool IsHdbPath(std::string_view path) { return EndsWithIgnoringCase(path, ".hdb"); }

// The command line's paths are this system's own: split and joined by std::filesystem (on a POSIX
// system "a:b.txt" is a file named "a:b.txt" in the current folder, not b.txt on drive a:). They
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

// ---- convert ----

int Convert(const std::vector<std::string>& args) {
    const ParsedArgs parsed = Parse(args, {{"type", 't', true},
                                           {"name", 'n', true},
                                           {"output", 'o', true},
                                           {"out-dir", 'd', true},
                                           {"threads", 'j', true},
                                           {"verbose", 'v', false},
                                           {"progress", '\0', false},
                                           {"no-progress", '\0', false},
                                           {"help", 'h', false}});
    if (!parsed.error.empty()) return UsageError("convert", parsed.error);
    if (parsed.has("help")) {
        std::fputs(ConvertHelp().c_str(), stdout);
        return kOk;
    }
    if (parsed.operands.empty()) return UsageError("convert", "no SOURCE given");
    if (parsed.has("output") && parsed.operands.size() > 1) {
        return UsageError("convert", "--output names one file; with several sources use --out-dir");
    }
    if (parsed.has("output") && parsed.has("out-dir")) {
        return UsageError("convert", "give --output or --out-dir, not both");
    }
    ConversionOptions options;
    if (parsed.has("threads")) {
        const std::string& text = parsed.values.at("threads");
        char* end = nullptr;
        const unsigned long n = std::strtoul(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || n > 256 || text[0] == '-') {
            return UsageError("convert", "--threads takes a number from 0 (one per processor) to 256");
        }
        options.threads = static_cast<unsigned>(n);
    }

    struct Job {
        std::string source, type, name, output;
        std::string storedType, storedName;  // as the database holds them
    };
    std::vector<Job> jobs;
    std::set<std::string> outputs;
    for (const std::string& source : parsed.operands) {
        const fs::path path = PathFromUtf8(source);
        const std::string baseName = Utf8FromPath(path.stem());
        const std::string extension = Utf8FromPath(path.extension());
        Job job{source, "", baseName, "", "", ""};
        if (parsed.has("type")) {
            job.type = parsed.values.at("type");
        } else if (const auto type = TypeForExtension(extension)) {
            job.type = std::string(*type);
        } else {
            return UsageError("convert", "'" + source + "': no type is known for the extension '" + extension +
                                             "'; pass --type TYPE");
        }
        if (parsed.has("name")) job.name = parsed.values.at("name");
        // A name or type given is stored exactly or refused; one taken from the file is stored as
        // closely as the code page allows.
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
            return UsageError("convert", std::string(lacking) + " '" + parsed.values.at(lacking + 2) +
                                             "' has characters that this system's code page cannot store");
        }
        if (parsed.has("output")) {
            job.output = parsed.values.at("output");
        } else {
            const std::string folder = parsed.has("out-dir") ? parsed.values.at("out-dir") : std::string();
            job.output = JoinPath(folder, baseName + ".hdb");
        }
        if (!outputs.insert(job.output).second) {
            return UsageError("convert", "two sources would both be written to '" + job.output + "'");
        }
        jobs.push_back(job);
    }

    if (parsed.has("progress") && parsed.has("no-progress")) {
        return UsageError("convert", "give --progress or --no-progress, not both");
    }
    const bool showProgress = parsed.has("progress") || (!parsed.has("no-progress") && IsTerminal(stderr));
    static std::atomic<bool> interrupted{false};
    StopOnInterrupt(interrupted);
    options.cancel = &interrupted;

    int status = kOk;
    for (const Job& job : jobs) {
        if (interrupted) return kInterrupted;
        std::optional<ProgressLine> progress;
        if (showProgress) {
            progress.emplace(job.source, job.type != kGrayscaleType);
            options.progress = [&progress](uint64_t done, uint64_t total) { progress->Update(done, total); };
        }
        ConversionReporter reporter(job.source, progress ? &*progress : nullptr);
        const bool converted = RunConversion(job.source, job.storedType, job.storedName, job.output, reporter, options);
        progress.reset();
        if (interrupted) return kInterrupted;
        if (!converted) {
            status = kFailed;
            continue;
        }
        if (parsed.has("verbose")) {
            std::printf("%s -> %s (type \"%s\", name \"%s\")\n", job.source.c_str(), job.output.c_str(),
                        job.type.c_str(), job.name.c_str());
        }
    }
    return status;
}

// ---- inspect ----

// A stored text for a terminal: as the JSON output reads it, so that text that is not UTF-8 (a
// name stored by the Windows build in its code page) never reaches the terminal as raw bytes:
// each byte from 0x80 on stands for the Latin-1 character of that number.
std::string TerminalText(std::string_view stored) {
    const std::string shown = ShownText(stored);
    if (IsValidUtf8(shown)) return shown;
    std::string out;
    for (const unsigned char c : shown) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Inspection {
    std::string path;
    std::optional<DatabaseContents> db;
    std::optional<std::array<PackedBitmapView, 2>> bitmaps;  // GrayscaleFile2 only
    std::string damage, detail;                              // the report when damaged
};

Inspection InspectOne(const std::string& path) {
    Inspection result;
    result.path = path;
    CollectingReporter reporter;
    // Every piece is verified and dropped; only a picture's bitmaps are kept, to show their sizes.
    std::vector<uint8_t> pictures;
    result.db = ReadDatabasePieces(path, reporter, [&pictures](const DatabaseContents& db, std::span<const uint8_t> piece) {
        if (db.type == kGrayscaleType) {
            if (pictures.empty()) pictures.reserve(db.payloadLength);
            pictures.insert(pictures.end(), piece.begin(), piece.end());
        }
        return true;
    });
    if (result.db && result.db->type == kGrayscaleType) {
        result.db->payload = std::move(pictures);
        result.bitmaps = SplitGrayscalePayload(result.db->payload, reporter);
    }
    if (!reporter.messages.empty()) {
        result.damage = reporter.messages[0];
        result.detail = reporter.details[0];
    }
    return result;
}

// The report as the command line shows it: the message, then the detail in brackets.
std::string ReportText(const Inspection& in) {
    return in.detail.empty() ? in.damage : in.damage + " (" + in.detail + ")";
}

void PrintText(const Inspection& in) {
    std::printf("%s\n", in.path.c_str());
    if (in.db) {
        const DatabaseContents& db = *in.db;
        std::printf("  name:     \"%s\"\n  type:     \"%s\"\n  records:  %u\n  payload:  %u bytes\n",
                    TerminalText(db.name).c_str(), TerminalText(db.type).c_str(), db.recordCount, db.payloadLength);
        if (in.bitmaps) {
            const char* labels[] = {"full-size", "reduced"};
            for (int i = 0; i < 2; ++i) {
                const PackedBitmapView& b = (*in.bitmaps)[static_cast<size_t>(i)];
                std::printf("  bitmap:   %-9s %llu x %u (%u groups of 8 pixels per row), %zu bytes\n", labels[i],
                            static_cast<unsigned long long>(b.columns()), b.rowCount, b.groupsPerRow, b.length());
            }
        }
        std::printf("  %7s %10s %6s %7s %6s\n", "record", "offset", "prefix", "stored", "piece");
        for (size_t i = 0; i < db.records.size(); ++i) {
            const RecordInfo& r = db.records[i];
            if (i == 0) {
                std::printf("  %7zu %10u %6u %7u %6s  \"ZDOC\" header\n", i, r.offset, r.prefixSize, r.contentSize, "-");
            } else {
                std::printf("  %7zu %10u %6u %7u %6u\n", i, r.offset, r.prefixSize, r.contentSize, r.pieceSize);
            }
        }
    }
    std::printf("  verdict:  %s\n", in.damage.empty() ? "ok" : ("damaged: " + ReportText(in)).c_str());
}

void PrintJson(const Inspection& in, bool last) {
    std::printf("  {\"file\": %s, \"ok\": %s", JsonString(in.path).c_str(), in.damage.empty() ? "true" : "false");
    if (!in.damage.empty()) {
        std::printf(", \"error\": %s, \"detail\": %s", JsonString(in.damage).c_str(), JsonString(in.detail).c_str());
    }
    if (in.db) {
        const DatabaseContents& db = *in.db;
        std::printf(",\n   \"name\": %s, \"type\": %s, \"recordCount\": %u, \"payloadLength\": %u", JsonString(ShownText(db.name)).c_str(),
                    JsonString(ShownText(db.type)).c_str(), db.recordCount, db.payloadLength);
        if (in.bitmaps) {
            std::printf(",\n   \"bitmaps\": [");
            for (int i = 0; i < 2; ++i) {
                const PackedBitmapView& b = (*in.bitmaps)[static_cast<size_t>(i)];
                std::printf("%s{\"groupsPerRow\": %u, \"columns\": %llu, \"rows\": %u, \"length\": %zu}", i ? ", " : "",
                            b.groupsPerRow, static_cast<unsigned long long>(b.columns()), b.rowCount, b.length());
            }
            std::printf("]");
        }
        std::printf(",\n   \"records\": [");
        for (size_t i = 0; i < db.records.size(); ++i) {
            const RecordInfo& r = db.records[i];
            std::printf("%s\n     {\"index\": %zu, \"offset\": %u, \"prefix\": %u, \"stored\": %u", i ? "," : "", i,
                        r.offset, r.prefixSize, r.contentSize);
            if (i > 0) std::printf(", \"piece\": %u", r.pieceSize);
            std::printf("}");
        }
        std::printf("]");
    }
    std::printf("}%s\n", last ? "" : ",");
}

int Inspect(const std::vector<std::string>& args) {
    const ParsedArgs parsed = Parse(args, {{"json", '\0', false}, {"help", 'h', false}});
    if (!parsed.error.empty()) return UsageError("inspect", parsed.error);
    if (parsed.has("help")) {
        std::fputs(kInspectHelp, stdout);
        return kOk;
    }
    if (parsed.operands.empty()) return UsageError("inspect", "no FILE.hdb given");
    const bool json = parsed.has("json");
    int status = kOk;
    if (json) std::printf("[\n");
    for (size_t i = 0; i < parsed.operands.size(); ++i) {
        const Inspection in = InspectOne(parsed.operands[i]);
        if (!in.damage.empty()) {
            status = kFailed;
            PrintReport(in.path, in.damage, in.detail);
        }
        if (json) {
            PrintJson(in, i + 1 == parsed.operands.size());
        } else {
            PrintText(in);
        }
    }
    if (json) std::printf("]\n");
    return status;
}

// ---- extract ----

int Extract(const std::vector<std::string>& args) {
    const ParsedArgs parsed = Parse(args, {{"output", 'o', true}, {"help", 'h', false}});
    if (!parsed.error.empty()) return UsageError("extract", parsed.error);
    if (parsed.has("help")) {
        std::fputs(kExtractHelp, stdout);
        return kOk;
    }
    if (parsed.operands.size() != 1) return UsageError("extract", "give exactly one FILE.hdb");
    std::string output = parsed.has("output") ? parsed.values.at("output") : "-";
    if (output == "-" && !parsed.has("output") && IsTerminal(stdout)) {
        return UsageError("extract", "standard output is a terminal; pass --output OUT (or redirect it)");
    }
    const std::string& input = parsed.operands[0];
    StderrReporter reporter(input);
    // The payload goes out a piece at a time as it is verified, and is never held whole. A file is
    // opened at the first piece (a database refused from its header leaves nothing behind), takes
    // the place of any old file only once complete, and is never the database itself.
    StderrReporter outputReporter(output);
    OutputFile file;
    OutputOptions options;
    options.protectedPath = input == "-" ? "/dev/stdin" : input;
    options.sequential = true;
    bool opened = false;
    const auto db = ReadDatabasePieces(input, reporter, [&](const DatabaseContents&, std::span<const uint8_t> piece) {
        if (output == "-") {
            if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
            PrintReport("-", kUnableToWriteOutput, {});
            return false;
        }
        if (!opened) {
            opened = true;
            if (!file.Open(output, {kUnableToCreateOutput, kUnableToWriteOutput}, outputReporter, options)) return false;
        }
        return file.Write(piece);
    });
    if (!db) return kFailed;
    if (output == "-") {
        if (std::fflush(stdout) != 0) {
            PrintReport("-", kUnableToWriteOutput, {});
            return kFailed;
        }
        return kOk;
    }
    return file.Commit() ? kOk : kFailed;
}

// ---- preview ----

int Preview(const std::vector<std::string>& args) {
    const ParsedArgs parsed = Parse(args, {{"output", 'o', true}, {"help", 'h', false}});
    if (!parsed.error.empty()) return UsageError("preview", parsed.error);
    if (parsed.has("help")) {
        std::fputs(kPreviewHelp, stdout);
        return kOk;
    }
    if (parsed.operands.size() != 1) return UsageError("preview", "give exactly one INPUT");
    if (!parsed.has("output")) return UsageError("preview", "--output OUT.png is required");
    const std::string& input = parsed.operands[0];
    const std::string& output = parsed.values.at("output");
    StderrReporter reporter(input);

    std::vector<uint8_t> payload;
    if (IsHdbPath(input)) {
        auto db = ReadDatabase(input, reporter);
        if (!db) return kFailed;
        if (db->type != kGrayscaleType) {
            reporter.Report(kUnableToPreviewType, "its type is \"" + ShownText(db->type) + "\"; only \"GrayscaleFile2\" holds pictures");
            return kFailed;
        }
        payload = std::move(db->payload);
    } else {
        auto built = BuildPayload(input, std::string(kGrayscaleType), reporter);
        if (!built) return kFailed;
        payload.assign(built->data(), built->data() + built->size());
    }
    const auto bitmaps = SplitGrayscalePayload(payload, reporter);
    if (!bitmaps) return kFailed;

    // Full size on the left, the reduced copy 8 pixels to its right, on white.
    const PackedBitmapView& full = (*bitmaps)[0];
    const PackedBitmapView& small = (*bitmaps)[1];
    constexpr uint32_t kGap = 8;
    // The canvas is allocated whole, one byte a pixel: at most 2 GiB. A very narrow, very tall
    // picture makes a canvas many times its own size (the gap and the reduced copy beside every row).
    constexpr uint64_t kMostCanvasPixels = uint64_t{1} << 31;
    const uint64_t width64 = full.columns() + kGap + small.columns();
    const uint64_t height64 = std::max<uint64_t>({uint64_t{full.rowCount}, uint64_t{small.rowCount}, uint64_t{1}});
    if (width64 * height64 > kMostCanvasPixels || width64 > 0x7FFFFFFF) {
        reporter.Report(kUnableToPreviewLarge);
        return kFailed;
    }
    const auto width = static_cast<uint32_t>(width64), height = static_cast<uint32_t>(height64);
    std::vector<uint8_t> canvas(static_cast<size_t>(width) * height, 255);
    auto draw = [&](const PackedBitmapView& bitmap, uint32_t left) {
        for (uint32_t y = 0; y < bitmap.rowCount; ++y) {
            uint8_t* row = canvas.data() + static_cast<size_t>(y) * width + left;
            for (uint32_t x = 0; x < bitmap.columns(); ++x) row[x] = LevelGray(bitmap.Level(x, y));
        }
    };
    draw(full, 0);
    draw(small, static_cast<uint32_t>(full.columns()) + kGap);
    std::string problem;
    const std::vector<uint8_t> png = EncodeGrayPng(width, height, canvas, problem);
    if (png.empty()) {
        PrintReport(output, kUnableToWriteOutput, problem.empty() ? "the PNG could not be made" : problem);
        return kFailed;
    }
    StderrReporter outputReporter(output);
    OutputOptions options;
    options.protectedPath = input;
    if (!ReplaceFile(output, png, {kUnableToCreateOutput, kUnableToWriteOutput}, outputReporter, options)) {
        return kFailed;
    }
    return kOk;
}

}  // namespace

int Run(std::vector<std::string> args) {
    if (args.empty()) {
        std::fputs(kMainHelp, stderr);
        return kUsage;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kMainHelp, stdout);
        return kOk;
    }
    if (command == "--version") {
        std::printf("korvane %.*s\n", static_cast<int>(korvane::kVersion.size()), korvane::kVersion.data());
        return kOk;
    }
    if (command == "convert") return Convert(args);
    if (command == "inspect") return Inspect(args);
    if (command == "extract") return Extract(args);
    if (command == "preview") return Preview(args);
    return UsageError("", "unknown command '" + command + "'");
}

}  // namespace korvane::cli
