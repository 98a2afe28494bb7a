// Shared helpers of the dialog tests: a temporary current directory, a scripted file chooser, a
// message box recorder and a way to script a modal dialog while it runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/qt/qt_access.h"

namespace korvane::testing {

// Runs the test inside a fresh temporary directory as the current directory.
class ScopedCurrentDirectory {
public:
    ScopedCurrentDirectory() : previous_(std::filesystem::current_path()) {
        EXPECT_TRUE(temp_.isValid());
        std::filesystem::current_path(Path());
    }
    ~ScopedCurrentDirectory() { std::filesystem::current_path(previous_); }
    std::string Path() const { return temp_.path().toStdString(); }
    std::string File(const std::string& name) const { return Path() + "/" + name; }

private:
    std::filesystem::path previous_;
    QTemporaryDir temp_;
};

// Answers file dialogs from a script and keeps every request.
class ScriptedChooser final : public platform::FileChooser {
public:
    ScriptedChooser() { previous_ = platform::SetFileChooser(this); }
    ~ScriptedChooser() override { platform::SetFileChooser(previous_); }
    void Answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
    std::optional<std::string> Choose(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected file dialog";
            return std::nullopt;
        }
        std::optional<std::string> answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::vector<platform::FileDialogRequest> requests;

private:
    std::deque<std::optional<std::string>> answers_;
    platform::FileChooser* previous_ = nullptr;
};

// Keeps every message box instead of showing it; each is answered with OK.
class RecordedMessageBoxes final : public platform::MessageBoxHandler {
public:
    RecordedMessageBoxes() { previous_ = platform::SetMessageBoxHandler(this); }
    ~RecordedMessageBoxes() override { platform::SetMessageBoxHandler(previous_); }
    int Show(const platform::MessageBoxRequest& request) override {
        boxes.push_back(request);
        return platform::IDOK;
    }
    std::vector<platform::MessageBoxRequest> boxes;

private:
    platform::MessageBoxHandler* previous_ = nullptr;
};

// The result DoModal gives when the script left the dialog open and the helper closed it.
inline constexpr int kLeftOpen = 99;

// Runs the dialog modally; `script` runs inside the modal loop once the window is shown. A dialog
// that is still open when the script returns is ended with kLeftOpen.
inline int RunModal(platform::Dialog& dialog, const std::function<void()>& script) {
    QTimer::singleShot(0, [&] {
        QDialog* window = platform::qt::WindowOf(dialog);
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        script();
        if (platform::qt::WindowOf(dialog) && platform::qt::WindowOf(dialog)->isVisible()) dialog.EndDialog(kLeftOpen);
    });
    return dialog.DoModal();
}

// Runs `action` once the next modal window (other than `below`) is up; the action gets it.
inline void WhenModalAppears(QWidget* below, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, below, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == below || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

inline QWidget* Control(const platform::Dialog& dialog, int id) { return platform::qt::ControlOf(dialog, id); }
inline QLineEdit* EditField(const platform::Dialog& dialog, int id) { return qobject_cast<QLineEdit*>(Control(dialog, id)); }
inline QComboBox* ComboField(const platform::Dialog& dialog, int id) { return qobject_cast<QComboBox*>(Control(dialog, id)); }
inline void Click(const platform::Dialog& dialog, int id) {
    auto* button = qobject_cast<QPushButton*>(Control(dialog, id));
    ASSERT_NE(button, nullptr) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace korvane::testing
