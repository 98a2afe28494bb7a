// What choosing a file fills in, the same in the dialog (its "Source File" button and a drop), the
// command line and the page: the Helio type by the file's extension, the Helio name from its base
// name, the new database's file name; and, the other way round, the file name a database's payload
// is written back out under.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

struct PickedFile {
    // The type text by the extension; nothing when the source-type table does not know it (the
    // type chosen before stays).
    std::optional<std::string_view> type;
    // The base name, whole: the text of the dialog's name field.
    std::string baseName;
    // The extension the type was looked up by, dot included ("" when the name has no dot).
    std::string extension;
    // The Helio name as the database stores it: the base name in the system's narrow text (a
    // character it cannot store becomes "?"), cut to the name field's 31 bytes at a whole
    // character.
    std::string storedName;
    // The new database's file name: the base name and the database extension.
    std::string outputName;
};

// The path is split as SplitPath splits it (the drive and folder dropped, the extension from the
// base name's last dot on: ".profile" is all extension and no base name).
PickedFile PickFile(std::string_view path);

// The same for a file name whose folder the caller has split off by its own system's rules (on a
// POSIX system "a:b.txt" is a file name, not b.txt on drive a:): only the extension is split off.
PickedFile PickFileName(std::string_view fileName);

// The output path for a newly chosen source: the drive and folder of `outputPath` (its last part is
// taken for a file name and dropped), then the source's base name and the database extension. The
// parts are taken whole, however long.
std::string OutputPathBeside(std::string_view outputPath, std::string_view sourceBaseName);

// True when the path names a database: it ends in the database extension, in any letter case.
bool IsDatabasePath(std::string_view path);

// A database's file name made from a base name: the base name and the database extension.
std::string DatabaseFileName(std::string_view baseName);

// The file name a database's payload is written out under: the database's file name without the
// database extension, then the extension PayloadExtension gives the type (compared exactly) and
// the payload's first bytes (none given: the type's first), or ".bin" when it gives none or the
// type is "GrayscaleFile2" (whose payload is the bitmaps, not the picture).
std::string PayloadFileName(std::string_view databaseFileName, std::string_view type,
                            std::span<const uint8_t> payloadStart = {});

}  // namespace korvane
