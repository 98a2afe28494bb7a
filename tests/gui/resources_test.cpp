// The program's records that every backend shows: icon 128's two pictures, the version record
// and the About entry's text.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "app/resources.h"
#include "platform/icon.h"
#include "platform/resources.h"

namespace korvane::testing {
namespace {

TEST(Icon, TwoImagesInTheSixteenStandardColours) {
    const platform::Icon icon = app::MainIcon();
    ASSERT_EQ(icon.Images().size(), 2u);
    // All entries have full alpha, so a half-transparent pixel fails the lookup just as a foreign
    // colour does.
    const std::set<uint32_t> standard{0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                      0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                      0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    for (int size : {32, 16}) {
        const platform::IconImage* image = icon.ImageForSize(size, size);
        // The assertions end the test at once, so a missing picture is not dereferenced and the
        // later count relies on the right dimensions.
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, size);
        ASSERT_EQ(image->height, size);
        int opaque = 0;
        for (uint32_t pixel : image->argb) {
            if (pixel == 0) continue;  // transparent
            EXPECT_TRUE(standard.count(pixel)) << std::hex << pixel;
            ++opaque;
        }
        // More than half of the area must be painted: over 512 pixels of the large picture and
        // over 128 of the small one. A fully transparent picture would pass the colour check
        // alone.
        EXPECT_GT(opaque, size * size / 2);  // a picture, not a speck
    }
}

// Compares the version record field by field. The dotted version and the version text are separate
// fields with different spelling, so a new version number has to be entered in both, and in
// productVersion as well.
TEST(Version, NamesTheProduct) {
    const platform::VersionInfo& v = app::ProgramResources().Version();
    EXPECT_EQ(v.fileVersion, "1.0.0.1");
    EXPECT_EQ(v.productVersion, "1.0.0.1");
    EXPECT_EQ(v.fileVersionText, "1, 0, 0, 1");
    EXPECT_EQ(v.language, 0x0409u);
    EXPECT_EQ(v.codePage, 1200u);
    EXPECT_EQ(v.companyName, "");
    EXPECT_EQ(v.internalName, "Korvane GUI");
    EXPECT_EQ(v.productName, "Korvane GUI Application");
    EXPECT_EQ(v.fileDescription, "Korvane GUI MFC Application");
    EXPECT_EQ(v.originalFilename, "Korvane GUI.EXE");
    EXPECT_EQ(v.comments, app::kMakerWebAddress);
    EXPECT_EQ(v.legalCopyright, app::kMakerNotice);
    // The text is looked up by its identifier in the same resources; the ampersand marks the
    // menu's access key and is part of the stored string.
    EXPECT_EQ(platform::LoadString(app::ProgramResources(), app::IDS_ABOUTBOX), "&About Korvane GUI...");
}

}  // namespace
}  // namespace korvane::testing
