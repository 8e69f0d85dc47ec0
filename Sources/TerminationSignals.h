#pragma once
// Ends the program in order when a service manager stops it: SIGTERM and SIGINT quit the event
// loop from the GUI thread, so main() deletes the application object as after a normal quit and
// every open measurement is saved first. The handler itself only writes the signal number into
// a socket pair (all it may do); a notifier in the GUI thread reads it.

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers once per process; the object lives as a child of `parent` (the
    // application). Returns false when the socket pair or a handler could not be set up.
    static bool install(QObject* parent);

signals:
    void received(int signalNumber);

private slots:
    void readSignal();

private:
    explicit TerminationSignals(QObject* parent);
    static void handler(int signalNumber);

    QSocketNotifier* notifier = nullptr;
};
