// korvane inspect: each database's layout, every byte verified, as text or as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "convert/inspection.h"

namespace korvane::cli {
namespace {

void PrintText(const Console& console, const std::string& path, const Inspection& in) {
    std::FILE* out = console.out;
    std::fprintf(out, "%s\n", path.c_str());
    if (in.db) {
        // As the JSON output reads them, and escaped where a terminal would act on them: text that
        // is not UTF-8 (a name stored by the Windows build in its code page) never reaches the
        // terminal as raw bytes, nor does a control character (an escape sequence in a name).
        const DatabaseContents& db = *in.db;
        std::fprintf(out, "  name:     \"%s\"\n  type:     \"%s\"\n  records:  %u\n  payload:  %u bytes\n",
                     VisibleText(ShownText(db.name)).c_str(), VisibleText(ShownText(db.type)).c_str(), db.recordCount,
                     db.payloadLength);
        if (in.bitmaps) {
            const char* labels[] = {"full-size", "reduced"};
            for (size_t i = 0; i < 2; ++i) {
                const PackedBitmapView& b = (*in.bitmaps)[i];
                std::fprintf(out, "  bitmap:   %-9s %llu x %u (%u groups of 8 pixels per row), %zu bytes\n", labels[i],
                             static_cast<unsigned long long>(b.columns()), b.rowCount, b.groupsPerRow, b.length());
            }
        }
        std::fprintf(out, "  %7s %10s %6s %7s %6s\n", "record", "offset", "prefix", "stored", "piece");
        for (size_t i = 0; i < db.records.size(); ++i) {
            const RecordInfo& r = db.records[i];
            if (i == 0) {
                std::fprintf(out, "  %7zu %10u %6u %7u %6s  %s\n", i, r.offset, r.prefixSize, r.contentSize, "-",
                             HeaderRecordLabel().c_str());
            } else {
                std::fprintf(out, "  %7zu %10u %6u %7u %6u\n", i, r.offset, r.prefixSize, r.contentSize, r.pieceSize);
            }
        }
    }
    const std::string report = in.detail.empty() ? in.damage : in.damage + " (" + in.detail + ")";
    std::fprintf(out, "  verdict:  %s\n", in.damage.empty() ? "ok" : ("damaged: " + report).c_str());
}

// One object per file on a line of its own, each printed as soon as its file is read.
void PrintJson(const Console& console, const std::string& path, const Inspection& in, bool last) {
    nlohmann::ordered_json json = {{"file", Utf8OrLatin1(path)}};
    json.update(InspectionJson(in));
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(console.out, "  %s%s\n", text.c_str(), last ? "" : ",");
}

int RunInspect(const ParsedArgs& parsed, const Console& console) {
    if (parsed.operands.empty()) return UsageError(console, "inspect", "no FILE.hdb given");
    const bool json = parsed.has("json");
    int status = kOk;
    if (json) std::fputs("[\n", console.out);
    for (size_t i = 0; i < parsed.operands.size(); ++i) {
        const std::string& path = parsed.operands[i];
        const Inspection in = InspectDatabase(path);
        if (!in.damage.empty()) {
            status = kFailed;
            PrintReport(console, path, in.damage, in.detail);
        }
        if (json) {
            PrintJson(console, path, in, i + 1 == parsed.operands.size());
        } else {
            PrintText(console, path, in);
        }
    }
    if (json) std::fputs("]\n", console.out);
    return status;
}

}  // namespace

const Command kInspect = {
    .name = "inspect",
    .operands = "FILE.hdb...",
    .synopsis = "[--json]",
    .summary = "show a database's layout and verify every record",
    .about = "Show each database's name, type, records and payload, and verify every byte of it.\n"
             "For \"GrayscaleFile2\" databases the sizes of the two bitmaps are shown too. A name or type\n"
             "is shown between quotes with control characters, quotes and backslashes escaped (\\x1B, \\\", \\\\).\n",
    .options = {{"json", '\0', false, "", "print a JSON array, one object per file"}},
    .notes = "Exit status 1 when any file is damaged.\n",
    .run = RunInspect,
};

}  // namespace korvane::cli
