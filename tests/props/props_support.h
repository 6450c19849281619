#pragma once
// Presses a modal dialog's OK once the dialog is up, so that a handler that
// shows it with exec() returns; a dialog that stays up too long is closed
// anyway and the test fails instead of hanging.

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

template <class Dialog>
class OkWhenShown {
public:
    explicit OkWhenShown(Dialog* dialog) : dialog_(dialog) {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (dialog_->isVisible() && dialog_->isModal()) {
                shown_ = true;
                timer_.stop();
                dialog_->cmdOK_Click();
            } else if (clock_.elapsed() > 10000) {
                timer_.stop();
                dialog_->reject();
                ADD_FAILURE() << "the dialog was not closed in time";
            }
        });
        timer_.start(5);
    }
    // True once the dialog was shown and OK pressed.
    bool Shown() const { return shown_; }

private:
    Dialog* dialog_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool shown_ = false;
};
