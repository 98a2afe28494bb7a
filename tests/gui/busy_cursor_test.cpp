// While a conversion runs, the whole dialog shows the wait cursor: its background, its buttons and
// its four text fields alike; afterwards the fields show their own again. Written against the
// layer and its test driver alone: runs on every desktop backend (Qt here, Win32 under Wine).
#include <string>

#include "app/resources.h"
#include "dialog_test_support.h"
#include "platform/testing.h"

namespace korvane::testing {
namespace {

namespace drive = platform::testing;

TEST(BusyDialog, WaitCursorOverTheWholeDialogWhileItConverts) {
    ScopedCurrentDirectory cwd;
    RecordedMessageBoxes messages;
    Gate gate;
    ScriptedDialog dialog;
    dialog.body = [&](Reporter&, const ConversionOptions& options) { return gate.Pass(options.cancel); };
    const int places[] = {0, platform::IDOK, platform::IDCANCEL, app::IDC_SOURCE_FILE, app::IDC_OUTPUT_FILE,
                          app::IDC_SOURCE_PATH, app::IDC_HELIO_NAME, app::IDC_HELIO_TYPE, app::IDC_OUTPUT_PATH};
    const int fields[] = {app::IDC_SOURCE_PATH, app::IDC_HELIO_NAME, app::IDC_HELIO_TYPE, app::IDC_OUTPUT_PATH};
    bool looked = false;
    const int result = drive::RunModal(dialog, [&] {
        drive::SetText(dialog, app::IDC_SOURCE_PATH, "Story.z5");
        for (int id : fields) EXPECT_FALSE(drive::ShowsWaitCursor(dialog, id)) << id << " before";
        drive::WhenReady([&] { return dialog.running.load(); }, [&] {
            const OpenAtEnd open{gate};
            looked = true;
            for (int id : places) EXPECT_TRUE(drive::ShowsWaitCursor(dialog, id)) << id;
        });
        drive::Click(dialog, platform::IDOK);  // returns once the conversion has ended
    });
    EXPECT_TRUE(looked);
    EXPECT_EQ(result, platform::IDOK);
}

TEST(BusyDialog, FieldsShowTheirOwnCursorAgainAfterAFailedConversion) {
    ScopedCurrentDirectory cwd;
    RecordedMessageBoxes messages;
    ScriptedDialog dialog;
    dialog.body = [](Reporter&, const ConversionOptions&) { return false; };
    drive::RunModal(dialog, [&] {
        drive::Click(dialog, platform::IDOK);
        EXPECT_TRUE(drive::IsOpen(dialog));
        for (int id : {0, app::IDC_SOURCE_PATH, app::IDC_HELIO_NAME, app::IDC_HELIO_TYPE, app::IDC_OUTPUT_PATH}) {
            EXPECT_FALSE(drive::ShowsWaitCursor(dialog, id)) << id;
        }
    });
}

}  // namespace
}  // namespace korvane::testing
