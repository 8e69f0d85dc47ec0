#pragma once
// Holder of a worker thread for a stage of the football analysis: the object moves onto the
// thread it is given and starts there.

#include <QObject>
#include <QString>

class QThread;

class DoriStageRunner : public QObject
{
    Q_OBJECT

public:
    explicit DoriStageRunner(QObject* parent = nullptr);

    // Keeps the thread, gives it the name, runs init() in it once it starts and moves this
    // object onto it (the object must then have no parent).
    void registerWorkerThread(QThread* workerThread, QString ThreadName);

public slots:
    // Runs in the worker thread when it starts; logs the start.
    void init();

private:
    QThread* workerThread = nullptr;
};
