/*
 * Maps file extensions to type texts and back from one constant table, and splits paths into the
 * parts that the lookup needs. Two compile-time checks guard the table, so a bad row stops the
 * build. The filter patterns and the grouped help list are generated from the same rows and follow
 * their order.
 */
#include "convert/source_types.h"

#include <array>

#include "base/text.h"

namespace korvane {
namespace {

// Row order does matter in the reverse direction: a type's first row is its default in
// PayloadExtension, so Text goes out as ".txt" and not ".doc". The array size must be raised with
// each new row.
constexpr std::array<SourceType, 21> kTable{{
    {".bas", kBasicType},
    {".pdb", kFontType},
    {".bmp", kGrayscaleType},
    {".jpg", kGrayscaleType},
    {".jpeg", kGrayscaleType},
    {".jpe", kGrayscaleType},
    {".jfif", kGrayscaleType},
    {".png", kGrayscaleType},
    {".gif", kGrayscaleType},
    {".webp", kGrayscaleType},
    {".heic", kGrayscaleType},
    {".heif", kGrayscaleType},
    {".hif", kGrayscaleType},
    {".avif", kGrayscaleType},
    {".hex", kHugoType},
    {".gam", kTadsType},
    {".z", kFrotzType},
    {".z3", kFrotzType},
    {".z5", kFrotzType},
    {".txt", kTextType},
    {".doc", kTextType},
}};

constexpr std::array<std::string_view, 7> kTypeItems{kTextType,  kFontType, kBasicType,    kFrotzType,
                                                     kHugoType, kTadsType, kGrayscaleType};

// Compares with the same case-blind function as TypeForExtension, so ".TXT" beside ".txt" would
// count as a duplicate.
constexpr bool ExtensionsAreUnique() {
    for (size_t i = 0; i < kTable.size(); ++i) {
        for (size_t j = i + 1; j < kTable.size(); ++j) {
            if (EqualsIgnoringCase(kTable[i].extension, kTable[j].extension)) return false;
        }
    }
    return true;
}
static_assert(ExtensionsAreUnique(), "an extension in the table twice would make the table's order matter");

// Checks one direction alone: a listed type that has no row in the table passes.
constexpr bool EveryTypeIsListed() {
    for (const SourceType& entry : kTable) {
        bool listed = false;
        for (std::string_view item : kTypeItems) listed = listed || item == entry.type;
        if (!listed) return false;
    }
    return true;
}
static_assert(EveryTypeIsListed(), "the type list offers every type of the table");

}  // namespace

std::span<const SourceType> SourceTypeTable() { return kTable; }

std::span<const std::string_view> TypeListItems() { return kTypeItems; }

std::optional<std::string_view> TypeForExtension(std::string_view extension) {
    for (const SourceType& entry : kTable) {
        if (EqualsIgnoringCase(extension, entry.extension)) return entry.type;
    }
    return std::nullopt;
}

std::optional<std::string_view> PayloadExtension(std::string_view type, std::span<const uint8_t> payloadStart) {
    // Needed because the table does hold rows for this type; without the early return a picture's
    // packed bitmaps would be given ".bmp".
    if (type == kGrayscaleType) return std::nullopt;
    std::optional<std::string_view> first;
    for (const SourceType& entry : kTable) {
        if (entry.type != type) continue;
        // Remembered but not returned yet, since a later Frotz row may match the version byte
        // better. The size test on that row keeps ".z" from being indexed past its end, and the
        // limit of 10 keeps the version to one digit.
        if (!first) first = entry.extension;
        // A story file's first byte is the version of the machine it runs on.
        if (type == kFrotzType && !payloadStart.empty() && payloadStart[0] < 10 && entry.extension.size() == 3 &&
            entry.extension[2] == '0' + payloadStart[0]) {
            // A first byte of 3 gives '3' and picks ".z3"; a first byte of 8 matches no row and
            // falls back to ".z".
            return entry.extension;
        }
    }
    return first;
}

std::string SourcePatterns() {
    std::string patterns;
    for (const SourceType& entry : kTable) {
        if (!patterns.empty()) patterns += ';';
        patterns += '*';
        patterns += entry.extension;
    }
    return patterns;
}

std::vector<std::string> ExtensionsByType() {
    std::vector<std::string> groups;
    for (size_t i = 0; i < kTable.size(); ++i) {
        const std::string_view type = kTable[i].type;
        bool named = false;
        // A type is written out at its first row, which gathers its later rows too, so a row whose
        // type occurred earlier is skipped.
        for (size_t k = 0; k < i; ++k) named = named || kTable[k].type == type;
        if (named) continue;
        std::string group;
        for (size_t k = i; k < kTable.size(); ++k) {
            if (kTable[k].type != type) continue;
            group += kTable[k].extension;
            group += ' ';
        }
        groups.push_back(group + std::string(type));
    }
    return groups;
}

PathParts SplitPath(std::string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    // The folder is removed before the dot is looked for, so "a.b/readme" has no extension. With
    // no slash after the drive, "C:notes.txt" has a drive and an empty folder.
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string_view::npos) {
        parts.folder = path.substr(0, slash + 1);
        path.remove_prefix(slash + 1);
    }
    const PathParts name = SplitFileName(path);
    parts.baseName = name.baseName;
    parts.extension = name.extension;
    return parts;
}

PathParts SplitFileName(std::string_view fileName) {
    PathParts parts;
    const size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        parts.baseName = fileName.substr(0, dot);
        parts.extension = fileName.substr(dot);
    } else {
        parts.baseName = fileName;
    }
    return parts;
}

}  // namespace korvane
