// Cancelling a real conversion: the source is a named pipe that delivers its bytes only when the
// test says so, so the conversion is caught while it reads. Cancel then, let the source end, and
// the old output is still there with no temporary file beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/converter_dialog.h"
#include "app/settings.h"
#include "dialog_test_support.h"
#include "platform/testing.h"

namespace korvane::testing {
namespace {

class CancelledConversion : public DialogBehaviour, public ::testing::WithParamInterface<drive::CancelWay> {};

TEST_P(CancelledConversion, LeavesTheOldOutputAndNoTemporaryFile) {
    const std::string source = cwd.File("slow.txt");
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    const int writer = ::open(source.c_str(), O_RDWR);  // keeps the pipe open: the reader waits for more
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "some text", 9), 9);
    const std::string output = cwd.File("Story.hdb");
    const std::string old = "an older database, kept byte for byte\n\x01\x02";
    WriteFileBytes(output, old);

    app::CConverterDialog dialog;
    bool cancelled = false;
    const int result = drive::RunModal(dialog, [&] {
        const Fields typed{source, "Text", "Story", output};
        Fill(dialog, typed);
        drive::WhenReady([&] { return drive::ProgressWindowOf(dialog).has_value(); }, [&] {
            if (std::optional<drive::ProgressWindowSeen> seen = drive::ProgressWindowOf(dialog)) {
                EXPECT_TRUE(seen->active);
                drive::CancelProgress(dialog, GetParam());
                // Taken: the window stays, its Cancel greyed, until the conversion has stopped.
                seen = drive::ProgressWindowOf(dialog);
                ASSERT_TRUE(seen);
                EXPECT_FALSE(seen->cancelEnabled);
                cancelled = true;
            }
            ::close(writer);  // the source ends; the conversion finds the request and stops
        });
        drive::Click(dialog, platform::IDOK);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(drive::IsOpen(dialog));
        EXPECT_EQ(Read(dialog), typed);
        EXPECT_FALSE(drive::ProgressWindowOf(dialog));
    });
    EXPECT_EQ(result, drive::kLeftOpen);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(ReadFileBytes(output), old);
    for (const auto& entry : std::filesystem::directory_iterator(cwd.Path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".korvane-", 0), 0u) << entry.path();
    }
    EXPECT_EQ(app::LoadSettings(settings), output);  // saved at OK all the same
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelledConversion,
                         ::testing::Values(drive::CancelWay::kButton, drive::CancelWay::kEscape,
                                           drive::CancelWay::kCloseButton),
                         CancelWayName);

}  // namespace
}  // namespace korvane::testing
