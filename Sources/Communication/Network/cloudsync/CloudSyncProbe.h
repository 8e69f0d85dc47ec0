#pragma once
// The connectivity check of the cloud worker: runs "ping" with an argument list (no shell) and
// reports its exit code. A seam, so tests can plant a probe with scripted results.

#include <QObject>
#include <QStringList>

#include <functional>

class QProcess;

class CloudSyncProbe : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<CloudSyncProbe*()>;

    explicit CloudSyncProbe(QObject* parent = nullptr) : QObject(parent) {}
    // Starts the program with the arguments; a probe that cannot start reports nothing.
    virtual void start(const QString& program, const QStringList& arguments) = 0;
    virtual bool isRunning() const = 0;

    // A new probe of the installed kind (the real one unless a test planted a factory).
    static CloudSyncProbe* create();
    static void setFactory(Factory factory);

signals:
    void finished(int exitCode);
};

// The real probe: a QProcess.
class ProcessProbe : public CloudSyncProbe
{
    Q_OBJECT
public:
    explicit ProcessProbe(QObject* parent = nullptr);
    void start(const QString& program, const QStringList& arguments) override;
    bool isRunning() const override;

private:
    QProcess* process;
};
