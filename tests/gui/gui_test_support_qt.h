// Helpers of the Qt-only dialog tests, for what only Qt's widgets show: the controls as Qt widgets,
// and the next modal window as it comes up. Everything else goes through platform/testing.h.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialog_test_support.h"
#include "platform/dialog.h"
#include "platform/qt/qt_access.h"

namespace korvane::testing {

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

}  // namespace korvane::testing
