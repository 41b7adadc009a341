#pragma once
// The signals that ask a program to end (SIGTERM from kill or a logout, SIGINT from Ctrl+C, SIGHUP when
// its terminal goes) turned into a call on the thread that made the object, through its event loop, so
// that the program can end as its own Close does instead of leaving its files behind. The handler only
// writes the signal's number into a pipe, the one thing it may safely do.
#include <functional>
#include <memory>

namespace platform {

class EndSignals {
public:
    // `onSignal` runs with the signal's number for each signal received while this object lives. A
    // signal ignored when the program started (nohup) stays ignored.
    explicit EndSignals(std::function<void(int)> onSignal);
    ~EndSignals();
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;

    // Ends the process by the first signal received, with that signal's default action, so that
    // whoever started it learns how it ended; returns when none was received.
    static void endByReceivedSignal();

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

}  // namespace platform
