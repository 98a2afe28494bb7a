// What the "Source File" button and `korvane convert` derive from a chosen file's name: the Helio
// type text by extension, and the pieces of a path (drive, folder, base name, extension). The one
// extension table here also gives the open dialog's filter, the command line's help and the
// dialog's type list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The one type text that turns the source into the two packed grayscale bitmaps. Compared
// exactly, letter case included: every other type text carries the source's bytes unchanged.
inline constexpr std::string_view kGrayscaleType = "GrayscaleFile2";
// The other types the dialog's list offers.
inline constexpr std::string_view kTextType = "Text";
inline constexpr std::string_view kFontType = "FontPDB";
inline constexpr std::string_view kBasicType = "BASIC";
inline constexpr std::string_view kFrotzType = "Frotz";
inline constexpr std::string_view kHugoType = "Hugo";
inline constexpr std::string_view kTadsType = "TADS";

struct SourceType {
    std::string_view extension;  // dot included, lower case
    std::string_view type;
};

// The extension table, in the order the open dialog's filter lists the extensions. Every
// extension is there once, and a file's whole extension is compared, so the order decides
// nothing about which type an extension gets.
std::span<const SourceType> SourceTypeTable();

// The items of the dialog's type list, in the order they are added (the list shows them sorted):
// every type of the table.
std::span<const std::string_view> TypeListItems();

// The type text for a whole extension (dot included), compared without regard to letter case;
// nothing when the extension is not in the table.
std::optional<std::string_view> TypeForExtension(std::string_view extension);

// The extension a payload of `type` goes back out under, from the table: a story of the Frotz type
// gets the one its first byte (the story file's version) names when the table lists it (".z5"),
// else the type's first; a picture's payload is two packed bitmaps, no picture file, and a type the
// table does not know has none: nothing for those.
std::optional<std::string_view> PayloadExtension(std::string_view type, std::span<const uint8_t> payloadStart);

// The table's extensions as file-dialog patterns, in table order: "*.bas;*.pdb;...".
std::string SourcePatterns();

// Each type after its extensions, types in the order the table first names them: ".bas BASIC",
// ".pdb FontPDB", ".bmp .jpg GrayscaleFile2", ...
std::vector<std::string> ExtensionsByType();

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

// A file name whose folder is already split off, split at its last dot alone (drive and folder
// stay empty): for a caller that splits folders by its own system's rules.
PathParts SplitFileName(std::string_view fileName);


}  // namespace korvane
