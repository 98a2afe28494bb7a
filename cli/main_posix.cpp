// The POSIX entry of korvane: the arguments arrive as the bytes the shell gave, UTF-8 on any
// system set up this century. (Windows starts at wmain, main_win32.cpp, with them in UTF-16.)
#include "cli/run.h"

int main(int argc, char** argv) { return korvane::cli::Run({argv + 1, argv + argc}); }
