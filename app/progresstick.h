#pragma once
// The 10 ms tick that animates the progress bar while a worker runs. Its timer lives on the thread
// that creates the tick (the GUI thread), so it keeps firing while the worker is busy in a long call
// and needs no event processing on the worker.
#include <QObject>
#include <QTimer>
#include <functional>

class ProgressTick : public QObject {
public:
    explicit ProgressTick(std::function<void()> onTick);

    // Both may be called from any thread; they take effect on the tick's own thread, in call order.
    void start();
    void stop();

private:
    QTimer m_timer;
};
