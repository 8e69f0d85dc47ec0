/*
 * Keeps a kit's unit copies in two parallel lists: owners holds the shared pointers that keep them
 * alive, unitList the plain pointers that the unit model shows. Adding, removing and replacing
 * units must change both, owners under ModifyMutex and the model after the lock is released.
 * Lookups by serial go through getDevices, which takes that mutex itself. Loading and cloning both
 * end in setUnits, which hands the new list over to the model's thread.
 */
#include "MirvoKit.h"

#include "Datalayer/DevicesModel.h"
#include "Datalayer/StoredStream.h"
#include "Gui/QmlRegistration.h"
#include "Log/LoggingCategories.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>
#include <QThread>

MirvoKit::MirvoKit(quint64 id)
    : Kit(id)
    , unitList(new QList<Storable*>())
    , unitModel(new DevicesModel(nullptr))
{
    // Copies never write or erase a unit's file.
    unitModel->setEraseFileOnRemove(false);
    unitModel->setUpdateFileOnChange(false);
    unitModel->setDataList(unitList);
    // The lambda captures the list pointer and not the kit, because a model freed by deleteLater
    // can outlive the kit. The list has to last as long as the model that reads it.
    QList<Storable*>* list = unitList;
    connect(unitModel, &QObject::destroyed, [list] { delete list; });
    // Kits found by the folder scan are made on pool threads; the model belongs to the screens.
    if (QCoreApplication::instance())
        unitModel->moveToThread(QCoreApplication::instance()->thread());
}

// A QObject must not be deleted directly from a thread other than its own while events may be
// pending there, so a kit destroyed elsewhere leaves the deletion to the model's event loop.
MirvoKit::~MirvoKit()
{
    if (unitModel->thread() == QThread::currentThread())
        delete unitModel;
    else
        unitModel->deleteLater();
}

void MirvoKit::registerQmlTypes()
{
    QmlRegistration::enumerations<MirvoKit>("MirvoKitStateEnum", "KitState");
    QmlRegistration::enumerations<MirvoKit>("MirvoKitAttributeEnum", "MirvoKitAttribute");
}

void MirvoKit::addDevice(VereravuZuvoro* unit, VereravuZuvoro::HumanDevicePosition position)
{
    if (!unit || hasDevice(unit->getSerial()))
        return;
    std::shared_ptr<VereravuZuvoro> copy = VereravuZuvoro::shareEmbeddedCopy(unit->clone());
    copy->setDevicePosition(quint8(position));
    {
        ModifyLocker l(&ModifyMutex);
        owners.prepend(copy);
    }
    // The qualified call runs StandardModel's own prependItem, whatever DevicesModel defines under
    // that name. The lock is already released, so slots that run during the insertion can call
    // getDevices.
    unitModel->StandardModel::prependItem(copy.get());
    emit persistentChanged(this);
}

// Takes out one copy per pass until none is left, so two copies with the serial give two change
// signals and a third pass that returns. The local shared pointer keeps the copy alive until the
// model has dropped it.
void MirvoKit::removeDevice(quint64 serial)
{
    for (;;) {
        std::shared_ptr<VereravuZuvoro> removed;
        {
            ModifyLocker l(&ModifyMutex);
            for (int i = 0; i < owners.size() && !removed; ++i) {
                if (owners.at(i)->getSerial() == serial)
                    removed = owners.takeAt(i);
            }
        }
        if (!removed)
            return;
        // Out of the model before the copy may go.
        unitModel->removeItem(removed.get());
        emit persistentChanged(this);
    }
}

QList<VereravuZuvoro*> MirvoKit::getDevices() const
{
    QList<VereravuZuvoro*> units;
    ModifyLocker l(&ModifyMutex);
    for (const auto& owner : owners)
        units << owner.get();
    return units;
}

bool MirvoKit::hasDevice(quint64 serial) const
{
    return getKitDeviceSerials().contains(serial);
}

