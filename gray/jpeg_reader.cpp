// JPEG files as 8-bit gray pictures, decoded by libjpeg (the 6b interface, version 62).
//
// The library runs with its default decompression parameters and hands over one row at a time
// into a single one-row buffer; only the gray picture stays in memory. RGB rows become gray by
// the plain mean (R + G + B) / 3, one-component rows are copied, and CMYK or YCCK files are first
// turned into RGB (Adobe's files store the inks inverted). A photo whose Exif block says it is
// stored sideways or mirrored is turned upright as it is decoded: its gray rows gather in a strip
// of kStripRows rows, which is then put in its turned place (gray/orientation.h), so no second
// full-size picture is made.
//
// Before the library allocates the picture's rows, the decode's need is worked out from the
// header and held against kPictureMemoryBudget: the file, the gray picture, the strip, and the
// library's own buffers, which for a progressive file (or one whose components come in separate
// scans) hold every coefficient of the picture, 128 bytes per 8 x 8 block of each component. The
// library's own limit (max_memory_to_use) is set to what is left, so that its coefficient arrays
// can never outgrow the budget either.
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
#include <atomic>
#include <csetjmp>
#include <filesystem>
#include <new>
#include <string_view>

#include "base/messages.h"
#include "gray/loaders.h"
#include "gray/orientation.h"
#include "gray/picture.h"
#include "gray/thumbnail.h"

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

// Eight pixels a step, at fixed offsets from one pointer: where this loop does all the work
// (WebAssembly) it runs a sixth faster than one pixel a step.
void MeanOfRgbRowScalar(const uint8_t* rgb, uint8_t* gray, size_t width) {
    size_t x = 0;
    for (; x + 8 <= width; x += 8, rgb += 24) {
        for (size_t k = 0; k < 8; ++k) gray[x + k] = MeanOf3(rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]);
    }
    for (; x < width; ++x, rgb += 3) gray[x] = MeanOf3(rgb[0], rgb[1], rgb[2]);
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

// The library's progress monitor, with the cancel flag beside it: it is called between the rows
// of every pass, including the input passes of a progressive file that run before the first row.
struct Progress {
    jpeg_progress_mgr manager;  // first: the library's pointer to the manager is a pointer to this
    const std::atomic<bool>* cancel;
};

void WatchProgress(j_common_ptr cinfo) {
    Progress* progress = reinterpret_cast<Progress*>(cinfo->progress);
    if (CancelRequested(progress->cancel)) (*cinfo->err->error_exit)(cinfo);  // told apart after the jump
    if (!cinfo->is_decompressor) return;
    const int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scans > kMaxScans) {
        cinfo->err->msg_code = kTooManyScans;
        cinfo->err->msg_parm.i[0] = scans;
        (*cinfo->err->error_exit)(cinfo);
    }
}

enum class Outcome { kDone, kUnreadable, kOutOfMemory, kCancelled };

// Rows of a sideways or mirrored photo gathered before they are put in their upright places: a
// strip this tall writes 256 bytes at a time to each upright row, which turns a 16384 x 16384
// photo in two thirds of the time that 64 rows take; at most 16 MiB for the widest JPEG.
constexpr size_t kStripRows = 256;

// The bytes the library's coefficient arrays take when it keeps the whole picture's coefficients
// (a progressive file, or components in separate scans): one 128-byte block per 8 x 8 pixels of
// each component, rounded up to whole blocks of its sampling, as the library sizes them. Zero
// for a file the library decodes a row of blocks at a time.
uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const uint64_t h = uint64_t(std::max(comp.h_samp_factor, 1)), v = uint64_t(std::max(comp.v_samp_factor, 1));
        blocks += (uint64_t{comp.width_in_blocks} + h - 1) / h * h * ((uint64_t{comp.height_in_blocks} + v - 1) / v * v);
    }
    return blocks * sizeof(JBLOCK);
}

