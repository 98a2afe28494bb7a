// Helpers of the Qt dialog tests: the desktop-independent ones, and a way to script a modal dialog
// through its Qt widgets while it runs.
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

#include "dialog_test_support.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/qt/qt_access.h"

namespace korvane::testing {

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

}  // namespace korvane::testing
