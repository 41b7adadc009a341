#include "platform/endsignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array kEndSignals{SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t firstSignal = 0;
int pipeEnds[2] = {-1, -1};

void onEndSignal(int signal)
{
    const int savedErrno = errno;
    if (firstSignal == 0)
        firstSignal = signal;
    const char number = char(signal);
    // Never blocks: a full pipe already holds a call for the event loop.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = savedErrno;
}

}  // namespace

struct EndSignals::Watch {
    std::unique_ptr<QSocketNotifier> notifier;
    std::array<struct sigaction, kEndSignals.size()> previous{};
    std::array<bool, kEndSignals.size()> installed{};
};

EndSignals::EndSignals(std::function<void(int)> onSignal) : m_watch(std::make_unique<Watch>())
{
    // Made once and kept open for the life of the process: a handler running on another thread while
    // the object goes must never write into a descriptor number that a later open reuses.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_watch->notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(m_watch->notifier.get(), &QSocketNotifier::activated,
                     [onSignal = std::move(onSignal)] {
                         char numbers[16];
                         ssize_t n = 0;
                         while ((n = ::read(pipeEnds[0], numbers, sizeof numbers)) > 0)
                             for (ssize_t i = 0; i < n; ++i)
                                 onSignal(int(numbers[i]));
                     });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of the other threads (a worker reading a file) go on as if nothing came.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        struct sigaction &previous = m_watch->previous[i];
        if (::sigaction(kEndSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        m_watch->installed[i] = ::sigaction(kEndSignals[i], &action, nullptr) == 0;
    }
}

EndSignals::~EndSignals()
{
    // A signal from here on has its old effect; one that came before is kept for endByReceivedSignal.
    for (std::size_t i = 0; i < kEndSignals.size(); ++i)
        if (m_watch->installed[i])
            ::sigaction(kEndSignals[i], &m_watch->previous[i], nullptr);
    m_watch->notifier.reset();
}

void EndSignals::endByReceivedSignal()
{
    const int signal = firstSignal;
    if (signal == 0)
        return;
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached while the default action ends the process
}

}  // namespace platform
