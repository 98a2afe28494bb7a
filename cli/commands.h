// The commands of korvane, one file each with its help text; cli/main.cpp keeps the table that
// names them. A command gets the arguments after its name and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace korvane::cli {

int Convert(const std::vector<std::string>& args, const Console& console);  // cli/convert.cpp
int Inspect(const std::vector<std::string>& args, const Console& console);  // cli/inspect.cpp
int Extract(const std::vector<std::string>& args, const Console& console);  // cli/extract.cpp
int Preview(const std::vector<std::string>& args, const Console& console);  // cli/preview.cpp

}  // namespace korvane::cli
