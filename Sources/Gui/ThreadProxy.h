#pragma once
// Base of objects that come in pairs: a proxy that lives in the GUI thread, is published to the
// screens and is what the rest of the program holds, and a worker twin of the same class that
// does the work in a worker thread. The application object hands the pair its thread through
// the proxy; the twin names the thread, moves itself there and runs its Init() slot when the
// thread starts.
//
// A subclass declares a slot Init() with all set-up that must happen in the worker thread
// (timers, sockets, processes). Its proxy constructor creates the twin without a parent (an
// object with a parent cannot change its thread), stores it with registerWorkerObject(), marks
// itself with setIsProxy(true), re-emits the twin's change signals as its own, and forwards its
// operations to the twin as queued invocations; the proxy deletes the twin with deleteLater()
// once the twin's thread has ended.

#include <QObject>
#include <QString>

class QThread;

class ThreadProxy : public QObject
{
    Q_OBJECT
public:
    explicit ThreadProxy(QObject* parent = nullptr);

    void setIsProxy(bool proxy) { isProxy = proxy; }
    bool getIsProxy() const { return isProxy; }
    ThreadProxy* getWorkerObject() const { return workerObject; }
    QThread* getWorkerThread() const { return workerThread; }

    // On the proxy: hands the thread to the twin and does nothing else. On the twin: names the
    // thread, arranges for Init() to run when it starts and moves there. Call it in the GUI
    // thread before the thread starts.
    virtual void registerWorkerThread(QThread* thread, QString name);
    // A hook for subclasses; the base does nothing.
    virtual void connectSignals();

public slots:
    // The proxy stores its twin.
    void registerWorkerObject(ThreadProxy* workerObject);

private:
    bool isProxy = false;
    ThreadProxy* workerObject = nullptr;
    QThread* workerThread = nullptr;
};
