// What the "Source File" button and `korvane convert` derive from a chosen file's name: the Helio
// type text by extension, and the pieces of a path (drive, folder, base name, extension).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// The one type text that turns the source into the two packed grayscale bitmaps. Compared
// exactly, letter case included: every other type text carries the source's bytes unchanged.
inline constexpr std::string_view kGrayscaleType = "GrayscaleFile2";

struct SourceType {
    std::string_view extension;  // dot included, lower case
    std::string_view type;
};

// The extension table, in the order it is searched.
std::span<const SourceType> SourceTypeTable();

// The items of the dialog's type list, in the order they are added (the list shows them sorted).
std::span<const std::string_view> TypeListItems();

// The type text for a whole extension (dot included), compared without regard to letter case;
// nothing when the extension is not in the table.
std::optional<std::string_view> TypeForExtension(std::string_view extension);

// A path split the way the Windows runtime's _splitpath splits it: the drive is the first two
// characters when the second is a colon; the folder runs up to and including the last '\' or
// '/'; the base name is the rest up to its last dot; the extension is the rest from that dot.
// Unlike _splitpath nothing is cut to a buffer's size: long paths come back whole.
struct PathParts {
    std::string drive;
    std::string folder;
    std::string baseName;
    std::string extension;
};
PathParts SplitPath(std::string_view path);

// ASCII-only case-insensitive equality, as extensions are compared.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace korvane
