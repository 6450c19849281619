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
        if (!Due()) return;
        QCoreApplication::processEvents();
        timer_.restart();
    }
    // The same, with show() run first when the event loop is about to run:
    // those are the only moments at which the window can repaint what a
    // command shows, so a text set there looks as if it had been set all
    // along.
    template <class Show>
    void operator()(Show&& show) {
        if (!Due()) return;
        show();
        (*this)();
    }

private:
    bool Due() const { return enabled_ && timer_.elapsed() >= interval_; }

    bool enabled_;
    qint64 interval_;
    QElapsedTimer timer_;
};
