// JPEG files as 8-bit gray pictures, decoded by libjpeg (the 6b interface, version 62).
//
// The library runs with its default decompression parameters and hands over one row at a time
// into a single one-row buffer; only the gray picture stays in memory. RGB rows become gray by
// the plain mean (R + G + B) / 3, one-component rows are copied, and CMYK or YCCK files are first
// turned into RGB (Adobe's files store the inks inverted).
//
// Errors inside the library come back through JpegErrorExit, which prints the library's own text
// to stderr and jumps back to the recovery point in DecodeJpeg. Nothing between that point and the
// jump may own anything with a destructor, so DecodeJpeg touches only plain C data and the picture
// it is given; allocation and messages happen outside it.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <filesystem>
#include <limits>
#include <new>
#include <string_view>

#include "gray/loaders.h"

namespace korvane {
namespace {

constexpr std::string_view kUnableToOpen = "Unable to open input image";
constexpr std::string_view kUnableToRead = "Unable to read input image";
constexpr std::string_view kNoMemory = "Unable to allocate memory for the image";

// A file needing more scans than this is not a picture anybody made: each scan can cost a pass
// over the whole picture, so a crafted file could otherwise keep the decoder busy for hours.
constexpr int kMaxScans = 1000;
constexpr int kTooManyScans = 1000;  // our one message code, beyond the library's own
const char* const kAddonMessages[] = {"Too many scans in this JPEG file (%d)", nullptr};

struct JpegErrorTrap {
    jpeg_error_mgr manager;  // first: the library's pointer to the manager is a pointer to the trap
    std::jmp_buf recovery;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorTrap*>(cinfo->err)->recovery, 1);
}

void LimitScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scans > kMaxScans) {
        cinfo->err->msg_code = kTooManyScans;
        cinfo->err->msg_parm.i[0] = scans;
        (*cinfo->err->error_exit)(cinfo);
    }
}

enum class Outcome { kDone, kUnreadable, kOutOfMemory };

// Sizes the picture; the only place here that may allocate from the C++ heap.
bool SizePicture(GrayImage& image, JDIMENSION width, JDIMENSION height) noexcept {
    try {
        image.pixels.resize(static_cast<size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    return true;
}

void RgbRowToGray(const JSAMPLE* row, uint8_t* out, size_t width) {
    for (size_t x = 0; x < width; ++x, row += 3) {
        out[x] = static_cast<uint8_t>((unsigned{row[0]} + row[1] + row[2]) / 3);
    }
}

// The light that one ink and the black ink let through together, each given as 0..255 with 255
// for no ink at all: a colour component.
unsigned LightThrough(unsigned ink, unsigned black) {
    return (ink * black + 127) / 255;
}

// Adobe's files store the inks inverted (255 for no ink), which is already the light let through;
// other files store the amount of ink.
void CmykRowToGray(const JSAMPLE* row, uint8_t* out, size_t width, bool inverted) {
    const unsigned flip = inverted ? 0 : 255;
    for (size_t x = 0; x < width; ++x, row += 4) {
        const unsigned k = row[3] ^ flip;
        const unsigned r = LightThrough(row[0] ^ flip, k);
        const unsigned g = LightThrough(row[1] ^ flip, k);
        const unsigned b = LightThrough(row[2] ^ flip, k);
        out[x] = static_cast<uint8_t>((r + g + b) / 3);
    }
}

// Reads the JPEG from `file` when it is given, otherwise from `memory`, into `image`.
Outcome DecodeJpeg(std::FILE* file, const uint8_t* memory, size_t memorySize, GrayImage& image) {
    jpeg_decompress_struct cinfo{};  // zeroed, so that destroying it is safe at any point
    JpegErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JpegErrorExit;
    trap.manager.addon_message_table = kAddonMessages;
    trap.manager.first_addon_message = kTooManyScans;
    trap.manager.last_addon_message = kTooManyScans;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = LimitScans;

    if (setjmp(trap.recovery) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kUnreadable;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    if (file != nullptr) {
        jpeg_stdio_src(&cinfo, file);
    } else {
        jpeg_mem_src(&cinfo, memory, static_cast<unsigned long>(memorySize));
    }
    jpeg_read_header(&cinfo, TRUE);

    // The rest of the program keeps width x height in 32 bits; and a colour space the library
    // cannot name has no gray to give.
    const uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
    const J_COLOR_SPACE space = cinfo.out_color_space;
    if (pixels > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK)) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kUnreadable;
    }

    jpeg_start_decompress(&cinfo);
    const int expectedComponents = space == JCS_GRAYSCALE ? 1 : space == JCS_RGB ? 3 : 4;
    if (cinfo.output_components != expectedComponents) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kUnreadable;
    }
    if (!SizePicture(image, cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kOutOfMemory;
    }
    const size_t width = cinfo.output_width;
    const bool invertedInks = cinfo.saw_Adobe_marker != 0;
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    cinfo.output_width * cinfo.output_components, 1);
    uint8_t* const pixels0 = image.pixels.data();
    while (cinfo.output_scanline < cinfo.output_height) {
        if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1) {  // a source that cannot suspend never returns 0
            jpeg_destroy_decompress(&cinfo);
            return Outcome::kUnreadable;
        }
        uint8_t* out = pixels0 + static_cast<size_t>(cinfo.output_scanline - 1) * width;
        if (space == JCS_RGB) {
            RgbRowToGray(buffer[0], out, width);
        } else if (space == JCS_CMYK) {
            CmykRowToGray(buffer[0], out, width, invertedInks);
        } else {
            std::copy(buffer[0], buffer[0] + width, out);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::kDone;
}

std::optional<GrayImage> Finish(Outcome outcome, GrayImage& image, Reporter& reporter) {
    switch (outcome) {
        case Outcome::kDone:
            return std::move(image);
        case Outcome::kOutOfMemory:
            reporter.Report(kNoMemory);
            return std::nullopt;
        case Outcome::kUnreadable:
            break;
    }
    reporter.Report(kUnableToRead);
    return std::nullopt;
}

}  // namespace

std::optional<GrayImage> ReadJpegGray(const std::string& path, Reporter& reporter) {
    std::error_code ec;
    std::FILE* file = std::filesystem::is_directory(path, ec) ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reporter.Report(kUnableToOpen);
        return std::nullopt;
    }
    GrayImage image;
    const Outcome outcome = DecodeJpeg(file, nullptr, 0, image);
    std::fclose(file);
    return Finish(outcome, image, reporter);
}

std::optional<GrayImage> ReadJpegGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter) {
    GrayImage image;
    return Finish(DecodeJpeg(nullptr, file.data(), file.size(), image), image, reporter);
}

}  // namespace korvane
