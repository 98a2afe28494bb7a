// The program started with a file ("Open with", a desktop entry's %f, a command line), and what the
// user reads in its boxes and fields afterwards. Written against the layer and its test driver
// alone: these run on every desktop backend (Qt here, Win32 under Wine).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/converter_app.h"
#include "app/converter_dialog.h"
#include "app/dialog_reporter.h"
#include "app/resources.h"
#include "app/settings.h"
#include "dialog_test_support.h"
#include "platform/testing.h"

namespace korvane::testing {
namespace {

std::string FixturesDir() { return KORVANE_FIXTURES_DIR; }

// The dialogs run as in the program: the application object, its command line, its main dialog.
class StartedWith : public DialogBehaviour {
protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::is_directory(FixturesDir())) << FixturesDir(); }
    void TearDown() override { application.SetCommandLineFiles({}); }

    // Runs the program's one dialog with these files on its command line; `check` sees it once
    // it is up, then Esc ends it.
    void Run(std::vector<std::string> files, const std::function<void(platform::Dialog&)>& check) {
        application.SetCommandLineFiles(std::move(files));
        bool ran = false;
        drive::WhenDialogAppears([&](platform::Dialog& main) {
            ran = true;
            check(main);
            drive::PressKey(main, platform::IDOK, drive::Key::kEscape);
        });
        EXPECT_FALSE(application.InitInstance());
        EXPECT_TRUE(ran);
    }

    app::CConverterApp application;
};

struct StartCase {
    const char* label;
    std::vector<std::string> files;  // "@" stands for the fixtures folder, "~" for the current one
    std::string remembered;          // the output path in the settings file; "" none
    Fields expected;                 // "@" and "~" as in `files`
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.label; }

std::string Expand(std::string text, const std::string& cwd) {
    if (text.starts_with('@')) return FixturesDir() + text.substr(1);
    if (text.starts_with('~')) return cwd + text.substr(1);
    return text;
}

class FileOnCommandLine : public StartedWith, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FileOnCommandLine, FillsTheFieldsAsADropDoes) {
    const StartCase& c = GetParam();
    const std::string here = cwd.Path();
    if (!c.remembered.empty()) app::SaveSettings(cwd.File("Korvane GUI.cfg"), Expand(c.remembered, here));
    std::vector<std::string> files;
    for (const std::string& f : c.files) files.push_back(Expand(f, here));
    const Fields expected{Expand(c.expected.source, here), c.expected.type, c.expected.name,
                          Expand(c.expected.output, here)};
    Run(files, [&](platform::Dialog& main) {
        EXPECT_EQ(Read(main), expected);
        // Both paths show their ends, with the file names.
        EXPECT_EQ(drive::Selection(main, IDC_SOURCE_PATH), CaretAtEnd(expected.source));
        EXPECT_EQ(drive::Selection(main, IDC_OUTPUT_PATH), CaretAtEnd(expected.output));
    });
    EXPECT_TRUE(messages.boxes.empty());
    // Opening the program with a file converts nothing.
    if (!expected.output.empty()) {
        EXPECT_FALSE(std::filesystem::exists(expected.output));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FileOnCommandLine,
    ::testing::Values(
        StartCase{"Picture", {"@/jpeg/testorig.jpg"}, "~/helio/old.hdb",
                  {"@/jpeg/testorig.jpg", "GrayscaleFile2", "testorig", "~/helio/testorig.hdb"}},
        StartCase{"PictureNothingRemembered", {"@/png/pngsuite/basn0g08.png"}, "",
                  {"@/png/pngsuite/basn0g08.png", "GrayscaleFile2", "basn0g08", "basn0g08.hdb"}},
        StartCase{"MissingFileStillFills", {"~/no such story.z5"}, "~/out/x.hdb",
                  {"~/no such story.z5", "Frotz", "no such story", "~/out/no such story.hdb"}},
        StartCase{"SeveralTakesTheFirst", {"@/gif/solid2.gif", "@/jpeg/testorig.jpg"}, "",
                  {"@/gif/solid2.gif", "GrayscaleFile2", "solid2", "solid2.hdb"}},
        StartCase{"NoFile", {}, "~/helio/old.hdb", {"", "", "", "~/helio/old.hdb"}},
        // A settings file beside the opened file may have come with it: a network output from it is
        // not taken, so that OK never reaches out to a host it names. Without a file it is the user's.
        StartCase{"NetworkOutputNotTakenWithAFile", {"@/jpeg/testorig.jpg"}, "\\\\host\\share\\old.hdb",
                  {"@/jpeg/testorig.jpg", "GrayscaleFile2", "testorig", "testorig.hdb"}},
        StartCase{"NetworkOutputWithSlashesNotTaken", {"@/jpeg/testorig.jpg"}, "//host/share/old.hdb",
                  {"@/jpeg/testorig.jpg", "GrayscaleFile2", "testorig", "testorig.hdb"}},
        StartCase{"LongLocalOutputTakenWithAFile", {"@/gif/solid2.gif"}, "\\\\?\\C:\\helio\\old.hdb",
                  {"@/gif/solid2.gif", "GrayscaleFile2", "solid2", "\\\\?\\C:\\helio\\solid2.hdb"}},
        StartCase{"NetworkOutputKeptWithoutAFile", {}, "\\\\host\\share\\old.hdb", {"", "", "", "\\\\host\\share\\old.hdb"}}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.label); });

// A file that is not there fills the dialog; OK then fails as for a typed path, saying why, and
// the dialog stays for another try.
TEST_F(StartedWith, MissingFileFailsOnOkWithTheReason) {
    const std::string missing = cwd.File("gone.txt");
    Run({missing}, [&](platform::Dialog& main) {
        drive::Click(main, platform::IDOK);
        ASSERT_EQ(messages.boxes.size(), 1u);
        const std::string& text = messages.boxes[0].text;
        const std::string sentence = "Unable to read source file\n\n";
        EXPECT_EQ(text.substr(0, sentence.size()), sentence);
        EXPECT_GT(text.size(), sentence.size()) << "no reason below the sentence";
        EXPECT_TRUE(drive::IsOpen(main));
        EXPECT_EQ(Read(main), (Fields{missing, "Text", "gone", "gone.hdb"}));
    });
}

// ---- the error box as the desktop shows it ----

struct BoxCase {
    const char* label;
    std::string detail;
    std::string text;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.label; }

class ErrorBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBox, SentenceFirstReasonBelow) {
    platform::MessageBoxHandler* previous = platform::SetMessageBoxHandler(nullptr);  // the desktop's own box
    ScopedCurrentDirectory cwd;
    app::CConverterDialog dialog;
    bool seen = false;
    drive::RunModal(dialog, [&] {
        drive::WhenMessageBoxAppears([&](const drive::MessageBoxSeen& box) {
            seen = true;
            EXPECT_EQ(box.caption, "Fatal Error");
            EXPECT_EQ(box.text, GetParam().text);
            EXPECT_TRUE(box.errorIcon);
            EXPECT_EQ(box.buttons, (std::vector<std::string>{"OK"}));
        });
        app::DialogReporter reporter(dialog);
        reporter.Report("Unable to create output file", GetParam().detail);
    });
    EXPECT_TRUE(seen);
    platform::SetMessageBoxHandler(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ErrorBox,
    ::testing::Values(BoxCase{"WithReason", "No such file or directory",
                              "Unable to create output file\n\nNo such file or directory"},
                      BoxCase{"WithoutReason", "", "Unable to create output file"}),
    [](const ::testing::TestParamInfo<BoxCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace korvane::testing
