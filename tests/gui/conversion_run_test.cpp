// OK while the conversion runs: it runs off the dialog's thread, the dialog keeps painting and
// takes no input, a conversion that takes a while gets a progress window, and its Cancel leaves
// everything as it was. Conversions are held at a gate the test opens, never timed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/converter_dialog.h"
#include "app/resources.h"
#include "app/settings.h"
#include "gui_test_support.h"
#include "platform/task.h"

namespace korvane::testing {
namespace {

using app::CConverterDialog;
using app::IDC_HELIO_NAME;
using app::IDC_HELIO_TYPE;
using app::IDC_OUTPUT_PATH;
using app::IDC_SOURCE_FILE;
using app::IDC_SOURCE_PATH;

// Keeps every message box with the thread it was shown from.
class ThreadedMessageBoxes final : public platform::MessageBoxHandler {
public:
    ThreadedMessageBoxes() { previous_ = platform::SetMessageBoxHandler(this); }
    ~ThreadedMessageBoxes() override { platform::SetMessageBoxHandler(previous_); }
    int Show(const platform::MessageBoxRequest& request) override {
        boxes.push_back(request);
        onDialogThread.push_back(QThread::currentThread() == QApplication::instance()->thread());
        return platform::IDOK;
    }
    std::vector<platform::MessageBoxRequest> boxes;
    std::vector<bool> onDialogThread;

private:
    platform::MessageBoxHandler* previous_ = nullptr;
};

struct Fields {
    QString source, type, name, output;
    bool operator==(const Fields&) const = default;
};

void PrintTo(const Fields& f, std::ostream* os) {
    *os << "{" << f.source.toStdString() << " | " << f.type.toStdString() << " | " << f.name.toStdString() << " | "
        << f.output.toStdString() << "}";
}

Fields Fill(const platform::Dialog& d, const Fields& f) {
    EditField(d, IDC_SOURCE_PATH)->setText(f.source);
    ComboField(d, IDC_HELIO_TYPE)->setEditText(f.type);
    EditField(d, IDC_HELIO_NAME)->setText(f.name);
    EditField(d, IDC_OUTPUT_PATH)->setText(f.output);
    return f;
}

Fields Read(const platform::Dialog& d) {
    return {EditField(d, IDC_SOURCE_PATH)->text(), ComboField(d, IDC_HELIO_TYPE)->currentText(),
            EditField(d, IDC_HELIO_NAME)->text(), EditField(d, IDC_OUTPUT_PATH)->text()};
}

// Runs `action` (inside the dialog's wait) once `ready` holds, or after 20 seconds without it,
// so that a test whose conversion never gets there fails instead of waiting for ever. Nothing
// runs once `window` is gone.
void WhenTrue(QWidget* window, std::function<bool()> ready, std::function<void()> action) {
    auto* timer = new QTimer(window);
    timer->setInterval(5);
    auto started = std::chrono::steady_clock::now();
    QObject::connect(timer, &QTimer::timeout, [timer, ready, action, started] {
        if (!ready() && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

bool WaitFor(const std::function<bool()>& ready) { return QTest::qWaitFor(ready, 10000); }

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

class ConversionRunTest : public ::testing::Test {
protected:
    ScopedCurrentDirectory cwd;
    ScriptedChooser chooser;  // answers nothing: a file dialog that opens is a failure
    ThreadedMessageBoxes messages;
    Gate gate;
    std::string settings = cwd.File("Korvane GUI.cfg");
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
    const int result = RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        QLineEdit* source = EditField(dialog, IDC_SOURCE_PATH);
        const Fields typed = Fill(dialog, {"/in/Story.z5", "Frotz", "Story", QString::fromStdString(cwd.File("Story.hdb"))});
        PaintCounter paints(window);
        bool checked = false;
        WhenTrue(window, [&] { return dialog.running.load(); }, [&] {
            const OpenAtEnd open{gate};
            checked = true;
            ASSERT_TRUE(dialog.running);
            EXPECT_NE(dialog.thread, std::this_thread::get_id());
            // Saved at OK, before the conversion.
            EXPECT_EQ(app::LoadSettings(settings), typed.output.toStdString());
            EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
            EXPECT_EQ(source->cursor().shape(), Qt::WaitCursor);

            const int before = paints.count;
            window->update();
            EXPECT_TRUE(WaitFor([&] { return paints.count > before; }));  // painted while the conversion waits
            EXPECT_TRUE(dialog.running);

            // Every kind of input goes nowhere: no second conversion, no file dialog, no menu, no
            // typing, no drop, no closing.
            Click(dialog, platform::IDOK);
            Click(dialog, IDC_SOURCE_FILE);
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
        Click(dialog, platform::IDOK);  // returns once the conversion has ended
        EXPECT_TRUE(checked);
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].text, "Unable to write output file\n\nNo space left on device");
        EXPECT_EQ(messages.boxes[0].caption, "Fatal Error");
        EXPECT_EQ(messages.boxes[0].type, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(messages.boxes[0].owner, &dialog);
        EXPECT_TRUE(messages.onDialogThread[0]);
        // Open for another try, as it was, taking input again.
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(Read(dialog), typed);
        EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(source->cursor().shape(), Qt::IBeamCursor);
        QTest::keyClicks(source, "!");
        EXPECT_EQ(source->text(), typed.source + "!");
    });
    EXPECT_EQ(result, kLeftOpen);
    EXPECT_EQ(dialog.calls, 1);
}

// ---- Cancel ----

enum class CancelWay { Button, Escape, CloseButton };

void PrintTo(CancelWay way, std::ostream* os) {
    static const char* const kNames[] = {"Button", "Escape", "CloseButton"};
    *os << kNames[static_cast<int>(way)];
}

class CancelledConversion : public ConversionRunTest, public ::testing::WithParamInterface<CancelWay> {};

// The real conversion, reading a source that delivers its bytes only when the test says so (a
// named pipe): Cancel while it reads, then let the source end.
TEST_P(CancelledConversion, LeavesTheOldOutputAndNoTemporaryFile) {
    const std::string source = cwd.File("slow.txt");
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    const int writer = ::open(source.c_str(), O_RDWR);  // keeps the pipe open: the reader waits for more
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "some text", 9), 9);
    const std::string output = cwd.File("Story.hdb");
    const std::string old = "an older database, kept byte for byte\n\x01\x02";
    WriteFileBytes(output, old);

    CConverterDialog dialog;
    bool cancelled = false;
    const int result = RunModal(dialog, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        const Fields typed = Fill(dialog, {QString::fromStdString(source), "Text", "Story", QString::fromStdString(output)});
        WhenTrue(window, [&] { return platform::qt::ProgressWindowOf(dialog) != nullptr; }, [&] {
            QDialog* progress = platform::qt::ProgressWindowOf(dialog);
            if (progress != nullptr) {
                EXPECT_EQ(QApplication::activeModalWidget(), progress);
                auto* cancel = progress->findChild<QPushButton*>();
                switch (GetParam()) {
                    case CancelWay::Button: QTest::mouseClick(cancel, Qt::LeftButton); break;
                    case CancelWay::Escape: QTest::keyClick(progress, Qt::Key_Escape); break;
                    case CancelWay::CloseButton: progress->close(); break;
                }
                // Taken: the window stays, its Cancel greyed, until the conversion has stopped.
                EXPECT_FALSE(cancel->isEnabled());
                EXPECT_TRUE(progress->isVisible());
                cancelled = true;
            }
            ::close(writer);  // the source ends; the conversion finds the request and stops
        });
        Click(dialog, platform::IDOK);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(Read(dialog), typed);
        EXPECT_EQ(platform::qt::ProgressWindowOf(dialog), nullptr);
    });
    EXPECT_EQ(result, kLeftOpen);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(ReadFileBytes(output), old);
    for (const auto& entry : std::filesystem::directory_iterator(cwd.Path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".korvane-", 0), 0u) << entry.path();
    }
    EXPECT_EQ(app::LoadSettings(settings), output);  // saved at OK all the same
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelledConversion,
                         ::testing::Values(CancelWay::Button, CancelWay::Escape, CancelWay::CloseButton),
                         [](const ::testing::TestParamInfo<CancelWay>& p) { return ::testing::PrintToString(p.param); });

}  // namespace
}  // namespace korvane::testing
