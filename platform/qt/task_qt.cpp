// The dialog's side of a background task on Qt.
// Implements: the dialog's input filtered away while the work runs, the wait cursor over it, and
//   the progress window.
// Leaves to Qt: the event loop that keeps the dialog painting meanwhile.
// Leaves to the shared layer (platform/task.cpp): the worker thread, the progress window's
//   template and its bar's position.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDropEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/qt/dialog_host.h"
#include "platform/qt/qt_access.h"
#include "platform/qt/qt_text.h"

namespace korvane::platform::qt {
namespace {

// Swallows every input event for one dialog and its controls, whichever way it comes (the
// window system, synthetic events, shortcuts), so that nothing queues up for later either.
class InputBlocker final : public QObject {
public:
    explicit InputBlocker(QWidget* window) : window_(window) {}

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!IsInput(event->type()) || !Belongs(receiver)) return false;
        switch (event->type()) {
            case QEvent::Close:  // the close button and the window manager's close: refused
                event->ignore();
                break;
            case QEvent::ShortcutOverride:  // taken, so that no shortcut of the dialog fires
                event->accept();
                break;
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                static_cast<QDropEvent*>(event)->ignore();
                break;
            default:
                break;
        }
        return true;
    }

private:
    static bool IsInput(QEvent::Type type) {
        switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::HoverEnter:
            case QEvent::HoverMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::InputMethod:
            case QEvent::ContextMenu:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletMove:
            case QEvent::TabletRelease:
            case QEvent::Close:
                return true;
            default:
                return false;
        }
    }

    bool Belongs(QObject* receiver) const {
        if (!window_) return false;
        if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget == window_ || window_->isAncestorOf(widget);
        if (auto* window = qobject_cast<QWindow*>(receiver)) return window == window_->windowHandle();
        return false;
    }

    QPointer<QWidget> window_;
};

// The small window that shows how far the task is. Cancel, Esc and the close button ask the task
// to stop; the window stays, its Cancel greyed, until the task has stopped.
class ProgressWindow final : public QDialog {
public:
    ProgressWindow(QWidget* owner, const QFont& font, const BaseUnits& base, const DialogTemplate& layout,
                   TaskProgress& progress)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                             Qt::MSWindowsFixedSizeDialogHint),
          progress_(progress) {
        // Laid out in dialog units of the owner's font, like the dialogs built from templates.
        auto px = [&base](const Rect& units) {
            const Rect r = MapDialogRect(units, base);
            return QRect(r.left, r.top, r.Width(), r.Height());
        };
        auto place = [&px](const ControlTemplate& c) { return px({c.x, c.y, c.x + c.cx, c.y + c.cy}); };
        setWindowTitle(ToQt(layout.caption));
        setFont(font);
        setFixedSize(px({0, 0, layout.cx, layout.cy}).size());
        setSizeGripEnabled(false);
        setWindowModality(Qt::WindowModal);

        for (const ControlTemplate& c : layout.controls) {
            if (c.id == backend::kProgressLabelId) {
                label_ = new QLabel(this);
                label_->setTextFormat(Qt::PlainText);
                label_->setGeometry(place(c));
                label_->setText(QFontMetrics(font).elidedText(ToQt(c.text), Qt::ElideMiddle, label_->width()));
                label_->setToolTip(ToQt(c.text));
            } else if (c.id == IDCANCEL) {
                cancel_ = new QPushButton(ToQt(c.text), this);
                cancel_->setGeometry(place(c));
                cancel_->setAutoDefault(true);
                cancel_->setDefault(true);
                connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
            }
        }
        bar_ = new QProgressBar(this);
        bar_->setGeometry(px(backend::kProgressBarPlace));
        bar_->setTextVisible(true);
        Update();
    }

    void Update() {
        const int position = backend::ProgressBarPosition(progress_.GetProgress());
        if (position < 0) {
            bar_->setRange(0, 0);  // the busy bar
            return;
        }
        bar_->setRange(0, backend::kProgressBarScale);
        bar_->setValue(position);
    }

    void reject() override { Cancel(); }  // Esc

