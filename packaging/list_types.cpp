// Build step: prints the type texts of the source-type table, one a line, each once, in table
// order, so that the shell completion offers exactly the types `korvane convert` knows.
#include <cstdio>
#include <string_view>
#include <vector>

#include "convert/source_types.h"

int main() {
    std::vector<std::string_view> printed;
    for (const korvane::SourceType& entry : korvane::SourceTypeTable()) {
        bool seen = false;
        for (const std::string_view type : printed) seen = seen || type == entry.type;
        if (seen) continue;
        printed.push_back(entry.type);
        std::printf("%.*s\n", static_cast<int>(entry.type.size()), entry.type.data());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