// The library's buffers for a file decoded a row of blocks at a time: a few rows of blocks of each
// component (the blocks, the samples, the rows around them that smooth upsampling looks at) and the
// colour rows handed over, which stays within 64 bytes per column per component.
uint64_t WorkingBytes(const jpeg_decompress_struct& cinfo) {
    return (uint64_t{cinfo.image_width} + 64) * uint64_t(std::max(cinfo.num_components, 1)) * 64 *
           uint64_t(std::max(cinfo.max_v_samp_factor, 1));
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

// Reads the JPEG from `file` when it is given, otherwise from `memory`, into `image`, upright,
// and into `thumbnail` too when it is given (an RGB or gray file; a CMYK one leaves it empty).
// Only the stored rows of `part` are decoded (the library skips the rows above them, decoding
// their data but not their pixels): turned upright into the full-size picture, or as stored into a
// picture of those rows alone. When the library gives up, its text is left in `trap.message`; once
// `cancel` is set, the decode stops at the next row (or the next step of a progressive file's
// input passes). The layout, when asked for, is told once the header is read.
Outcome DecodeJpeg(std::FILE* file, const uint8_t* memory, size_t memorySize, GrayImage& image, JpegErrorTrap& trap,
                   const std::atomic<bool>* cancel, ColourThumbnail* thumbnail, const JpegPart& part,
                   JpegLayout* layout = nullptr) {
    jpeg_decompress_struct cinfo{};  // zeroed, so that destroying it is safe at any point
    trap.message[0] = '\0';
    cinfo.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JpegErrorExit;
    trap.manager.output_message = JpegDropMessage;
    trap.manager.addon_message_table = kAddonMessages;
    trap.manager.first_addon_message = kTooManyScans;
    trap.manager.last_addon_message = kTooManyScans;
    Progress progress{};
    progress.manager.progress_monitor = WatchProgress;
    progress.cancel = cancel;

    if (setjmp(trap.recovery) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return CancelRequested(cancel) ? Outcome::kCancelled : Outcome::kUnreadable;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress.manager;
    if (file != nullptr) {
        jpeg_stdio_src(&cinfo, file);
    } else {
        jpeg_mem_src(&cinfo, memory, static_cast<unsigned long>(memorySize));
    }
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);  // Exif
    jpeg_read_header(&cinfo, TRUE);
    const int orientation = SavedOrientation(&cinfo);
    const bool asStored = !part.upright || orientation < 2 || orientation > 8;
    const size_t first = std::min<size_t>(part.first, cinfo.image_height);
    const size_t end = part.count >= cinfo.image_height - first ? cinfo.image_height : first + part.count;
    if (layout != nullptr) {
        *layout = {cinfo.image_width, cinfo.image_height, orientation, CoefficientBytes(cinfo) == 0};
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kDone;
    }

    // A picture past the pixel limit, or whose decode needs more than the budget, is refused
    // before the library allocates its rows; and a colour space the library cannot name has no
    // gray to give.
    const J_COLOR_SPACE space = cinfo.out_color_space;
    const uint64_t ours = memorySize + uint64_t{cinfo.image_width} * (part.upright ? cinfo.image_height : end - first) +
                          (asStored ? 0 : kStripRows * uint64_t{cinfo.image_width});
    const uint64_t library = WorkingBytes(cinfo) + CoefficientBytes(cinfo);
    if (!PictureWithinLimit(cinfo.image_width, cinfo.image_height) || !DecodeWithinBudget(ours + library)) {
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

    cinfo.mem->max_memory_to_use = static_cast<long>(kPictureMemoryBudget - ours);
    jpeg_start_decompress(&cinfo);
    const int expectedComponents = space == JCS_GRAYSCALE ? 1 : space == JCS_RGB ? 3 : 4;
    if (cinfo.output_components != expectedComponents) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kUnreadable;
    }
    const bool swapped = part.upright && OrientationSwapsSides(orientation);
    if (end == first || !SizeGrayImage(image, swapped ? cinfo.output_height : cinfo.output_width,
                                       part.upright ? (swapped ? cinfo.output_width : cinfo.output_height)
                                                    : static_cast<uint32_t>(end - first))) {
        jpeg_destroy_decompress(&cinfo);
        return end == first ? Outcome::kUnreadable : Outcome::kOutOfMemory;
    }
    const size_t width = cinfo.output_width, height = cinfo.output_height;
    // Rows land in `image` from this stored row on: row 0 upright, the part's first as stored.
    const size_t base = part.upright ? 0 : first;
    const bool invertedInks = cinfo.saw_Adobe_marker != 0;
    ColourThumbnail* const shown =
        thumbnail != nullptr && space != JCS_CMYK && thumbnail->Start(width, height, orientation, first) ? thumbnail
                                                                                                          : nullptr;
    // The row starts one byte into a slightly longer allocation. libjpeg-turbo writes rows that
    // start on a 16- or 32-byte boundary with non-temporal stores, which send them past the cache
    // to memory; the loader reads each row straight back, and would wait for memory every time.
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    cinfo.output_width * cinfo.output_components + 64, 1);
    buffer[0] += 1;
    uint8_t* const pixels0 = image.pixels.data();
    // A picture that is not upright as stored goes through the strip (freed with the library's
    // other buffers).
    uint8_t* const strip = asStored ? nullptr
                                    : static_cast<uint8_t*>((*cinfo.mem->alloc_large)(
                                          reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, kStripRows * width));
    if (first > 0 && jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(first)) != first) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::kUnreadable;
    }
    while (cinfo.output_scanline < end) {
        if (CancelRequested(cancel)) {
            jpeg_destroy_decompress(&cinfo);
            return Outcome::kCancelled;
        }
        const size_t y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1) {  // a source that cannot suspend never returns 0
            jpeg_destroy_decompress(&cinfo);
            return Outcome::kUnreadable;
        }
        uint8_t* out = asStored ? pixels0 + (y - base) * width : strip + ((y - first) % kStripRows) * width;
        if (shown != nullptr) {
            if (space == JCS_RGB) shown->AddRgbRow(buffer[0]);
            else shown->AddGrayRow(buffer[0]);
        }
        if (space == JCS_RGB) {
            MeanOfRgbRow({buffer[0], 3 * width}, {out, width});
        } else if (space == JCS_CMYK) {
            CmykRowToGray(buffer[0], out, width, invertedInks);
        } else {
            std::copy(buffer[0], buffer[0] + width, out);
        }
        if (!asStored && ((y - first) % kStripRows == kStripRows - 1 || y + 1 == end)) {
            const size_t top = y - (y - first) % kStripRows;
            PlaceStoredRows(strip, top, y + 1 - top, width, height, orientation, pixels0);
        }
    }
    // The rows below a part are not needed: the decode ends there.
    if (end == height) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::kDone;
}

