#include "convert/source_types.h"

#include <array>

namespace korvane {
namespace {

constexpr std::array<SourceType, 17> kTable{{
    {".bas", "BASIC"},
    {".pdb", "FontPDB"},
    {".jpg", "GrayscaleFile2"},
    {".bmp", "GrayscaleFile2"},
    {".jpeg", "GrayscaleFile2"},
    {".jpe", "GrayscaleFile2"},
    {".jfif", "GrayscaleFile2"},
    {".png", "GrayscaleFile2"},
    {".gif", "GrayscaleFile2"},
    {".webp", "GrayscaleFile2"},
    {".hex", "Hugo"},
    {".gam", "TADS"},
    {".z3", "Frotz"},
    {".z5", "Frotz"},
    {".z", "Frotz"},
    {".txt", "Text"},
    {".doc", "Text"},
}};

constexpr std::array<std::string_view, 7> kTypeItems{
    "Text", "FontPDB", "BASIC", "Frotz", "Hugo", "TADS", "GrayscaleFile2"};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::span<const SourceType> SourceTypeTable() { return kTable; }

std::span<const std::string_view> TypeListItems() { return kTypeItems; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::optional<std::string_view> TypeForExtension(std::string_view extension) {
    for (const SourceType& entry : kTable) {
        if (EqualsIgnoringCase(extension, entry.extension)) return entry.type;
    }
    return std::nullopt;
}

PathParts SplitPath(std::string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string_view::npos) {
        parts.folder = path.substr(0, slash + 1);
        path.remove_prefix(slash + 1);
    }
    const size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        parts.baseName = path.substr(0, dot);
        parts.extension = path.substr(dot);
    } else {
        parts.baseName = path;
    }
    return parts;
}

}  // namespace korvane
