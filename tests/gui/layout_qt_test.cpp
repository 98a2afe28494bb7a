// The main dialog's layout as Qt lays it out: each control where the template's dialog units put
// it, in the dialog font's units. The behaviours every backend shares are in dialog_behaviour_test.cpp.
#include <QFontMetrics>
#include <QLabel>

#include "app/converter_dialog.h"
#include "gui_test_support_qt.h"
#include "platform/dialog_template.h"

namespace korvane::testing {
namespace {

class ConverterDialogTest : public DialogBehaviour {};

// Each control sits where the template's dialog units put it, in the dialog font's units.
TEST_F(ConverterDialogTest, LayoutFollowsTheTemplateInDialogUnits) {
    app::CConverterDialog dialog;
    drive::RunModal(dialog, [&] {
        const platform::BaseUnits base = dialog.GetDialogBaseUnits();
        const QFontMetrics metrics(platform::qt::WindowOf(dialog)->font());
        EXPECT_EQ(base.x, (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2);
        EXPECT_EQ(base.y, metrics.height());
        EXPECT_EQ(metrics.height(), QFontMetrics(platform::qt::WindowOf(dialog)->font()).height());
        auto px = [&](int x, int y, int w, int h) {
            const platform::Rect r = platform::MapDialogRect({x, y, x + w, y + h}, base);
            return QRect(r.left, r.top, r.Width(), r.Height());
        };
        EXPECT_EQ(platform::qt::WindowOf(dialog)->size(), px(0, 0, 285, 106).size());
        struct Where { int id, x, y, w, h; };
        for (const Where& c : {Where{1, 84, 85, 50, 14}, Where{2, 150, 85, 50, 14}, Where{1000, 7, 7, 62, 14},
                               Where{1004, 73, 7, 205, 14}, Where{1005, 73, 26, 205, 14}, Where{1003, 7, 64, 62, 14},
                               Where{1006, 73, 64, 205, 14}, Where{1007, 7, 49, 62, 8}, Where{1008, 7, 29, 62, 8},
                               Where{1002, 73, 46, 205, 14}}) {
            EXPECT_EQ(Control(dialog, c.id)->geometry(), px(c.x, c.y, c.w, c.h)) << "control " << c.id;
        }
        auto* typeLabel = qobject_cast<QLabel*>(Control(dialog, 1007));
        EXPECT_EQ(typeLabel->text(), "Helio File Type:");
        EXPECT_TRUE(typeLabel->alignment() & Qt::AlignRight);
        EXPECT_EQ(qobject_cast<QLabel*>(Control(dialog, 1008))->text(), "Helio File Name:");
        // Every label's text fits its box.
        for (int id : {1007, 1008}) {
            auto* label = qobject_cast<QLabel*>(Control(dialog, id));
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << id;
        }
    });
}

}  // namespace
}  // namespace korvane::testing