// Hands over the picture, or tells why there is none.
std::optional<GrayImage> Finish(Outcome outcome, GrayImage& image, const JpegErrorTrap& trap, Reporter& reporter) {
    switch (outcome) {
        case Outcome::kDone:
            return std::move(image);
        case Outcome::kOutOfMemory:
            reporter.Report(kUnableToAllocateImage);
            return std::nullopt;
        case Outcome::kCancelled:
            return std::nullopt;
        case Outcome::kUnreadable:
            break;
    }
    reporter.Report(kUnableToReadImage, trap.message);
    return std::nullopt;
}

}  // namespace

// Out of line even here, where the JPEG loader calls it row by row: a WebAssembly engine swaps in
// its optimised code for a function between calls, and a copy inlined into the decode, which runs
// once per picture, would run the engine's first, quick code for every row.
[[gnu::noinline]] void MeanOfRgbRow(std::span<const uint8_t> rgb, std::span<uint8_t> gray) {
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
    const Outcome outcome = DecodeJpeg(file, nullptr, 0, image, trap, nullptr, nullptr, {});
    std::fclose(file);
    return Finish(outcome, image, trap, reporter);
}

std::optional<GrayImage> ReadJpegGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                                const std::atomic<bool>* cancel, ColourThumbnail* thumbnail) {
    GrayImage image;
    JpegErrorTrap trap;
    const Outcome outcome = DecodeJpeg(nullptr, file.data(), file.size(), image, trap, cancel, thumbnail, {});
    return Finish(outcome, image, trap, reporter);
}

std::optional<JpegLayout> ReadJpegLayout(std::span<const uint8_t> file) {
    GrayImage image;
    JpegErrorTrap trap;
    JpegLayout layout;
    if (DecodeJpeg(nullptr, file.data(), file.size(), image, trap, nullptr, nullptr, {}, &layout) != Outcome::kDone) {
        return std::nullopt;
    }
    return layout;
}

std::optional<GrayImage> ReadJpegPartFromMemory(std::span<const uint8_t> file, const JpegPart& part, Reporter& reporter,
                                                ColourThumbnail* thumbnail) {
    GrayImage image;
    JpegErrorTrap trap;
    const Outcome outcome = DecodeJpeg(nullptr, file.data(), file.size(), image, trap, nullptr, thumbnail, part);
    return Finish(outcome, image, trap, reporter);
}

}  // namespace korvane
