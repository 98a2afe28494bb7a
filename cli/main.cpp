// korvane: the command line beside the desktop dialog. Converts files to ".hdb" databases for the
// Helio handheld, checks and unpacks databases, and renders what the handheld will show.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/png_writer.h"
#include "cli/run.h"
#include "convert/conversion.h"
#include "convert/grayscale_payload.h"
#include "convert/source_types.h"
#include "hdb/database.h"

namespace korvane::cli {
namespace {

constexpr const char* kVersion = "1.0.0.1";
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
    "Exit status: 0 on success, 1 when a conversion or check failed, 2 on a usage error.\n";

const char* const kConvertHelp =
    "Usage: korvane convert SOURCE... [--type TYPE] [--name NAME] [--output OUT | --out-dir DIR]\n"
    "Convert each SOURCE into a \".hdb\" database, one after another.\n"
    "\n"
    "  -t, --type TYPE     Helio file type (default: from the extension: .bas BASIC, .pdb FontPDB,\n"
    "                      .jpg .bmp GrayscaleFile2, .hex Hugo, .gam TADS, .z3 .z5 .z Frotz,\n"
    "                      .txt .doc Text). \"GrayscaleFile2\" converts a BMP or JPEG picture into\n"
    "                      4-bit grayscale bitmaps; every other type carries the bytes unchanged.\n"
    "  -n, --name NAME     name of the database on the handheld (default: the base name)\n"
    "  -o, --output OUT    output path (only with one SOURCE; default: BASE.hdb)\n"
    "  -d, --out-dir DIR   folder for the outputs (default: the current folder)\n"
    "  -j, --threads N     compression threads (default: one per processor)\n"
    "  -v, --verbose       say what was written\n"
    "  -h, --help          show this help\n";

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
    "database, or a BMP or JPEG picture, which is converted in memory (only the PNG is written).\n"
    "\n"
    "  -o, --output OUT    the PNG file to write\n"
    "  -h, --help          show this help\n";

// Prints each message as "korvane: FILE: message", with its detail in brackets behind it.
class StderrReporter final : public Reporter {
public:
    explicit StderrReporter(std::string file) : file_(std::move(file)) {}
    int count() const { return count_; }

protected:
    void Tell(std::string_view message, std::string_view detail) override {
        std::fprintf(stderr, "korvane: %s: %.*s", file_.c_str(), static_cast<int>(message.size()), message.data());
        if (!detail.empty()) std::fprintf(stderr, " (%.*s)", static_cast<int>(detail.size()), detail.data());
        std::fputc('\n', stderr);
        ++count_;
    }

private:
    std::string file_;
    int count_ = 0;
};

int UsageError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "korvane: %s\nTry 'korvane %s%s--help' for more information.\n", message.c_str(),
                 command.c_str(), command.empty() ? "" : " ");
    return kUsage;
}

// A small option parser: "--name value", "--name=value", "-n value", flags, and "--" ending
// the options. Everything else is an operand.
struct OptionSpec {
    std::string longName;
    char shortName;
    bool takesValue;
};

struct ParsedArgs {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> operands;
    std::string error;
    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

ParsedArgs Parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2);
            if (const size_t eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            for (const auto& s : specs) {
                if (s.longName == name) spec = &s;
            }
        } else if (arg.size() == 2) {
            for (const auto& s : specs) {
                if (s.shortName == arg[1]) spec = &s;
            }
        }
        if (spec == nullptr) {
            parsed.error = "unknown option '" + arg + "'";
            return parsed;
        }
        if (!spec->takesValue) {
            if (inlineValue) {
                parsed.error = "option '--" + spec->longName + "' takes no value";
                return parsed;
            }
            parsed.flags.insert(spec->longName);
            continue;
        }
        if (parsed.values.count(spec->longName)) {
            parsed.error = "option '--" + spec->longName + "' given twice";
            return parsed;
        }
        if (inlineValue) {
            parsed.values[spec->longName] = *inlineValue;
        } else if (i + 1 < args.size()) {
            parsed.values[spec->longName] = args[++i];
        } else {
            parsed.error = "option '" + arg + "' needs a value";
            return parsed;
        }
    }
    return parsed;
}