protected:
    void closeEvent(QCloseEvent* event) override {
        Cancel();
        event->ignore();
    }

private:
    void Cancel() {
        progress_.RequestCancel();
        cancel_->setEnabled(false);
    }

    TaskProgress& progress_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

class QtTaskWatch final : public backend::TaskWatch {
public:
    QtTaskWatch(Dialog& owner, const ProgressWindowText& text, TaskProgress& progress)
        : owner_(owner), impl_(DialogAccess::Of(owner)), host_(impl_.host), text_(text), progress_(progress), blocker_(impl_.host) {
        QCoreApplication::instance()->installEventFilter(&blocker_);
        SetWaitCursor();
        showTimer_.setSingleShot(true);
        showTimer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire a little early
        showTimer_.setInterval(kProgressDelayMs);
        QObject::connect(&showTimer_, &QTimer::timeout, &waker_, [this] { ShowProgressWindow(); });
        pollTimer_.setInterval(backend::kProgressPollMs);
        QObject::connect(&pollTimer_, &QTimer::timeout, &waker_, [this] {
            if (window_) window_->Update();
        });
        if (host_) showTimer_.start();
    }

    ~QtTaskWatch() override {
        showTimer_.stop();
        pollTimer_.stop();
        const bool wasShown = window_ != nullptr;
        delete window_;
        impl_.progressWindow = nullptr;
        QCoreApplication::instance()->removeEventFilter(&blocker_);
        RestoreCursors();
        if (wasShown) ReactivateOwner(host_);
    }

    void Finish() override {
        finished_.store(true);
        QMetaObject::invokeMethod(&waker_, [this] { loop_.quit(); }, Qt::QueuedConnection);
    }

    void Run() override {
        if (!finished_.load()) loop_.exec();
    }

private:
    void ShowProgressWindow() {
        if (!host_ || finished_.load()) return;
        window_ = new ProgressWindow(host_, impl_.font, impl_.base, backend::ProgressWindowTemplate(owner_, text_), progress_);
        impl_.progressWindow = window_.data();
        window_->show();
        pollTimer_.start();
    }

    // The dialog and each of its controls show the wait cursor, also the fields that have a text
    // cursor of their own; windows of their own (the progress window, pop-ups) keep theirs.
    void SetWaitCursor() {
        if (!host_) return;
        std::vector<QWidget*> widgets{host_.data()};
        for (QWidget* child : host_->findChildren<QWidget*>()) {
            if (!child->isWindow()) widgets.push_back(child);
        }
        for (QWidget* widget : widgets) {
            const bool own = widget->testAttribute(Qt::WA_SetCursor);
            if (widget != host_ && !own) continue;  // shows its parent's
            cursors_.emplace_back(widget, own ? std::optional<QCursor>(widget->cursor()) : std::nullopt);
            widget->setCursor(Qt::WaitCursor);
        }
    }

    void RestoreCursors() {
        for (auto& [widget, cursor] : cursors_) {
            if (!widget) continue;
            if (cursor) {
                widget->setCursor(*cursor);
            } else {
                widget->unsetCursor();
            }
        }
        cursors_.clear();
    }

    Dialog& owner_;
    DialogAccess::Impl& impl_;
    QPointer<DialogHost> host_;
    ProgressWindowText text_;
    TaskProgress& progress_;
    InputBlocker blocker_;
    std::vector<std::pair<QPointer<QWidget>, std::optional<QCursor>>> cursors_;
    QObject waker_;  // lives on the dialog's thread; the worker's Finish reaches the loop through it
    QTimer showTimer_;
    QTimer pollTimer_;
    QEventLoop loop_;
    QPointer<ProgressWindow> window_;
    std::atomic<bool> finished_{false};
};

}  // namespace
}  // namespace korvane::platform::qt

namespace korvane::platform::backend {

std::unique_ptr<TaskWatch> WatchTask(Dialog& owner, const ProgressWindowText& text, TaskProgress& progress) {
    return std::make_unique<qt::QtTaskWatch>(owner, text, progress);
}

}  // namespace korvane::platform::backend
