// Whether a standard stream goes to a terminal that a person reads: the progress line is shown
// there, and extract refuses to pour a payload onto one.
#pragma once

#include <cstdio>

namespace korvane::cli {

bool IsTerminal(std::FILE* stream);

}  // namespace korvane::cli
