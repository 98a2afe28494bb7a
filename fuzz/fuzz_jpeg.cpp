// Feeds arbitrary bytes to the JPEG loader: it must hand back a whole picture or refuse, and never
// read or write outside a buffer.
//
// A JPEG header can claim up to 65500 x 65500 pixels while the data behind it is a few bytes (the
// library makes up the rest), so inputs claiming more than a million pixels are skipped here:
// decoding them only spends the fuzzer's time and memory, not new paths in the loader.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "gray/loaders.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

struct QuietTrap {
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

void QuietExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<QuietTrap*>(cinfo->err)->recovery, 1); }
void NoOutput(j_common_ptr) {}

// The picture size the header claims, or 0 when the header cannot be read.
uint64_t ClaimedPixels(const uint8_t* data, size_t size) {
    jpeg_decompress_struct cinfo{};
    QuietTrap trap;
    cinfo.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = QuietExit;
    trap.manager.output_message = NoOutput;
    if (setjmp(trap.recovery) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ClaimedPixels(data, size) > kMaxPixels) return 0;
    korvane::SilentReporter reporter;
    const auto image = korvane::ReadJpegGrayFromMemory({data, size}, reporter);
    if (image && (image->width <= 0 || image->height <= 0 ||
                  image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))) {
        __builtin_trap();
    }
    return 0;
}
