#pragma once
// What the cloud worker needs of the owners of the local objects (kit model, device manager,
// measurement controller), which live in the GUI thread: a copy of a category's object list, the
// release of one object before a download replaces its files, and the reload of a category from
// disk. The real form makes blocking queued calls into the owners' thread; tests plant fakes.

#include <QList>
#include <QPointer>

class DeviceManager;
class KitModel;
class MeasurementController;
class QObject;
class Storable;

class CloudSyncOwners
{
public:
    virtual ~CloudSyncOwners() = default;
    // The category's local objects in list order (category numbers of CloudSyncWorker).
    virtual QList<QPointer<Storable>> localObjects(int category) = 0;
    // The object stops saving for good before its files are replaced; its owner drops it at the
    // category's reload.
    virtual void releaseObject(int category, Storable* object) = 0;
    // Reloads the category's objects from disk.
    virtual void reload(int category) = 0;
};

// The owners of the running program.
class GuiCloudSyncOwners : public CloudSyncOwners
{
public:
    GuiCloudSyncOwners(MeasurementController* measurementManager, DeviceManager* devManager, KitModel* kitModel);

    QList<QPointer<Storable>> localObjects(int category) override;
    void releaseObject(int category, Storable* object) override;
    void reload(int category) override;

private:
    QObject* owner(int category) const;

    QPointer<MeasurementController> measurementManager;
    QPointer<DeviceManager> devManager;
    QPointer<KitModel> kitModel;
};
