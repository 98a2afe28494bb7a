// Build step of the Windows program, run on the build machine: writes icon 128 as a Windows icon
// file and the version record and string 101 as resource script text, all from the program's own
// resources (app/resources.cpp), so that the executable's resources say what the dialogs show.
//   korvane_windows_resources OUTPUT_DIR
//     -> OUTPUT_DIR/korvane-gui.ico          two images, 32 x 32 and 16 x 16, 16 colours each
//     -> OUTPUT_DIR/korvane-gui-records.rc   VERSIONINFO and STRINGTABLE, included by korvane-gui.rc
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/resources.h"
#include "platform/icon.h"
#include "platform/resources.h"

namespace {

using korvane::platform::IconImage;

// The 16 standard colours, in the order of the classic 4-bit palette.
constexpr std::array<uint32_t, 16> kPalette = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                               0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                               0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Low byte first, as icon files want it; bits above the 16th are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first: 0x00800000 becomes the bytes 00 00 80 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One icon image as a 4-bit bitmap: header (twice the height: picture and mask), palette, the
// picture's rows bottom up, then the transparency mask's rows bottom up. False when a pixel is not
// one of the 16 colours.
bool IconBitmap(const IconImage& image, std::vector<uint8_t>& out) {
    const int w = image.width, h = image.height;
    // Rows are padded to whole 32-bit words. A picture 32 wide takes 128 bits, 16 bytes, a row and
    // its mask 4 bytes; one 16 wide takes 8 bytes, and its mask still 4, although 2 would hold the
    // bits.
    const size_t pictureStride = static_cast<size_t>((w * 4 + 31) / 32 * 4);
    const size_t maskStride = static_cast<size_t>((w + 31) / 32 * 4);
    // The fields from here to the palette add up to the 40 bytes announced first, so none can be
    // added or dropped alone.
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(w));
    Put32(out, static_cast<uint32_t>(2 * h));
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, 0);  // uncompressed
    // Picture and mask together, without header and palette: (16 + 4) * 32 = 640 bytes for the 32
    // x 32 image.
    Put32(out, static_cast<uint32_t>((pictureStride + maskStride) * static_cast<size_t>(h)));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 16);
    Put32(out, 0);
    for (uint32_t rgb : kPalette) Put32(out, rgb);  // B, G, R, 0 in the file: the same little-endian word

    // Both start as zeros because the loop below only sets bits with OR.
    std::vector<uint8_t> picture(pictureStride * static_cast<size_t>(h), 0);
    std::vector<uint8_t> mask(maskStride * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(h - 1 - y);  // bottom up
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = image.argb[static_cast<size_t>(y * w + x)];
            uint8_t index = 0;
            // Only alpha 0 counts as transparent; any other alpha is drawn as fully opaque. A
            // transparent pixel gets its mask bit and keeps index 0, black, since Windows combines
            // the picture with the masked screen by XOR and another colour would show through.
            if ((argb >> 24) == 0) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
                mask[row * maskStride + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80u >> (x % 8));
            } else {
                size_t i = 0;
                while (i < kPalette.size() && kPalette[i] != (argb & 0xFFFFFF)) ++i;
                // There is no nearest-colour match: one pixel outside the palette fails the whole
                // icon.
                if (i == kPalette.size()) return false;
                index = static_cast<uint8_t>(i);
            }
            // Two pixels share a byte, the left one in the high half: index 9 at x = 4 adds 0x90
            // to byte 2, at x = 5 it adds 0x09.
            picture[row * pictureStride + static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
        }
    }
    out.insert(out.end(), picture.begin(), picture.end());
    out.insert(out.end(), mask.begin(), mask.end());
    return true;
}

