/*
 * Turns SIGTERM and SIGINT into an ordinary quit of the Qt event loop. handler() runs in signal
 * context and passes one byte through a socket pair; the notifier then wakes readSignal() in the
 * event loop, which emits received() and quits. Descriptors and object are shared by the whole
 * process, because a signal handler gets no object pointer.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// [0] written by the handler, [1] read in the GUI thread.
int s_fds[2] = { -1, -1 };
TerminationSignals* s_installed = nullptr;
} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // Needs the descriptors, so install() creates the socket pair before the object.
    notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

bool TerminationSignals::install(QObject* parent)
{
    if (s_installed)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0) {
        qWarning().noquote() << " Could not set up the termination signals.";
        return false;
    }
    // The handler never blocks on a full pipe.
    ::fcntl(s_fds[0], F_SETFL, ::fcntl(s_fds[0], F_GETFL) | O_NONBLOCK);
    // Created before the handlers are set, so the first signal already finds a valid descriptor
    // and a reader.
    s_installed = new TerminationSignals(parent);

    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::handler;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted carry on after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    bool ok = true;
    // The call stands before "&& ok", so SIGINT is still set when SIGTERM failed.
    for (int signalNumber : { SIGTERM, SIGINT })
        ok = ::sigaction(signalNumber, &action, nullptr) == 0 && ok;
    if (!ok)
        qWarning().noquote() << " Could not install the termination signal handlers.";
    return ok;
}

void TerminationSignals::handler(int signalNumber)
{
    const char byte = char(signalNumber);
    // Async-signal-safe; a lost byte (full pipe) means a quit is pending already.
    [[maybe_unused]] const ssize_t written = ::write(s_fds[0], &byte, 1);
}

void TerminationSignals::readSignal()
{
    char byte = 0;
    // Takes one byte per wake-up; the notifier fires again while more are waiting.
    if (::read(s_fds[1], &byte, 1) != 1)
        return;
    const int signalNumber = int(byte);
    qInfo().noquote() << " Signal " + QString::number(signalNumber) + " received, shutting down.";
    // Emitted before quit(), so directly connected slots run while the loop is still alive.
    emit received(signalNumber);
    QCoreApplication::quit();
}
