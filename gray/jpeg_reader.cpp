// JPEG files as 8-bit gray pictures, decoded by libjpeg (the 6b interface, version 62).
//
// The library runs with its default decompression parameters and hands over one row at a time
// into a single one-row buffer; only the gray picture stays in memory. RGB rows become gray by
// the plain mean (R + G + B) / 3, one-component rows are copied, and CMYK or YCCK files are first
// turned into RGB (Adobe's files store the inks inverted). A photo whose Exif block says it is
// stored sideways or mirrored is then turned upright (gray/orientation.h).
//
// Errors inside the library come back through JpegErrorExit, which keeps the library's own text
// ("Unsupported JPEG data precision 12") in the trap and jumps back to the recovery point in
// DecodeJpeg; the text then travels as the detail of "Unable to read input image". The library's
// warnings are dropped: it prints nothing. Nothing between the recovery point and the jump may own
// anything with a destructor, so DecodeJpeg touches only plain C data and the picture it is given;
// allocation and messages happen outside it.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <filesystem>
#include <new>
#include <string_view>

#include "base/messages.h"
#include "gray/loaders.h"
#include "gray/orientation.h"
#include "gray/picture.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORVANE_MEAN_SSSE3 1
#endif

namespace korvane {
namespace {

// (r + g + b) / 3 for one pixel. The sum is at most 765, and for every sum below 32768
// (s * 21846) >> 16 is exactly s / 3: 21846 / 65536 exceeds 1/3 by 1 / (3 * 32768), too little to
// lift s / 3 (whose fraction is at most 2/3) to the next whole number.
constexpr unsigned kThirdMultiplier = 21846;

uint8_t MeanOf3(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>(((r + g + b) * kThirdMultiplier) >> 16);
}

void MeanOfRgbRowScalar(const uint8_t* rgb, uint8_t* gray, size_t width) {
    for (size_t x = 0; x < width; ++x, rgb += 3) gray[x] = MeanOf3(rgb[0], rgb[1], rgb[2]);
}

#ifdef KORVANE_MEAN_SSSE3
// Byte shuffles that pick one channel of 16 pixels out of one of the three 16-byte pieces of their
// 48 bytes; lanes whose byte lies in another piece get zero (index with the top bit set).
constexpr std::array<int8_t, 16> ChannelPick(int channel, int piece) {
    std::array<int8_t, 16> pick{};
    for (int i = 0; i < 16; ++i) {
        const int at = 3 * i + channel;
        pick[static_cast<size_t>(i)] = static_cast<int8_t>(at / 16 == piece ? at % 16 : -128);
    }
    return pick;
}

template <int Channel>
__attribute__((target("ssse3"))) __m128i GatherChannel(__m128i a, __m128i b, __m128i c) {
    static constexpr std::array<int8_t, 16> pa = ChannelPick(Channel, 0), pb = ChannelPick(Channel, 1),
                                            pc = ChannelPick(Channel, 2);
    const auto load = [](const std::array<int8_t, 16>& p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.data()));
    };
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, load(pa)), _mm_shuffle_epi8(b, load(pb))),
                        _mm_shuffle_epi8(c, load(pc)));
}

// 16 pixels per step: gather the three channels, add them in 16-bit lanes, take the high half of
// the product with 21846 (the same exact division by 3) and pack back to bytes.
__attribute__((target("ssse3"))) void MeanOfRgbRowSsse3(const uint8_t* rgb, uint8_t* gray, size_t width) {
    const __m128i third = _mm_set1_epi16(static_cast<short>(kThirdMultiplier));
    const __m128i zero = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 16 <= width; x += 16, rgb += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 32));
        const __m128i r = GatherChannel<0>(a, b, c), g = GatherChannel<1>(a, b, c), bl = GatherChannel<2>(a, b, c);
        const __m128i low = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero)),
                                          _mm_unpacklo_epi8(bl, zero));
        const __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero)),
                                           _mm_unpackhi_epi8(bl, zero));
        const __m128i means = _mm_packus_epi16(_mm_mulhi_epu16(low, third), _mm_mulhi_epu16(high, third));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + x), means);
    }
    MeanOfRgbRowScalar(rgb, gray + x, width - x);
}

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

// A file needing more scans than this is not a picture anybody made: each scan can cost a pass
// over the whole picture, so a crafted file could otherwise keep the decoder busy for hours.
constexpr int kMaxScans = 1000;
constexpr int kTooManyScans = 1000;  // our one message code, beyond the library's own
const char* const kAddonMessages[] = {"Too many scans in this JPEG file (%d)", nullptr};

struct JpegErrorTrap {
    jpeg_error_mgr manager;  // first: the library's pointer to the manager is a pointer to the trap
    std::jmp_buf recovery;
    char message[JMSG_LENGTH_MAX];  // the library's text of the error that ended the decode
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    JpegErrorTrap* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    std::longjmp(trap->recovery, 1);
}

// The library's warnings (and trace messages) would go to stderr: the core prints nothing.
void JpegDropMessage(j_common_ptr) {}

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
        out[x] = MeanOf3(r, g, b);
    }
}

