// Windows build only, and only until the file layer has its Windows form: the few POSIX calls that
// hdb/database.cpp (the temporary-file writer) and convert/conversion.cpp (reading a source) still
// make directly, in the nearest form MinGW-w64's C runtime offers. CMakeLists.txt force-includes
// this header into those two files when building for Windows; delete both once they call the file
// layer. What it cannot give: a rename over an existing file (the C runtime's rename refuses, so
// replacing an old database fails) and paths outside the ANSI code page.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// Every descriptor those files open must be binary (a text-mode read turns "\r\n" into "\n" and
// stops at a 0x1A byte) and, like O_CLOEXEC on POSIX, not inherited by child processes.
#define O_CLOEXEC (_O_BINARY | _O_NOINHERIT)

// Windows has no symbolic links in the sense these files check for.
#define S_ISLNK(mode) 0
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
inline char* realpath(const char* path, char* resolved) { return _fullpath(resolved, path, _MAX_PATH); }

// No permission bits to copy: a new file is writable, which is what the writer wants.
inline int fchmod(int, mode_t) { return 0; }
