// The backend-independent half of the file dialogs: filters and the dialog request itself.
#include <cstddef>

#include "base/text.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"

namespace korvane::platform {
namespace {

// The result is a view into the caller's text; blanks inside it stay.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    // With <=, a bar at the very end still yields a last empty field: "a|b||" splits into "a",
    // "b", "" and "", so the ending pair is seen as one.
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        const size_t end = bar == std::string_view::npos ? filter.size() : bar;
        fields.push_back(filter.substr(start, end - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    std::vector<FileFilterEntry> entries;
    // Fields go in pairs, so a last description with no partner is never read.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].empty()) break;  // the "||" that ends the filter
        FileFilterEntry entry;
        entry.description = std::string(fields[i]);
        std::string_view patterns = fields[i + 1];
        while (!patterns.empty()) {
            const size_t semi = patterns.find(';');
            const std::string_view one = Trim(patterns.substr(0, semi));
            if (!one.empty()) entry.patterns.emplace_back(one);
            if (semi == std::string_view::npos) break;
            patterns.remove_prefix(semi + 1);
        }
        // A list of only blanks and semicolons leaves no pattern and its entry is skipped, so
        // indexes into the result count kept entries only.
        if (!entry.patterns.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    if (pattern == "*.*") return true;
    // Iterative wildcard match with one backtracking point (the last '*').
    size_t n = 0, p = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // The star is tested before the literal comparison, or a '*' in the name would use it up
        // as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // The last star takes one more character and matching resumes behind it. For "x.a.b"
            // against "*.b" the star grows from nothing to "x", fails at 'a', and ends up holding
            // "x.a". Earlier stars need no retry, since their shortest match leaves the most name
            // for the rest.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so a pattern remainder other than stars fails: "a?" does not match
    // "a".
    return p == pattern.size();
}

bool MatchesFilterEntry(std::string_view name, const FileFilterEntry& entry) {
    for (const std::string& pattern : entry.patterns) {
        if (MatchesPattern(name, pattern)) return true;
    }
    return false;
}

// The texts are copied, so the caller's buffers may go afterwards; owner stays a bare pointer and
// must outlive its use by a chooser.
FileDialog::FileDialog(bool openFileDialog, std::string_view defaultExtension, std::string_view fileName,
                       unsigned flags, std::string_view filter, const Dialog* owner) {
    request_.open = openFileDialog;
    request_.defaultExtension = std::string(defaultExtension);
    request_.initialFileName = std::string(fileName);
    request_.flags = flags;
    request_.filter = std::string(filter);
    request_.filters = ParseFileFilter(filter);
    // Stays 0 even when no entry was parsed, so check that filters isn't empty before indexing.
    request_.selectedFilter = 0;
    request_.owner = owner;
}

}  // namespace korvane::platform
