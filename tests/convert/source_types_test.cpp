// The source-type table and path splitting shared by the dialog's "Source File" button and the
// command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/source_types.h"

namespace korvane {
namespace {

// A path and the four parts it should split into. In each row below the parts joined in order
// spell the path again, so colon, separators and dot each belong to a part and nothing is dropped.
struct SplitCase {
    std::string path, drive, folder, baseName, extension;
};

// GoogleTest finds this by argument lookup and names the case by its path; without it the struct
// would be printed as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class SplitPathCases : public ::testing::TestWithParam<SplitCase> {};

// The folder runs through the last slash or backslash, and the extension starts at the last dot
// after it. "C:/mixed\seps/a.b.txt" gives "C:", "/mixed\seps/", "a.b" and ".txt". The dot in
// "/srv/v1.2/README" lies in the folder and starts no extension, while ".profile" is all extension
// and leaves the base name empty.
TEST_P(SplitPathCases, AsTheRuntimeSplitsIt) {
    const SplitCase& c = GetParam();
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.baseName, c.baseName) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathCases,
    ::testing::Values(SplitCase{"C:\\games\\Story.Z5", "C:", "\\games\\", "Story", ".Z5"},
                      SplitCase{"D:\\out\\old.hdb", "D:", "\\out\\", "old", ".hdb"},
                      SplitCase{"C:\\out", "C:", "\\", "out", ""},  // the last part is a file name
                      SplitCase{"C:Story.z5", "C:", "", "Story", ".z5"},
                      SplitCase{"/home/ann/Pictures/Sunset.JPG", "", "/home/ann/Pictures/", "Sunset", ".JPG"},
                      SplitCase{"C:/mixed\\seps/a.b.txt", "C:", "/mixed\\seps/", "a.b", ".txt"},
                      SplitCase{"/srv/v1.2/README", "", "/srv/v1.2/", "README", ""},
                      SplitCase{"/srv/.profile", "", "/srv/", "", ".profile"},
                      SplitCase{"trailing.", "", "", "trailing", "."},
                      SplitCase{"/srv/out/", "", "/srv/out/", "", ""},
                      SplitCase{"", "", "", "", ""},
                      SplitCase{"x", "", "", "x", ""}));

// The folder of 402 bytes and the base name of 300 both exceed the 256 characters that the Windows
// runtime's _splitpath allows for each, so buffers of that size would not do here.
TEST(SplitPath, LongPathsComeBackWhole) {
    const std::string folder = "/" + std::string(400, 'f') + "/";
    const std::string base(300, 'b');
    const PathParts parts = SplitPath(folder + base + ".bmp");
    EXPECT_EQ(parts.folder, folder);
    EXPECT_EQ(parts.baseName, base);
    EXPECT_EQ(parts.extension, ".bmp");
}

TEST(TypeForExtension, EveryEntryInAnyCase) {
    struct Entry {
        const char* extension;
        const char* type;
    };
    for (const Entry& e : {Entry{".bas", "BASIC"}, Entry{".PDB", "FontPDB"}, Entry{".Jpg", "GrayscaleFile2"},
                           Entry{".BMP", "GrayscaleFile2"}, Entry{".hex", "Hugo"}, Entry{".GAM", "TADS"},
                           Entry{".Z3", "Frotz"}, Entry{".z5", "Frotz"}, Entry{".Z", "Frotz"}, Entry{".txt", "Text"},
                           Entry{".DOC", "Text"}, Entry{".jpeg", "GrayscaleFile2"}, Entry{".JPE", "GrayscaleFile2"},
                           Entry{".jfif", "GrayscaleFile2"}, Entry{".Png", "GrayscaleFile2"}, Entry{".gif", "GrayscaleFile2"},
                           Entry{".WEBP", "GrayscaleFile2"}}) {
        EXPECT_EQ(TypeForExtension(e.extension), std::optional<std::string_view>(e.type)) << e.extension;
    }
    // Whole extensions only, dot included.
    for (const char* other : {".pdf", "", ".", ".jpg2", ".z4", "z5", ".txt ", ".z5.bak", ".bas2"}) {
        // Near misses: ".jpg2" and ".bas2" would pass a prefix match, "z5" lacks the dot, ".txt "
        // has a space too many, and ".z4" falls between two listed extensions.
        EXPECT_EQ(TypeForExtension(other), std::nullopt) << other;
    }
}

// A payload goes back out under the extension it came in with, as far as the database tells it.
TEST(PayloadExtension, TheTablesExtensionForTheStoredKind) {
    struct Case {
        const char* type;
        std::vector<uint8_t> start;
        std::optional<std::string_view> extension;
    };
    // For Frotz the payload's first byte picks the extension: 5 gives ".z5" and 3 gives ".z3". The
    // table has no ".z8", so 8 falls back to the type's first extension, ".z", and so does an
    // empty payload, which has no byte to look at. Text ignores its first byte. Types are matched
    // exactly, so "text" has no extension.
    for (const Case& c : {Case{"Frotz", {5, 0, 0}, ".z5"}, Case{"Frotz", {3}, ".z3"}, Case{"Frotz", {8}, ".z"},
                          Case{"Frotz", {}, ".z"}, Case{"Text", {'a'}, ".txt"}, Case{"BASIC", {}, ".bas"},
                          Case{"TADS", {}, ".gam"}, Case{"GrayscaleFile2", {0}, std::nullopt},
                          Case{"text", {}, std::nullopt}, Case{"", {}, std::nullopt}}) {
        EXPECT_EQ(PayloadExtension(c.type, c.start), c.extension) << c.type;
    }
}

TEST(TypeListItems, InTheOrderTheyAreAdded) {
    // This order is fixed separately from the table's, which begins with BASIC and ends with Text.
    const std::span<const std::string_view> items = TypeListItems();
    EXPECT_EQ(std::vector<std::string_view>(items.begin(), items.end()),
              (std::vector<std::string_view>{"Text", "FontPDB", "BASIC", "Frotz", "Hugo", "TADS", "GrayscaleFile2"}));
}

// The table is the one list of extensions: the open dialog's filter and the command line's help
// are made from it.
TEST(SourceTypeTable, GivesTheFilterPatternsAndTheHelpSummary) {
    // The order of the entries matters beyond this string: a type's first extension is the one a
    // payload falls back to, so moving ".z" behind ".z3" would also change PayloadExtension.
    EXPECT_EQ(SourcePatterns(), "*.bas;*.pdb;*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.gif;*.webp;*.heic;*.heif;*.hif;*.avif;*.hex;*.gam;*.z;*.z3;*.z5;*.txt;*.doc");
    EXPECT_EQ(ExtensionsByType(), (std::vector<std::string>{".bas BASIC", ".pdb FontPDB", ".bmp .jpg .jpeg .jpe .jfif .png .gif .webp .heic .heif .hif .avif GrayscaleFile2", ".hex Hugo",
                                                            ".gam TADS", ".z .z3 .z5 Frotz", ".txt .doc Text"}));
    // Also reaches entries that EveryEntryInAnyCase does not spell out, such as ".heic" and
    // ".avif", and entries added later. An extension listed twice under different types would fail
    // here, since the lookup can give only one of them.
    for (const SourceType& entry : SourceTypeTable()) {
        EXPECT_EQ(TypeForExtension(entry.extension), std::optional<std::string_view>(entry.type)) << entry.extension;
    }
}

}  // namespace
}  // namespace korvane