// A miss is logged as critical, so use hasDevice where an absent unit is a normal case.
VereravuZuvoro* MirvoKit::getDevice(quint64 serial) const
{
    for (VereravuZuvoro* unit : getDevices()) {
        if (unit->getSerial() == serial)
            return unit;
    }
    qCCritical(vkData).noquote() << "Device with id " + QString::number(serial, 16) + " not found, returing NULL";
    return nullptr;
}

QList<quint64> MirvoKit::getKitDeviceSerials() const
{
    QList<quint64> serials;
    for (VereravuZuvoro* unit : getDevices())
        serials << unit->getSerial();
    return serials;
}

QObject* MirvoKit::getDevicesModel()
{
    qCDebug(vkThreading) << " MirvoKit::getDevicesModel() current Thread: " << QThread::currentThread()
                         << " model thread: " << unitModel->thread() << " gui thread is: "
                         << (QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    unitModel->setDataList(unitList);
    QQmlEngine::setObjectOwnership(unitModel, QQmlEngine::CppOwnership);
    return unitModel;
}

void MirvoKit::setUnits(const QList<std::shared_ptr<VereravuZuvoro>>& copies)
{
    {
        ModifyLocker l(&ModifyMutex);
        owners = copies;
    }
    QList<Storable*> shown;
    for (const auto& copy : copies)
        shown << copy.get();
    DevicesModel* model = unitModel;
    QList<Storable*>* list = unitList;
    // The model is detached before the list changes and attached again afterwards, so it never
    // reads a half-replaced list. The lambda captures no kit pointer and must run in the model's
    // thread, at once or queued.
    auto show = [model, list, shown] {
        model->setDataList(nullptr);
        *list = shown;
        model->setDataList(list);
    };
    if (model->thread() == QThread::currentThread())
        show();
    else
        QMetaObject::invokeMethod(model, show, Qt::QueuedConnection);
}

MirvoKit* MirvoKit::clone() const
{
    auto* copy = new MirvoKit(0);
    copyRecordTo(copy);
    QList<std::shared_ptr<VereravuZuvoro>> shared;
    {
        ModifyLocker l(&ModifyMutex);
        shared = owners;
    }
    copy->setUnits(shared);
    return copy;
}

// ---- stored record ----

void MirvoKit::saveToStream(QDataStream& stream)
{
    // Fetched before the lock below, because getDevices locks the same mutex. The order of the
    // writes has to match the reads in tryLoadFromStream.
    const QList<VereravuZuvoro*> units = getDevices();
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    stream << getID();
    if (!StoredStream::writeVariantMap(stream, AttributeMap))
        return;
    VereravuZuvoro::writeList(stream, units);
}

// Reads everything into local variables first and applies it only if the stream is still good, so
// a damaged record leaves the target's id, attributes and units as they were.
bool MirvoKit::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    MirvoKit* target = replaceOwnValues ? this : new MirvoKit(0);
    target->setLoadMode(loadMode);

    quint64 version = 0;
    quint64 id = 0;
    QVariantMap attributes;
    QList<VereravuZuvoro*> units;
    if (StoredStream::readVersion(stream, version)) {
        stream >> id;
        if (StoredStream::ok(stream) && StoredStream::readVariantMap(stream, attributes))
            VereravuZuvoro::readList(stream, units);
    }
    if (!StoredStream::ok(stream)) {
        // Until shareEmbeddedCopy wraps them, the units read so far have no owner and must be
        // freed here.
        qDeleteAll(units);
    } else {
        QList<std::shared_ptr<VereravuZuvoro>> owned;
        for (VereravuZuvoro* unit : qAsConst(units)) {
            // Read in the scanning thread, the copies go where the kit goes.
            checkIfMoveToMainThread(unit);
            owned << VereravuZuvoro::shareEmbeddedCopy(unit);
        }
        target->setID(id);
        {
            ModifyLocker l(&target->ModifyMutex);
            target->AttributeMap = attributes;
        }
        target->setUnits(owned);
    }
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    emit loadedKitFromDisk(target);
    return true;
}
