/*
 * Holds one kit as a stored object: its id, a nested map of numbered attributes, and the version
 * of each processor that has run on it. Setters change the members under ModifyMutex, and those
 * that signal do so once that lock is released. Writing puts version, id, attributes, processing
 * marks and modification time in the stream, and loading must read them in that same order.
 * Selection, measurement membership and the two failure flags are not part of the stored record.
 */
#include "Kit.h"

#include "Controller/ProcessorController.h"
#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDataStream>

namespace {

// Smallest stored size of one processing mark: a quint16 id and a double.
constexpr qint64 kMarkBytes = 2 + 8;

} // namespace

Kit::Kit(quint64 id)
    : Storable(nullptr)
{
    init();
    setID(id);
}

// Takes over the id alone; attributes and processing marks need a following copyRecordTo().
Kit::Kit(const Kit& other)
    : Kit(other.getID())
{
}

Kit::~Kit() = default;

void Kit::init()
{
    ModifyLocker l(&ModifyMutex);
    selected = false;
    isInMeasurement = false;
    Id = 0;
    StorableId = 0;
}

quint64 Kit::getID() const
{
    ModifyLocker l(&ModifyMutex);
    return Id;
}

void Kit::setID(quint64 id)
{
    ModifyLocker l(&ModifyMutex);
    Id = id;
    // The stored-object id names the kit to cloud staging.
    StorableId = id;
}

QString Kit::getName() const
{
    return QString::number(getID(), 16);
}

void Kit::setSelected(bool isSelected)
{
    {
        ModifyLocker l(&ModifyMutex);
        selected = isSelected;
    }
    emit volatileChanged(this);
}

bool Kit::isSelected() const
{
    ModifyLocker l(&ModifyMutex);
    return selected;
}

void Kit::setIsInMeasurement(bool inMeasurement)
{
    ModifyLocker l(&ModifyMutex);
    isInMeasurement = inMeasurement;
}

bool Kit::getIsInMeasurement() const
{
    ModifyLocker l(&ModifyMutex);
    return isInMeasurement;
}

void Kit::setStoragePath(QString path)
{
    ModifyLocker l(&ModifyMutex);
    customStoragePath = path;
}

QVariantMap Kit::kitMap() const
{
    // Kit attributes sit together in one map under ATTRIBUTE_KIT, keyed by the attribute number as
    // decimal text, so attribute 12 has the key "12".
    return getAttribute(ATTRIBUTE_KIT, QVariantMap()).toMap();
}

QVariant Kit::getKitAttribute(int attribute) const
{
    // An attribute that was not set reads as an empty string, not as an invalid QVariant.
    return kitMap().value(QString::number(attribute), QVariant(QString()));
}

QString Kit::getKitAttributeQML(int kitAttribute) const
{
    return getKitAttribute(kitAttribute).toString();
}

bool Kit::setKitAttribute(int attribute, QVariant value)
{
    {
        // The lock spans reading, comparing and writing back the whole map; otherwise two
        // concurrent writers could each store a copy lacking the other's change.
        ModifyLocker l(&ModifyMutex);
        QVariantMap map = kitMap();
        const QString key = QString::number(attribute);
        // Uses the same empty-string default as getKitAttribute(), so setting "" on an absent
        // attribute counts as no change: no key is added, no signal is sent and the result is
        // false.
        if (map.value(key, QVariant(QString())) == value)
            return false;
        map.insert(key, value);
        AttributeMap.insert(ATTRIBUTE_KIT, map);
    }
    emit persistentChanged(this);
    return true;
}

void Kit::setKitAttributeQML(int kitAttribute, QString value)
{
    setKitAttribute(kitAttribute, QVariant(value));
}

void Kit::setKitState(int stateAttribute, int newState)
{
    // The result is ignored on purpose of the flow below: saving and kitStateChanged happen even
    // when the state is the same. The new state is stored and saved before the signal, so slots
    // already read it.
    setKitAttribute(stateAttribute, QVariant(newState));
    saveToDiskImmediate();
    emit kitStateChanged(newState);
}

void Kit::setProcessingFailed(bool failed)
{
    ModifyLocker l(&ModifyMutex);
    lastProcessingFailed = failed;
}

bool Kit::processingFailed() const
{
    ModifyLocker l(&ModifyMutex);
    return lastProcessingFailed;
}

void Kit::setUploadFailed(bool failed)
{
    ModifyLocker l(&ModifyMutex);
    lastUploadFailed = failed;
}

