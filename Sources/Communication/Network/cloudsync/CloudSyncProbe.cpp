/*
 * Makes connectivity probes: create() asks the planted factory, if there is one, and otherwise
 * builds a QProcess probe that turns the end of its program into finished().
 */
#include "CloudSyncProbe.h"

#include <QMutex>
#include <QProcess>

namespace {
QMutex factoryMutex;
CloudSyncProbe::Factory& factorySlot()
{
    static CloudSyncProbe::Factory factory;
    return factory;
}
} // namespace

CloudSyncProbe* CloudSyncProbe::create()
{
    // The lock is held while the factory runs, so a factory must not call create() or setFactory()
    // itself.
    QMutexLocker lock(&factoryMutex);
    if (factorySlot())
        return factorySlot()();
    return new ProcessProbe();
}

void CloudSyncProbe::setFactory(Factory factory)
{
    QMutexLocker lock(&factoryMutex);
    factorySlot() = std::move(factory);
}

ProcessProbe::ProcessProbe(QObject* parent)
    : CloudSyncProbe(parent)
    , process(new QProcess(this))
{
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                // A crashed program has no useful exit code and is reported as 2, which the worker
                // takes as offline.
                emit finished(status == QProcess::NormalExit ? exitCode : 2);
            });
}

void ProcessProbe::start(const QString& program, const QStringList& arguments)
{
    process->start(program, arguments);
}

bool ProcessProbe::isRunning() const
{
    return process->state() != QProcess::NotRunning;
}
