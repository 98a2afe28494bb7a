// libpng's error handling, the same for the PNG reader and writer: the library's text is kept for
// the caller's report instead of being printed, and control jumps back (png_longjmp) to the
// setjmp of the function that called libpng. Between that setjmp and the jump nothing may own
// anything with a destructor.
#pragma once

#include <png.h>

namespace korvane {

// Where the error function keeps libpng's text; give its address as libpng's error pointer.
struct PngErrorText {
    char text[160];
};

// The error function: keeps the text in the PngErrorText and jumps back.
[[noreturn]] void KeepPngError(png_structp png, png_const_charp message);

// The warning function: libpng's warnings are about chunks that change nothing here, and the core
// prints nothing.
void DropPngWarning(png_structp png, png_const_charp message);

}  // namespace korvane
