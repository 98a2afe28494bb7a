// What choosing a file fills in, asked alike by the dialog, the command line and the page.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "convert/picked_file.h"

namespace korvane {
namespace {

struct PickCase {
    std::string path;
    std::optional<std::string_view> type;
    std::string baseName, storedName, outputName;
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class PickFileCases : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickFileCases, FillsInTypeNameAndOutput) {
    const PickCase& c = GetParam();
    const PickedFile picked = PickFile(c.path);
    EXPECT_EQ(picked.type, c.type);
    EXPECT_EQ(picked.baseName, c.baseName);
    EXPECT_EQ(picked.storedName, c.storedName);
    EXPECT_EQ(picked.outputName, c.outputName);
}

const std::string k40(40, 'n');

INSTANTIATE_TEST_SUITE_P(
    Paths, PickFileCases,
    ::testing::Values(PickCase{"C:\\games\\Story.Z5", "Frotz", "Story", "Story", "Story.hdb"},
                      PickCase{"/home/ann/Pictures/Sunset.JPG", "GrayscaleFile2", "Sunset", "Sunset", "Sunset.hdb"},
                      PickCase{"a.b.txt", "Text", "a.b", "a.b", "a.b.hdb"},
                      PickCase{"/srv/manual.pdf", std::nullopt, "manual", "manual", "manual.hdb"},
                      PickCase{"/srv/README", std::nullopt, "README", "README", "README.hdb"},
                      // The name field and the output keep the whole base name; the database 31 bytes of it.
                      PickCase{"/srv/" + k40 + ".bas", "BASIC", k40, k40.substr(0, 31), k40 + ".hdb"},
                      // All extension, as the dialog has always read it.
                      PickCase{"/srv/.profile", std::nullopt, "", "", ".hdb"},
                      PickCase{"old.hdb", std::nullopt, "old", "old", "old.hdb"}));

// The command line splits folders by its own system's rules and hands over the file name alone.
TEST(PickFileName, OnlyTheExtensionIsSplitOff) {
    const PickedFile picked = PickFileName("a:b\\c.Z3");
    EXPECT_EQ(picked.baseName, "a:b\\c");
    EXPECT_EQ(picked.extension, ".Z3");
    EXPECT_EQ(picked.type, std::optional<std::string_view>("Frotz"));
    EXPECT_EQ(picked.outputName, "a:b\\c.hdb");
    EXPECT_EQ(PickFile("a:b\\c.Z3").baseName, "c");
}

TEST(PickFile, CutsTheStoredNameAtAWholeCharacter) {
    const std::string base = std::string(30, 'a') + "\xC3\xA9";  // "é": two bytes in UTF-8
    const PickedFile picked = PickFile("/srv/" + base + ".txt");
    EXPECT_EQ(picked.baseName, base);
    // In UTF-8 (POSIX) the "é" would be split at 31 bytes, so it goes whole; a code page of one byte
    // a character (Windows) has room for it.
    const std::string stored = StoredTextReplacing(base);
    EXPECT_EQ(picked.storedName, stored.size() > 31 ? std::string(30, 'a') : stored);
}

TEST(OutputPathBeside, TheOutputFoldersWithTheSourcesBaseName) {
    struct Case {
        const char *output, *base, *path;
    };
    for (const Case& c : {Case{"D:\\out\\old.hdb", "Story", "D:\\out\\Story.hdb"},
                          Case{"C:\\out", "Story", "C:\\Story.hdb"},  // its last part is a file name
                          Case{"/srv/out/", "Sunset", "/srv/out/Sunset.hdb"}, Case{"", "x", "x.hdb"},
                          Case{"C:old.hdb", "new", "C:new.hdb"}}) {
        EXPECT_EQ(OutputPathBeside(c.output, c.base), c.path) << c.output;
    }
}

TEST(IsDatabasePath, TheExtensionInAnyCase) {
    for (const char* path : {"a.hdb", "/x/B.HDB", ".Hdb", "c:\\d\\e.hDb"}) EXPECT_TRUE(IsDatabasePath(path)) << path;
    for (const char* path : {"a.hdb.txt", "hdb", "a.hd", "a.hdbx", ""}) EXPECT_FALSE(IsDatabasePath(path)) << path;
}

TEST(PayloadFileName, TheTypesFirstExtensionInPlaceOfTheDatabases) {
    struct Case {
        const char *database, *type, *payload;
    };
    for (const Case& c : {Case{"Story.hdb", "Frotz", "Story.z"}, Case{"Notes.HDB", "Text", "Notes.txt"},
                          Case{"game.hdb", "TADS", "game.gam"}, Case{"font.hdb", "FontPDB", "font.pdb"},
                          Case{"prog.hdb", "BASIC", "prog.bas"}, Case{"hugo.hdb", "Hugo", "hugo.hex"},
                          // The bitmaps are no picture file; an unknown type (or "text": types are
                          // exact) has no extension.
                          Case{"Sunset.hdb", "GrayscaleFile2", "Sunset.bin"}, Case{"x.hdb", "Mystery", "x.bin"},
                          Case{"y.hdb", "text", "y.bin"},
                          Case{"renamed.db", "Text", "renamed.db.txt"}}) {
        EXPECT_EQ(PayloadFileName(c.database, c.type), c.payload) << c.database << ' ' << c.type;
    }
}

TEST(PayloadFileName, AStoryGetsTheExtensionOfItsVersion) {
    const uint8_t version5[] = {5, 0, 0};
    const uint8_t version7[] = {7, 0, 0};  // the table lists no ".z7"
    EXPECT_EQ(PayloadFileName("story.hdb", "Frotz", version5), "story.z5");
    EXPECT_EQ(PayloadFileName("story.hdb", "Frotz", version7), "story.z");
    EXPECT_EQ(PayloadFileName("notes.hdb", "Text", version5), "notes.txt");
}

}  // namespace
}  // namespace korvane