// Converts every image before opening the file, because the directory at its start needs the
// bitmap sizes, and so that an image that cannot be converted leaves an existing file untouched.
// An icon without images fails too.
bool WriteIcon(const korvane::platform::Icon& icon, const std::filesystem::path& path) {
    const std::vector<IconImage>& images = icon.Images();
    if (images.empty()) return false;
    std::vector<std::vector<uint8_t>> bitmaps;
    for (const IconImage& image : images) {
        // The directory has one byte for each dimension, and 256, stored as 0, is the largest it
        // can express.
        if (image.width > 256 || image.height > 256) return false;
        bitmaps.emplace_back();
        if (!IconBitmap(image, bitmaps.back())) return false;
    }
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);  // an icon
    Put16(file, static_cast<uint32_t>(images.size()));
    // The bitmaps follow the 6 byte header and one 16 byte entry per image. With two images the
    // first starts at 38; if that is the 32 x 32 one, of 40 + 64 + 640 = 744 bytes, the second
    // starts at 782.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<uint8_t>(images[i].width));   // 256 is written as 0
        file.push_back(static_cast<uint8_t>(images[i].height));
        file.push_back(16);  // colours
        file.push_back(0);
        Put16(file, 1);  // planes
        Put16(file, 4);  // bits per pixel
        Put32(file, static_cast<uint32_t>(bitmaps[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(bitmaps[i].size());
    }
    // Same order as the directory entries, or their offsets would point to the wrong images.
    for (const std::vector<uint8_t>& bitmap : bitmaps) file.insert(file.end(), bitmap.begin(), bitmap.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Flushing first brings out write errors still held back by the buffer; a file that did not
    // open gives false here as well.
    return static_cast<bool>(out.flush());
}

// A UTF-8 text as a wide resource-script string: quotes doubled, backslashes and everything beyond
// ASCII written as escapes.
std::string RcString(const std::string& text) {
    std::string out = "L\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t length = 1;
        // The lead byte tells the length of the sequence. The bytes C2 A9 give (2 << 6) | 0x29 =
        // 0xA9, written as \x00A9. A sequence cut short by the end of the text is taken byte by
        // byte instead.
        if (c >= 0xF0 && i + 3 < text.size()) {
            code = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            length = 2;
        }
        i += length;
        char escape[16];
        // Writes one UTF-16 unit, with four digits even for small values.
        auto unit = [&](uint32_t u) {
            std::snprintf(escape, sizeof escape, "\\x%04X", static_cast<unsigned>(u));
            out += escape;
        };
        if (code == '"') {
            out += "\"\"";
        } else if (code == '\\') {
            out += "\\\\";
        } else if (code >= 0x20 && code < 0x7F) {
            out += static_cast<char>(code);
        } else if (code >= 0x10000) {
            // Characters beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // which gives D83D and DE00.
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out + "\"";
}

// "1.0.0.1" -> "1,0,0,1"; missing parts are 0.
std::string VersionNumbers(const std::string& dotted) {
    // "2.5" gives 2,5,0,0, and parts after the fourth are ignored. Each part has to begin with a
    // number, because stoul throws otherwise.
    std::array<unsigned, 4> parts{};
    std::istringstream in(dotted);
    std::string part;
    for (size_t i = 0; i < parts.size() && std::getline(in, part, '.'); ++i) parts[i] = static_cast<unsigned>(std::stoul(part));
    return std::to_string(parts[0]) + "," + std::to_string(parts[1]) + "," + std::to_string(parts[2]) + "," +
           std::to_string(parts[3]);
}

bool WriteRecords(const std::filesystem::path& path) {
    const korvane::platform::ResourceModule& resources = korvane::app::ProgramResources();
    const korvane::platform::VersionInfo& v = resources.Version();
    char block[16];
    // Language and code page as eight hex digits, the name Windows looks the string block up by:
    // 0x0409 and 1252 would give 040904E4. The masks keep each half at four digits.
    std::snprintf(block, sizeof block, "%04X%04X", v.language & 0xFFFF, v.codePage & 0xFFFF);
    std::ostringstream rc;
    rc << "// Written by korvane_windows_resources from the program's version record and strings.\n";
    rc << "1 VERSIONINFO\n";
    rc << " FILEVERSION " << VersionNumbers(v.fileVersion) << "\n";
    rc << " PRODUCTVERSION " << VersionNumbers(v.productVersion) << "\n";
    rc << " FILEFLAGSMASK 0x3FL\n FILEFLAGS 0x0L\n FILEOS 0x40004L\n FILETYPE 0x1L\n FILESUBTYPE 0x0L\n";
    rc << "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"" << block << "\"\n    BEGIN\n";
    // Holds pointers to the record's own strings, which are static and outlast the loop. An empty
    // field still gets its VALUE line.
    const std::pair<const char*, const std::string*> values[] = {
        {"Comments", &v.comments},           {"CompanyName", &v.companyName},
        {"FileDescription", &v.fileDescription}, {"FileVersion", &v.fileVersionText},
        {"InternalName", &v.internalName},   {"LegalCopyright", &v.legalCopyright},
        {"LegalTrademarks", &v.legalTrademarks}, {"OriginalFilename", &v.originalFilename},
        {"PrivateBuild", &v.privateBuild},   {"ProductName", &v.productName},
        {"ProductVersion", &v.productVersionText}, {"SpecialBuild", &v.specialBuild}};
    for (const auto& [key, value] : values) rc << "      VALUE \"" << key << "\", " << RcString(*value) << "\n";
    rc << "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n";
    // Must name the same language and code page as the block above, since readers find the block
    // through this pair. The switch back to decimal lasts, so the string's number below comes out
    // as 101.
    rc << "    VALUE \"Translation\", 0x" << std::hex << (v.language & 0xFFFF) << ", " << std::dec << (v.codePage & 0xFFFF)
       << "\n  END\nEND\n\n";
    rc << "STRINGTABLE\nBEGIN\n  " << korvane::app::IDS_ABOUTBOX << " "
       << RcString(resources.FindString(korvane::app::IDS_ABOUTBOX).value_or("")) << "\nEND\n";
    std::ofstream out(path, std::ios::binary);
    out << rc.str();
    return static_cast<bool>(out.flush());
}

}  // namespace

// Returns 2 for a wrong call and 1 for a failed write. A directory that cannot be created is not
// reported on its own: opening the icon file in it then fails, and the records are not tried.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!WriteIcon(korvane::app::MainIcon(), dir / "korvane-gui.ico")) {
        std::fprintf(stderr, "Unable to write %s\n", (dir / "korvane-gui.ico").string().c_str());
        return 1;
    }
    if (!WriteRecords(dir / "korvane-gui-records.rc")) {
        std::fprintf(stderr, "Unable to write %s\n", (dir / "korvane-gui-records.rc").string().c_str());
        return 1;
    }
    return 0;
}
