// The kits of a measurement: its copies of kit records, their loading, lookup and removal, and
// the unit labels of the measurement.
#include "Measurement.h"

#include "Datalayer/Kit.h"
#include "Datalayer/KitClasses.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>

namespace {

// The editions whose measurements hold kits: the four kit editions, and the cardio edition with
// the activity edition's kits.
bool measurementKitsEditionHasKits(int edition)
{
    return (edition >= VelkorHelper::MIRVO && edition <= VelkorHelper::DALT) || edition == VelkorHelper::QUENTOR;
}

} // namespace

QStringList Measurement::getDeviceLabelsStringInMeasurement() const
{
    QStringList labels;
    for (quint64 serial : getDeviceSerialsInMeasurement())
        labels << VelkorHelper::getInstance()->getDeviceLabel(serial);
    return labels;
}

Kit* Measurement::getKit(quint64 kitID) const
{
    for (Storable* item : qAsConst(*kitsList)) {
        auto* kit = qobject_cast<Kit*>(item);
        if (kit && kit->getID() == kitID)
            return kit;
    }
    if (vkData().isCriticalEnabled())
        qCCritical(vkData).noquote() << "Returning Null, Kit with id " + QString::number(kitID, 16)
                + " not found in measurement " + QString::number(StorableId, 16);
    return nullptr;
}

void Measurement::addKit(Kit* kit)
{
    if (!kit)
        return;
    kit->setIsInMeasurement(true);
    kit->setStoragePath(dataFolder());
    connect(kit, &Storable::persistentChanged, this, &Storable::persistentChanged, Qt::UniqueConnection);
    kitsList->prepend(kit);
}

Kit* Measurement::copyKitToMeasurement(Kit* kit)
{
    if (!kit)
        return nullptr;
    const quint64 kitId = kit->getID();
    {
        ModifyLocker l(&ModifyMutex);
        if (kitsInMeasurement.contains(kitId))
            return nullptr;
    }
    const int edition = VelkorHelper::getSelectedApp();
    if (!measurementKitsEditionHasKits(edition)) {
        qDebug().noquote() << "FATAL: kit for application not defined! aborting...";
        return nullptr;
    }
    Kit* copy = KitClasses::cloneForEdition(edition, kit);
    if (!copy)
        return nullptr;

    // The id is entered only with its copy, so the measurement never lists a kit it lacks.
    {
        ModifyLocker l(&ModifyMutex);
        kitsInMeasurement.insert(kitId);
    }
    emit numberOfKitsChanged();
    addKit(copy);
    copy->saveToDiskImmediate();
    // The record holds the kit ids.
    emit persistentChanged(this);
    return copy;
}

bool Measurement::loadKitsForMeasurement()
{
    for (Storable* kit : qAsConst(*kitsList)) {
        if (kit)
            kit->deleteLater();
    }
    kitsList->clear();

    const QList<quint64> ids = getKitIDsInMeasurement();
    qDebug().noquote() << "Measurement " + getLabel() + " has " + QString::number(ids.size()) + " kits to load";
    const int edition = VelkorHelper::getSelectedApp();
    for (quint64 id : ids) {
        Kit* kit = measurementKitsEditionHasKits(edition) ? KitClasses::makePrototype(edition) : nullptr;
        if (!kit)
            continue;
        connect(kit, &Kit::loadedKitFromDisk, this, &Measurement::addKit);
        const QString file = dataFolder() + "/" + QString::number(id, 16) + "." + kit->fileEnding();
        // The kit reads its own file and announces itself; a file that cannot be read adds none.
        if (!kit->loadManualFromDisk(file))
            delete kit;
        qDebug().noquote() << " Measurement " + generateFileName() + " loads kit:  " + file;
    }
    return true;
}

void Measurement::removeKit(QString kitIDString)
{
    const quint64 kitId = Helper::quint64FromHexString(kitIDString);
    {
        ModifyLocker l(&ModifyMutex);
        if (!kitsInMeasurement.contains(kitId))
            return;
    }
    const QList<Storable*> kits = *kitsList;
    for (Storable* item : kits) {
        auto* kit = qobject_cast<Kit*>(item);
        if (!kit || kit->getID() != kitId)
            continue;
        kitsList->removeOne(item);
        {
            ModifyLocker l(&ModifyMutex);
            kitsInMeasurement.remove(kitId);
        }
        emit persistentChanged(this);
        emit numberOfKitsChanged();
        emit kitInMeasurementDeleted();
        // The copy was the measurement's; its file stays in the measurement's folder.
        kit->deleteLater();
    }
}
