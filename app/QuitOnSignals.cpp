/*
 * Turns SIGINT and SIGTERM into a call from the event loop: the handler writes the signal's number
 * as one byte into a socket pair, and a notifier on the other end reads it and calls m_quit.
 * Without a socket pair no handler is installed. The pair is global, so only one object may exist
 * at a time.
 */
#include "QuitOnSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wavelot {

namespace {

/// The pair the handler writes the signal's number into; [1] for the handler, [0] for the
/// event loop.
int g_wake[2] = {-1, -1};

extern "C" void wakeOnSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // The write end does not block, so a full buffer cannot stall the handler.
    [[maybe_unused]] const ssize_t written = ::write(g_wake[1], &number, 1);
}

} // namespace

QuitOnSignals::QuitOnSignals(std::function<void(int)> quit) : m_quit(std::move(quit)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_wake) != 0)
        return;
    ::fcntl(g_wake[1], F_SETFL, O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(g_wake[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (::read(g_wake[0], &number, 1) == 1 && m_quit)
            m_quit(number);
    });
    struct sigaction action {};
    action.sa_handler = wakeOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    if (g_wake[0] < 0)
        return;
    // The default actions return before the sockets close, so later signals no longer reach the
    // handler.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    m_notifier.reset();
    ::close(g_wake[0]);
    ::close(g_wake[1]);
    g_wake[0] = g_wake[1] = -1;
}

} // namespace wavelot
