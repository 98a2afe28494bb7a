// OK while the conversion runs, as Qt shows it: the conversion runs off the dialog's thread, the
// dialog keeps painting, shows the wait cursor and takes no input of any kind. Conversions are
// held at a gate the test opens, never timed. Cancelling a real conversion is in
// conversion_run_posix_test.cpp, the progress window in dialog_behaviour_test.cpp.
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "app/settings.h"
#include "gui_test_support_qt.h"
#include "platform/task.h"

namespace korvane::testing {
namespace {


// Counts the paint events a window gets.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* window) { window->installEventFilter(this); }
    std::atomic<int> count{0};

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Notes every window other than `main` that is shown, and when the first one was.
class WindowsShown final : public QObject {
public:
    explicit WindowsShown(QWidget* main) : main_(main) { QApplication::instance()->installEventFilter(this); }
    ~WindowsShown() override { QApplication::instance()->removeEventFilter(this); }
    int count = 0;
    std::chrono::steady_clock::time_point first;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (event->type() == QEvent::Show && widget && widget->isWindow() && widget != main_) {
            if (count++ == 0) first = std::chrono::steady_clock::now();
        }
        return false;
    }

private:
    QWidget* main_;
};

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

class ConversionRunTest : public DialogBehaviour {
protected:
    Gate gate;
};

TEST_F(ConversionRunTest, RunsOffTheDialogsThreadKeepsPaintingAndTakesNoInput) {
    ScriptedDialog dialog;
    dialog.body = [&](Reporter& reporter, const ConversionOptions& options) {
        EXPECT_NE(options.cancel, nullptr);
        EXPECT_TRUE(options.progress);
        gate.Pass(options.cancel);
        // Told from the worker; shown only once the conversion is over.
        reporter.Report("Unable to write output file", "No space left on device");
        return false;
    };
    const int result = drive::RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        QLineEdit* source = EditField(dialog, IDC_SOURCE_PATH);
        const Fields typed{"/in/Story.z5", "Frotz", "Story", cwd.File("Story.hdb")};
        Fill(dialog, typed);
        PaintCounter paints(window);
        bool checked = false;
        drive::WhenReady([&] { return dialog.running.load(); }, [&] {
            const OpenAtEnd open{gate};
            checked = true;
            ASSERT_TRUE(dialog.running);
            EXPECT_NE(dialog.thread, std::this_thread::get_id());
            // Saved at OK, before the conversion.
            EXPECT_EQ(app::LoadSettings(settings), typed.output);
            EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
            EXPECT_EQ(source->cursor().shape(), Qt::WaitCursor);

            const int before = paints.count;
            window->update();
            EXPECT_TRUE(drive::WaitUntil([&] { return paints.count > before; }));  // painted while the conversion waits
            EXPECT_TRUE(dialog.running);

            // Every kind of input goes nowhere: no second conversion, no file dialog, no menu, no
            // typing, no drop, no closing.
            drive::Click(dialog, platform::IDOK);
            drive::Click(dialog, IDC_SOURCE_FILE);
            QTest::keyClick(window, Qt::Key_Return);
            QTest::keyClicks(source, "typed");
            QTest::keyClick(source, Qt::Key_Space, Qt::AltModifier);
            QTest::keyClick(window, Qt::Key_Escape);
            QMimeData files;
            files.setUrls({QUrl::fromLocalFile("/in/Other.txt")});
            QDragEnterEvent drag(QPoint(3, 3), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window->windowHandle(), &drag);
            EXPECT_FALSE(drag.isAccepted());
            QDragLeaveEvent leave;
            QApplication::sendEvent(window->windowHandle(), &leave);
            window->close();
            QApplication::postEvent(window, new QCloseEvent);
            QTest::qWait(20);
            EXPECT_EQ(OpenMenu(), nullptr);
            EXPECT_EQ(dialog.calls, 1);
            EXPECT_EQ(Read(dialog), typed);
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(messages.boxes.empty());
        });
        drive::Click(dialog, platform::IDOK);  // returns once the conversion has ended
        EXPECT_TRUE(checked);
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].text, "Unable to write output file\n\nNo space left on device");
        EXPECT_EQ(messages.boxes[0].caption, "Fatal Error");
        EXPECT_EQ(messages.boxes[0].type, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(messages.boxes[0].owner, &dialog);
        EXPECT_EQ(messages.threads[0], std::this_thread::get_id());  // the dialog's thread
        // Open for another try, as it was, taking input again.
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(Read(dialog), typed);
        EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(source->cursor().shape(), Qt::IBeamCursor);
        QTest::keyClicks(source, "!");
        EXPECT_EQ(source->text().toStdString(), typed.source + "!");
    });
    EXPECT_EQ(result, drive::kLeftOpen);
    EXPECT_EQ(dialog.calls, 1);
}

}  // namespace
}  // namespace korvane::testing
