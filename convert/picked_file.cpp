/*
 * Derives names and the type text from a chosen file, and a payload's file name from its
 * database's. PickFile and PickFileName differ just in how they split their input; both then go
 * through Picked, so the resulting fields follow one set of rules.
 */
#include "convert/picked_file.h"

#include "base/text.h"
#include "convert/source_types.h"
#include "hdb/database.h"

namespace korvane {

namespace {

PickedFile Picked(const PathParts& parts) {
    PickedFile picked;
    picked.type = TypeForExtension(parts.extension);
    picked.baseName = parts.baseName;
    picked.extension = parts.extension;
    const std::string stored = StoredTextReplacing(parts.baseName);
    // Cut after the conversion, because the limit counts stored bytes, not those of the original
    // name. The output name below is built from the uncut base name.
    picked.storedName = stored.substr(0, CutLength(stored, kTextFieldSize - 1));
    picked.outputName = DatabaseFileName(parts.baseName);
    return picked;
}

}  // namespace

PickedFile PickFile(std::string_view path) { return Picked(SplitPath(path)); }

PickedFile PickFileName(std::string_view fileName) { return Picked(SplitFileName(fileName)); }

std::string OutputPathBeside(std::string_view outputPath, std::string_view sourceBaseName) {
    const PathParts output = SplitPath(outputPath);
    return output.drive + output.folder + DatabaseFileName(sourceBaseName);
}

bool IsDatabasePath(std::string_view path) { return EndsWithIgnoringCase(path, kDatabaseExtension); }

std::string DatabaseFileName(std::string_view baseName) {
    std::string name(baseName);
    name += kDatabaseExtension;
    return name;
}

std::string PayloadFileName(std::string_view databaseFileName, std::string_view type,
                            std::span<const uint8_t> payloadStart) {
    std::string name(databaseFileName);
    // The ending was matched without regard to case, so it is removed by length rather than by
    // searching for its text.
    if (IsDatabasePath(name)) name.resize(name.size() - kDatabaseExtension.size());
    const std::optional<std::string_view> extension = PayloadExtension(type, payloadStart);
    return name + std::string(extension.value_or(".bin"));
}

}  // namespace korvane
