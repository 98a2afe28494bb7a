// Build step: writes the bash completion of korvane from the program's own command table (each
// command's options with their value names, its operands, the options that need no command) and
// the source-type table, so that it offers what this very build knows.
//   korvane_make_completion TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cli/help.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "Unable to read %s\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << korvane::cli::BashCompletion(script);
    out.close();
    if (!out) {
        std::fprintf(stderr, "Unable to write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
