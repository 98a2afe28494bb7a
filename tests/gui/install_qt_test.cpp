// `cmake --install` puts both programs, the desktop entry and the icon where a Linux desktop
// finds them. Runs against this build tree when its programs have been built.
#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "app/resources.h"
#include "gui_test_support_qt.h"
#include "platform/qt/qt_access.h"

namespace korvane::testing {
namespace {

// Installs the build tree into a temporary prefix with the real cmake command, then checks the
// installed tree: first the programs, then the text of the desktop entry, then the icon files'
// pixels.
TEST(Install, ProgramsDesktopEntryAndIcons) {
    const std::filesystem::path build = KORVANE_BINARY_DIR;
    for (const char* program : {"korvane", "korvane-gui"}) {
        // GTEST_SKIP returns from the test body, so one missing program is enough to skip the test
        // before anything is installed.
        if (!std::filesystem::exists(build / program)) GTEST_SKIP() << program << " is not built";
    }
    ScopedCurrentDirectory prefix;
    const std::string command = "cmake --install \"" + build.string() + "\" --prefix \"" + prefix.Path() + "\" >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::filesystem::path root = prefix.Path();
    EXPECT_TRUE(std::filesystem::exists(root / "bin/korvane"));
    EXPECT_TRUE(std::filesystem::exists(root / "bin/korvane-gui"));

    const std::string entry = ReadFileBytes((root / "share/applications/korvane-gui.desktop").string());
    // A leading newline pins a key to the start of a line and a trailing one pins the end of its
    // value; the version number may stand anywhere.
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Korvane GUI\n", "\nExec=korvane-gui %f\n",
                             "\nIcon=korvane-gui\n", "1.0.0.1"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    }
    const platform::Icon icon = app::MainIcon();
    for (int size : {32, 16}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        const QImage installed(QString::fromStdString((root / "share/icons/hicolor" / dir / "apps/korvane-gui.png").string()));
        // Images of different pixel formats never compare equal, hence the conversion. A PNG that
        // cannot be read gives a null image, which fails here too.
        EXPECT_EQ(installed.convertToFormat(QImage::Format_ARGB32), platform::qt::ToQImage(*icon.ImageForSize(size, size))) << dir;
    }
}

}  // namespace
}  // namespace korvane::testing