bool IsHdbPath(std::string_view path) {
    return path.size() >= 4 && EqualsIgnoringCase(path.substr(path.size() - 4), ".hdb");
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// ---- convert ----

int Convert(const std::vector<std::string>& args) {
    const ParsedArgs parsed = Parse(args, {{"type", 't', true},
                                           {"name", 'n', true},
                                           {"output", 'o', true},
                                           {"out-dir", 'd', true},
                                           {"threads", 'j', true},
                                           {"verbose", 'v', false},
                                           {"help", 'h', false}});
    if (!parsed.error.empty()) return UsageError("convert", parsed.error);
    if (parsed.has("help")) {
        std::fputs(kConvertHelp, stdout);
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
    };
    std::vector<Job> jobs;
    std::set<std::string> outputs;
    for (const std::string& source : parsed.operands) {
        const PathParts parts = SplitPath(source);
        Job job{source, "", parts.baseName, ""};
        if (parsed.has("type")) {
            job.type = parsed.values.at("type");
        } else if (const auto type = TypeForExtension(parts.extension)) {
            job.type = std::string(*type);
        } else {
            return UsageError("convert", "'" + source + "': no type is known for the extension '" + parts.extension +
                                             "'; pass --type TYPE");
        }
        if (parsed.has("name")) job.name = parsed.values.at("name");
        if (parsed.has("output")) {
            job.output = parsed.values.at("output");
        } else {
            const std::string folder = parsed.has("out-dir") ? parsed.values.at("out-dir") : std::string();
            job.output = JoinPath(folder, parts.baseName + ".hdb");
        }
        if (!outputs.insert(job.output).second) {
            return UsageError("convert", "two sources would both be written to '" + job.output + "'");
        }
        jobs.push_back(job);
    }

    int status = kOk;
    for (const Job& job : jobs) {
        StderrReporter reporter(job.source);
        if (!RunConversion(job.source, job.type, job.name, job.output, reporter, options)) {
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

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);  // bytes shown as Latin-1
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

struct Inspection {
    std::string path;
    std::optional<DatabaseContents> db;
    std::string damage;                                     // the reader's message when damaged
    std::optional<std::array<PackedBitmapView, 2>> bitmaps;  // GrayscaleFile2 only
    std::string bitmapProblem;
};

Inspection InspectOne(const std::string& path) {
    Inspection result;
    result.path = path;
    CollectingReporter reporter;
    result.db = ReadDatabase(path, reporter);
    if (!result.db) {
        result.damage = reporter.messages.empty() ? "Unable to read database" : reporter.messages[0];
        return result;
    }
    if (result.db->type == kGrayscaleType) {
        result.bitmaps = SplitGrayscalePayload(result.db->payload, result.bitmapProblem);
        if (!result.bitmaps) result.damage = "Unable to read the grayscale payload: " + result.bitmapProblem;
    }
    return result;
}

void PrintText(const Inspection& in) {
    std::printf("%s\n", in.path.c_str());
    if (in.db) {
        const DatabaseContents& db = *in.db;
        std::printf("  name:     \"%s\"\n  type:     \"%s\"\n  records:  %u\n  payload:  %u bytes\n", db.name.c_str(),
                    db.type.c_str(), db.recordCount, db.payloadLength);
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
    std::printf("  verdict:  %s\n", in.damage.empty() ? "ok" : ("damaged: " + in.damage).c_str());
}

void PrintJson(const Inspection& in, bool last) {
    std::printf("  {\"file\": %s, \"ok\": %s", JsonString(in.path).c_str(), in.damage.empty() ? "true" : "false");
    if (!in.damage.empty()) std::printf(", \"error\": %s", JsonString(in.damage).c_str());
    if (in.db) {
        const DatabaseContents& db = *in.db;
        std::printf(",\n   \"name\": %s, \"type\": %s, \"recordCount\": %u, \"payloadLength\": %u", JsonString(db.name).c_str(),
                    JsonString(db.type).c_str(), db.recordCount, db.payloadLength);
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
            std::fprintf(stderr, "korvane: %s: %s\n", in.path.c_str(), in.damage.c_str());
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
    if (output == "-" && !parsed.has("output") && isatty(STDOUT_FILENO)) {
        return UsageError("extract", "standard output is a terminal; pass --output OUT (or redirect it)");
    }
    const std::string& input = parsed.operands[0];
    StderrReporter reporter(input);
    const auto db = ReadDatabase(input, reporter);
    if (!db) return kFailed;

    if (output == "-") {
        if (std::fwrite(db->payload.data(), 1, db->payload.size(), stdout) != db->payload.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "korvane: -: Unable to write output file\n");
            return kFailed;
        }
        return kOk;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "korvane: %s: Unable to create output file\n", output.c_str());
        return kFailed;
    }
    out.write(reinterpret_cast<const char*>(db->payload.data()), static_cast<std::streamsize>(db->payload.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "korvane: %s: Unable to write output file\n", output.c_str());
        std::remove(output.c_str());
        return kFailed;
    }
    return kOk;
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
            reporter.Report("Unable to preview a database of type \"" + db->type + "\": only \"GrayscaleFile2\" holds pictures");
            return kFailed;
        }
        payload = std::move(db->payload);
    } else {
        auto built = BuildPayload(input, std::string(kGrayscaleType), reporter);
        if (!built) return kFailed;
        payload.assign(built->data(), built->data() + built->size());
    }
    std::string problem;
    const auto bitmaps = SplitGrayscalePayload(payload, problem);
    if (!bitmaps) {
        reporter.Report("Unable to read the grayscale payload: " + problem);
        return kFailed;
    }

    // Full size on the left, the reduced copy 8 pixels to its right, on white.
    const PackedBitmapView& full = (*bitmaps)[0];
    const PackedBitmapView& small = (*bitmaps)[1];
    constexpr uint32_t kGap = 8;
    const uint64_t width64 = full.columns() + kGap + small.columns();
    const uint64_t height64 = std::max<uint64_t>({uint64_t{full.rowCount}, uint64_t{small.rowCount}, uint64_t{1}});
    if (width64 * height64 > (uint64_t{1} << 31) || width64 > 0x7FFFFFFF) {
        reporter.Report("Unable to preview a picture this large");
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
    if (!WriteGrayPng(output, width, height, canvas)) {
        std::fprintf(stderr, "korvane: %s: Unable to write output file\n", output.c_str());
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
        std::printf("korvane %s\n", kVersion);
        return kOk;
    }
    if (command == "convert") return Convert(args);
    if (command == "inspect") return Inspect(args);
    if (command == "extract") return Extract(args);
    if (command == "preview") return Preview(args);
    return UsageError("", "unknown command '" + command + "'");
}

}  // namespace korvane::cli

#ifndef _WIN32
// Windows starts at wmain (main_win32.cpp), with the arguments in UTF-16.
int main(int argc, char** argv) { return korvane::cli::Run({argv + 1, argv + argc}); }
#endif
