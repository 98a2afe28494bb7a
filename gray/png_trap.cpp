#include "gray/png_trap.h"

#include <algorithm>
#include <cstring>

namespace korvane {

[[noreturn]] void KeepPngError(png_structp png, png_const_charp message) {
    auto* kept = static_cast<PngErrorText*>(png_get_error_ptr(png));
    const size_t length = std::min(std::strlen(message), sizeof kept->text - 1);
    std::memcpy(kept->text, message, length);
    kept->text[length] = '\0';
    png_longjmp(png, 1);
}

void DropPngWarning(png_structp, png_const_charp) {}

}  // namespace korvane