// The orientation from the first Exif block among the APP1 segments the library kept; 1 when there
// is none.
int SavedOrientation(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        const int orientation = ExifOrientation({m->data, m->data_length});
        if (orientation != 0) return orientation;
    }
    return 1;
}

// Reads the JPEG from `file` when it is given, otherwise from `memory`, into `image`, as stored;
// `orientation` is set to how the stored picture is to be turned (gray/orientation.h). When the
// library gives up, its text is left in `trap.message`.
Outcome DecodeJpeg(std::FILE* file, const uint8_t* memory, size_t memorySize, GrayImage& image, JpegErrorTrap& trap,
                   int& orientation) {
    jpeg_decompress_struct cinfo{};  // zeroed, so that destroying it is safe at any point
    trap.message[0] = '\0';
    cinfo.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JpegErrorExit;
    trap.manager.output_message = JpegDropMessage;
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
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);  // Exif
    jpeg_read_header(&cinfo, TRUE);
    orientation = SavedOrientation(&cinfo);

    // A picture past the pixel limit is refused before the library allocates its rows; and a
    // colour space the library cannot name has no gray to give.
    const J_COLOR_SPACE space = cinfo.out_color_space;
    if (!PictureWithinLimit(cinfo.image_width, cinfo.image_height)) {
        // The detail is made and copied within this one statement: no string outlives it.
        std::snprintf(trap.message, sizeof trap.message, "%s",
                      PictureTooLargeDetail(cinfo.image_width, cinfo.image_height).c_str());
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kUnreadable;
    }
    if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kUnreadable;
    }

    jpeg_start_decompress(&cinfo);
    const int expectedComponents = space == JCS_GRAYSCALE ? 1 : space == JCS_RGB ? 3 : 4;
    if (cinfo.output_components != expectedComponents) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kUnreadable;
    }
    if (!SizeGrayImage(image, cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kOutOfMemory;
    }
    const size_t width = cinfo.output_width;
    const bool invertedInks = cinfo.saw_Adobe_marker != 0;
    // The row starts one byte into a slightly longer allocation. libjpeg-turbo writes rows that
    // start on a 16- or 32-byte boundary with non-temporal stores, which send them past the cache
    // to memory; the loader reads each row straight back, and would wait for memory every time.
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    cinfo.output_width * cinfo.output_components + 64, 1);
    buffer[0] += 1;
    uint8_t* const pixels0 = image.pixels.data();
    while (cinfo.output_scanline < cinfo.output_height) {
        if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1) {  // a source that cannot suspend never returns 0
            jpeg_destroy_decompress(&cinfo);
            return Outcome::kUnreadable;
        }
        uint8_t* out = pixels0 + static_cast<size_t>(cinfo.output_scanline - 1) * width;
        if (space == JCS_RGB) {
            MeanOfRgbRow({buffer[0], 3 * width}, {out, width});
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

// Turns a finished picture upright (after the gray conversion, before anything else sees it).
std::optional<GrayImage> Finish(Outcome outcome, GrayImage& image, const JpegErrorTrap& trap, int orientation,
                                Reporter& reporter) {
    if (outcome == Outcome::kDone && !TurnUpright(image, orientation)) outcome = Outcome::kOutOfMemory;
    switch (outcome) {
        case Outcome::kDone:
            return std::move(image);
        case Outcome::kOutOfMemory:
            reporter.Report(kUnableToAllocateImage);
            return std::nullopt;
        case Outcome::kUnreadable:
            break;
    }
    reporter.Report(kUnableToReadImage, trap.message);
    return std::nullopt;
}

}  // namespace

void MeanOfRgbRow(std::span<const uint8_t> rgb, std::span<uint8_t> gray) {
    const size_t width = std::min(gray.size(), rgb.size() / 3);
#ifdef KORVANE_MEAN_SSSE3
    if (HaveSsse3()) {
        MeanOfRgbRowSsse3(rgb.data(), gray.data(), width);
        return;
    }
#endif
    MeanOfRgbRowScalar(rgb.data(), gray.data(), width);
}

std::optional<GrayImage> ReadJpegGray(const std::string& path, Reporter& reporter) {
    std::error_code ec;
    std::FILE* file = std::filesystem::is_directory(path, ec) ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reporter.Report(kUnableToOpenImage);
        return std::nullopt;
    }
    GrayImage image;
    JpegErrorTrap trap;
    int orientation = 1;
    const Outcome outcome = DecodeJpeg(file, nullptr, 0, image, trap, orientation);
    std::fclose(file);
    return Finish(outcome, image, trap, orientation, reporter);
}

std::optional<GrayImage> ReadJpegGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter) {
    GrayImage image;
    JpegErrorTrap trap;
    int orientation = 1;
    const Outcome outcome = DecodeJpeg(nullptr, file.data(), file.size(), image, trap, orientation);
    return Finish(outcome, image, trap, orientation, reporter);
}

}  // namespace korvane
