#pragma once
// Lets the event loop run during a long command, at most every few
// milliseconds: often enough for the window to stay responsive, rarely
// enough that thousands of small files do not pay for thousands of passes.

#include <QCoreApplication>
#include <QElapsedTimer>

class EventYield {
public:
    explicit EventYield(bool enabled, qint64 intervalMs = 5) : enabled_(enabled), interval_(intervalMs) {
        timer_.start();
    }
    void operator()() {
        if (!enabled_ || timer_.elapsed() < interval_) return;
        QCoreApplication::processEvents();
        timer_.restart();
    }

private:
    bool enabled_;
    qint64 interval_;
    QElapsedTimer timer_;
};