bool Kit::uploadFailed() const
{
    ModifyLocker l(&ModifyMutex);
    return lastUploadFailed;
}

double Kit::getProcessedVersion(quint16 processorID) const
{
    ModifyLocker l(&ModifyMutex);
    return processingsDone.value(processorID, 0.0);
}

bool Kit::isProcessed(quint16 processorID) const
{
    return getProcessedVersion(processorID) != 0.0;
}

bool Kit::isProcessingNeeded(quint16 processorID) const
{
    // Compares versions: a mark of 1.2 with a processor at 1.3 needs processing, equal versions do
    // not. A kit without a mark counts as 0.0.
    return ProcessorController::getProcessorVersion(processorID) > getProcessedVersion(processorID);
}

void Kit::setIsProcessed(quint16 processorID)
{
    {
        ModifyLocker l(&ModifyMutex);
        processingsDone.insert(processorID, ProcessorController::getProcessorVersion(processorID));
    }
    emit persistentChanged(this);
}

QMap<quint16, double> Kit::getProcessingMarks() const
{
    ModifyLocker l(&ModifyMutex);
    return processingsDone;
}

QList<quint64> Kit::getKitDeviceSerials() const
{
    return QList<quint64>();
}

bool Kit::isMinimumKitState(int state, int minimum) const
{
    return state >= minimum;
}

QString Kit::generateFileName() const
{
    return Helper::SanitizeFileName(QString::number(getID(), 16));
}

QString Kit::storagePath() const
{
    ModifyLocker l(&ModifyMutex);
    // The custom path counts only while the kit belongs to a measurement; setting it alone leaves
    // the kit in the general kit folder.
    if (isInMeasurement)
        return customStoragePath;
    return VelkorHelper::getKitPath();
}

// ---- stored record ----

void Kit::writeBaseRecord(QDataStream& stream)
{
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    stream << Id;
    if (!StoredStream::writeVariantMap(stream, AttributeMap))
        return;
    StoredStream::writeMap(stream, processingsDone, kMaxProcessingMarks, "processing marks");
    stream << LastModification;
}

void Kit::saveToStream(QDataStream& stream)
{
    writeBaseRecord(stream);
}

// Reads everything into locals first, so a broken stream leaves the target's values as they were.
// Fields that an older record version lacks are skipped, and the target then keeps its own marks
// or modification time.
bool Kit::loadBaseRecord(QDataStream& stream, Kit* target, Storable** createdStorable)
{
    target->setLoadMode(loadMode);

    quint64 version = 0;
    quint64 id = 0;
    QVariantMap attributes;
    QMap<quint16, double> marks;
    QDateTime modification;
    bool withMarks = false;
    bool withModification = false;
    if (StoredStream::readVersion(stream, version)) {
        stream >> id;
        if (StoredStream::ok(stream) && StoredStream::readVariantMap(stream, attributes)
            && StoredStream::hasField(version, kProcessingMarksSince)) {
            withMarks = StoredStream::readMap(stream, marks, kMaxProcessingMarks, kMarkBytes);
            if (withMarks && StoredStream::hasField(version, kModificationSince)) {
                stream >> modification;
                withModification = StoredStream::ok(stream);
            }
        }
    }

    if (StoredStream::ok(stream)) {
        // Locks the target's mutex, which is a different one from this kit's when a new kit is
        // being filled.
        ModifyLocker l(&target->ModifyMutex);
        target->Id = id;
        target->StorableId = id;
        target->AttributeMap = attributes;
        if (withMarks)
            target->processingsDone = marks;
        if (withModification)
            target->LastModification = modification;
    }
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    emit loadedKitFromDisk(target);
    return true;
}

bool Kit::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    // The id 0 is a placeholder that a successful load replaces with the stored id.
    return loadBaseRecord(stream, replaceOwnValues ? this : new Kit(0), createdStorable);
}

void Kit::copyRecordTo(Kit* copy) const
{
    QVariantMap attributes;
    QMap<quint16, double> marks;
    quint64 id = 0;
    {
        // This lock ends before the copy's is taken, so two kits copying to each other at once
        // cannot deadlock.
        ModifyLocker l(&ModifyMutex);
        attributes = AttributeMap;
        marks = processingsDone;
        id = Id;
    }
    copy->setID(id);
    ModifyLocker l(&copy->ModifyMutex);
    copy->AttributeMap = attributes;
    copy->processingsDone = marks;
}
