#pragma once
// The cloud synchronisation as the screens see it ("cloudSync"): four read-only properties read
// from the worker's published values, three commands forwarded to the worker as queued calls,
// and the worker's change signals relayed. Lives in the GUI thread; the worker lives on its own
// thread and is kept for the program's life.

#include <QObject>
#include <QString>

class CloudSyncOwners;
class CloudSyncWorker;
class DeviceManager;
class KitModel;
class MeasurementController;
class QThread;

class CloudSync : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString categoryString READ getCategoryString NOTIFY categoryStringChanged)
    Q_PROPERTY(QString stateString READ getStateString NOTIFY stateStringChanged)
    Q_PROPERTY(double progress READ getProgress NOTIFY progressChanged)
    Q_PROPERTY(bool online READ getOnline NOTIFY onlineChanged)

public:
    CloudSync(MeasurementController* measurementManager, DeviceManager* devManager, KitModel* kitModel);
    // With other owners of the local objects (taken over by the worker).
    explicit CloudSync(CloudSyncOwners* owners);

    void registerWorkerThread(QThread* workerThread, QString ThreadName);
    CloudSyncWorker* getWorker() const { return worker; }
    // Ready: enabled in the settings and the host answered the last check.
    bool isReady() const;

public slots:
    QString getCategoryString() const;
    QString getStateString() const;
    double getProgress() const;
    bool getOnline() const;
    void autoSync();
    void checkStart();
    void setEnabled(bool enabled);

signals:
    void categoryStringChanged();
    void stateStringChanged();
    void progressChanged();
    void onlineChanged();
    void syncComplete();
    void runFinished(bool success);

private:
    void relay();

    CloudSyncWorker* worker = nullptr;
};
