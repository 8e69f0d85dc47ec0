/*
 * Keeps the record of one recording: its units, kits, flash addresses, upload marks, times and
 * video mappings, and converts between sample numbers and moments in time. saveToStream and
 * tryLoadFromStream carry the record through a versioned stream in one shared field order, and the
 * helpers at the top bound the counts on both ways. ModifyMutex guards the fields, and setters
 * that announce a change do so after letting go of it. The time conversions rely on
 * getSamplingRate, which never returns zero. Destruction has a fixed order: pool jobs end first,
 * then the track lists go, then the kit model lets go, then the kits.
 */
#include "Measurement.h"

#include "Datalayer/KitModel.h"

#include "Clock.h"
#include "Datalayer/StoredStream.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/VideoMapping.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiMap>
#include <QQmlEngine>
#include <QThread>

#include <algorithm>
#include <limits>

namespace {

// Bytes a map entry (quint64 serial, quint32 address), a set item and a video mapping record
// take at least in the stream; counts are checked against them before anything is allocated.
constexpr qint64 kAddressEntryBytes = 12;
// One serial is a quint64. A stored count of 1000 therefore needs at least 8000 bytes of stream,
// or the count is refused.
constexpr qint64 kSerialBytes = 8;
constexpr qint64 kVideoMappingBytes = 24;
constexpr qint64 kAttributeEntryBytes = 4 + 5; // empty string + variant type and null flag
// 1,048,576 entries. Readers and writers use the same limit, so a record that could be written is
// not refused for its counts when it is read back.
constexpr quint32 kMaxEntries = 1u << 20;

bool readAddressMap(QDataStream& stream, QMap<quint64, quint32>& map)
{
    return StoredStream::readMap(stream, map, kMaxEntries, kAddressEntryBytes);
}

// Leaves the set empty when the count or a serial cannot be read, since the result is handed over
// only once complete. A serial stored twice ends up once in the set. The entry limit also keeps
// the conversion of the count to int in range.
bool readSerialSet(QDataStream& stream, QSet<quint64>& set)
{
    set.clear();
    quint32 n = 0;
    if (!StoredStream::readCount(stream, n, kMaxEntries, kSerialBytes))
        return false;
    QSet<quint64> result;
    result.reserve(int(n));
    for (quint32 i = 0; i < n; ++i) {
        quint64 serial = 0;
        stream >> serial;
        if (!StoredStream::ok(stream))
            return false;
        result.insert(serial);
    }
    set = result;
    return true;
}

// The attribute map keeps every stored pair, also a key that occurs twice.
bool readAttributeMap(QDataStream& stream, QMap<QString, QVariant>& map)
{
    map.clear();
    quint32 n = 0;
    if (!StoredStream::readCount(stream, n, kMaxEntries, kAttributeEntryBytes))
        return false;
    // A plain QMap insert would replace the value of an equal key. The multimap keeps both pairs,
    // and assigning it to the QMap carries them over.
    QMultiMap<QString, QVariant> result;
    for (quint32 i = 0; i < n; ++i) {
        QString key;
        QVariant value;
        if (!StoredStream::readString(stream, key) || !StoredStream::readVariant(stream, value))
            return false;
        result.insert(key, value);
    }
    map = result;
    return true;
}

// The ids of a set by ascending value: a set's own order follows the run's hash seed, and what
// callers take first (the goniometry pair, the first kit) must be the same in every run.
QList<quint64> ascending(const QSet<quint64>& set)
{
    QList<quint64> ids = set.values();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The writers keep the readers' limits: a record past them is refused, never written.
void writeSerialSet(QDataStream& stream, const QSet<quint64>& set)
{
    // A refused count ends the function before any serial is written. The serials follow in the
    // set's own order, which may differ between runs; that does no harm, because readSerialSet
    // fills a set again.
    if (!StoredStream::writeCount(stream, set.size(), kMaxEntries, "set of serials"))
        return;
    for (quint64 serial : set)
        stream << serial;
}

void writeAddressMap(QDataStream& stream, const QMap<quint64, quint32>& map)
{
    StoredStream::writeMap(stream, map, kMaxEntries, "address map");
}

void writeAttributeMap(QDataStream& stream, const QMap<QString, QVariant>& map)
{
    if (!StoredStream::writeCount(stream, map.size(), kMaxEntries, "attribute map"))
        return;
    // Qt's map form: last key first.
    auto it = map.cend();
    while (it != map.cbegin()) {
        // The iterator starts behind the last pair, so it steps back before it is read; an empty
        // map skips the loop. Writing backwards keeps the order of equal keys: a multimap yields
        // the newest value first, so values seen as B, A are written A, B, and inserting them in
        // that order gives B, A again.
        --it;
        if (!StoredStream::writeString(stream, it.key(), StoredStream::kMaxStringChars, "attribute key")
            || !StoredStream::writeVariant(stream, it.value()))
            return;
    }
}

} // namespace

Measurement::Measurement(QObject* parent, quint64 id)
    : Storable(nullptr)
    , kitsList(new QList<Storable*>())
    , SerializationVersion(Helper::SerializationVersion())
{
    // A measurement is owned by its registry, never by a QObject parent.
    Q_UNUSED(parent)
    StorableId = id;
    // The copy constructor delegates to this one, so copies are counted too and match the count
    // the destructor makes.
    VelkorHelper::getInstance()->countMeasurementCreation();
}

// Copies the record's values but not the objects around it: the copy starts with its own empty kit
// list and without the video mappings or the kit model. Sharing the kit pointers would make both
// destructors delete the same kits. The serialization version is the one set by the delegated
// constructor, not that of the source.
Measurement::Measurement(const Measurement& other)
    : Measurement(nullptr, other.StorableId)
{
    // Only the source is locked; no other thread can know the object under construction yet.
    ModifyLocker l(&other.ModifyMutex);
    StartAddress = other.StartAddress;
    StopAddress = other.StopAddress;
    LastUploadAddresses = other.LastUploadAddresses;
    AppName = other.AppName;
    SetupName = other.SetupName;
    Label = other.Label;
    UserName = other.UserName;
    StartTime = other.StartTime;
    StopTime = other.StopTime;
    SamplingRate = other.SamplingRate;
    AttributeMap = other.AttributeMap;
    devicesInMeasurement = other.devicesInMeasurement;
    devicesUploaded = other.devicesUploaded;
    kitsInMeasurement = other.kitsInMeasurement;
    btIdentificationsInMeasurement = other.btIdentificationsInMeasurement;
    MeasurementType = other.MeasurementType;
}

Measurement::~Measurement()
{
    // A save, load or unload job of this measurement may still run on the pool.
    waitForPoolJobs();
    VelkorHelper::getInstance()->countMeasurementDestruction();
    for (VideoMapping* mapping : qAsConst(videoMappings))
        mapping->deleteLater();
    // The per-unit track lists are the measurement's own: unloaded and deleted as an unload does.
    // A list whose thread no longer runs (the track thread already stopped) would never see a
    // deferred deletion: it is deleted here.
    for (TrackList* list : trackListsInKeyOrder()) {
        if (!list)
            continue;
        list->unloadData();
        QThread* home = list->thread();
        if (home && home->isRunning())
            list->deleteLater();
        else
            delete list;
    }
    // A kit model that shows this measurement's kits lets go of them first; the kit objects are
    // the measurement's copies and go with it.
    if (kitInMeasurementModel)
        kitInMeasurementModel->forgetMeasurement(this);
    for (Storable* kit : qAsConst(*kitsList)) {
        if (kit)
            kit->deleteLater();
    }
    // Frees the list of pointers only, as the kits delete themselves later. This must stay after
    // forgetMeasurement, because until then the model may still be showing this very list.
    delete kitsList;
}

// Draws ids until one is neither zero nor in use on disk. Zero is kept out because
// tryLoadFromStream gives it to a new measurement whose record is not read yet.
quint64 Measurement::generateNewMeasurementId()
{
    const QString folder = dataPath();
    // Without a storage folder nothing can collide.
    if (folder.isEmpty()) {
        quint64 id = 0;
        while (id == 0)
            id = Helper::generateId64Bit();
        return id;
    }
    for (;;) {
        const quint64 id = Helper::generateId64Bit();
        if (id == 0)
            continue;
        const QString name = Helper::SanitizeFileName(QString::number(id, 16));
        // Record and data folder are tested separately, since eraseFromDisk can remove one and
        // fail on the other. An id whose folder was left behind would otherwise pick up the old
        // track files.
        if (QFile::exists(folder + "/" + name + ".zdm") || QFileInfo::exists(folder + name))
            continue;
        return id;
    }
}

QString Measurement::dataPath()
{
    return VelkorHelper::getDataPath();
}

QString Measurement::dataFolder() const
{
    return storagePath() + "/" + QString::number(StorableId, 16);
}

// ---- stored object ----

QString Measurement::displayName() const
{
    // Gives the label as stored, possibly empty, whereas getLabel puts a dash in its place.
    ModifyLocker l(&ModifyMutex);
    return Label;
}

QString Measurement::generateFileName() const
{
    // The id in hexadecimal without leading zeros, so id 255 gives "ff". generateNewMeasurementId
    // builds its name in the same way; if the two differed, its collision test would look for the
    // wrong file.
    return Helper::SanitizeFileName(QString::number(StorableId, 16));
}

quint8 Measurement::getStorableState() const
{
    ModifyLocker l(&ModifyMutex);
    return measurementStatus;
}

QString Measurement::storagePath() const
{
    return dataPath();
}

QString Measurement::entityName() const
{
    return tr("Measurement");
}

QString Measurement::fileEnding() const
{
    return QStringLiteral("zdm");
}

QString Measurement::StorageShortName() const
{
    return QStringLiteral("Data/");
}

void Measurement::saveToStream(QDataStream& stream)
{
    // Held for the whole record, so that a setter in another thread cannot change a later field
    // after an earlier one has been written.
    ModifyLocker l(&ModifyMutex);
    // The version comes first because the reader decides by it which of the later fields to
    // expect. The order below is the file format: a field moved or inserted here without the same
    // change in tryLoadFromStream shifts everything after it.
    StoredStream::writeVersion(stream);
    stream << qint64(StorableId);
    writeAddressMap(stream, StartAddress);
    writeAddressMap(stream, StopAddress);
    StoredStream::writeString(stream, AppName, StoredStream::kMaxStringChars, "application name");
    StoredStream::writeString(stream, SetupName, StoredStream::kMaxStringChars, "set-up name");
    StoredStream::writeString(stream, Label, StoredStream::kMaxStringChars, "label");
    StoredStream::writeString(stream, UserName, StoredStream::kMaxStringChars, "user name");
    stream << StartTime << StopTime;
    // Written as a signed 16-bit value and cast back on loading, which keeps the bits: a rate of
    // 40000 is stored as -25536 and read as 40000 again.
    stream << qint16(SamplingRate);
    writeAddressMap(stream, LastUploadAddresses);
    writeAttributeMap(stream, AttributeMap);
    writeSerialSet(stream, devicesInMeasurement);
    writeSerialSet(stream, devicesUploaded);
    writeSerialSet(stream, kitsInMeasurement);
    StoredStream::writeStringList(stream, btIdentificationsInMeasurement);
    stream << qint32(MeasurementType);
    if (videoMappings.size() > int(kMaxEntries))
        StoredStream::refuseWrite(stream, "video mappings: " + QString::number(videoMappings.size()));
    stream << qint32(videoMappings.size());
    for (const VideoMapping* mapping : qAsConst(videoMappings))
        stream << *mapping;
    stream << LastModification;
    stream << qint8(measurementStatus);
}

// Reads a record either into this object or, when replaceOwnValues is false, into a new
// measurement. A record that breaks off or exceeds a limit changes nothing in the target's fields;
// finishStreamLoad then settles the outcome.
bool Measurement::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    Measurement* target = replaceOwnValues ? this : new Measurement(nullptr, 0);
    target->setLoadMode(loadMode);

    // Everything is read into locals first; the target changes only when the whole record read.
    quint64 version = 0;
    qint64 id = 0;
    QMap<quint64, quint32> startAddress, stopAddress, lastUpload;
    QString appName, setupName, label, userName;
    QDateTime startTime, stopTime, modification;
    qint16 rate = 0;
    QMap<QString, QVariant> attributes;
    QSet<quint64> devices, uploaded, kits;
    QStringList btIds;
    qint32 type = 0;
    QList<VideoMapping*> mappings;
    quint8 status = MEASUREMENT_PENDING;
    // These flags tell a field that was read from one the file's version lacks. A field that was
    // read replaces the target's value even when it is empty; a missing one leaves the value
    // alone.
    bool readAttributes = false;
    bool readDevices = false;
    bool readUploaded = false;
    bool readKits = false;
    bool readBtIds = false;
    bool readType = false;
    bool readMappings = false;
    bool readModification = false;
    bool readStatus = false;

    // The results of these reads are not tested one by one. A failed stream keeps its error
    // status, and the single check after the last field catches it.
    StoredStream::readVersion(stream, version);
    stream >> id;
    readAddressMap(stream, startAddress);
    readAddressMap(stream, stopAddress);
    StoredStream::readString(stream, appName);
    StoredStream::readString(stream, setupName);
    if (StoredStream::hasField(version, kLabelSince))
        StoredStream::readString(stream, label);
    StoredStream::readString(stream, userName);
    StoredStream::readDateTime(stream, startTime);
    if (StoredStream::hasField(version, kStopTimeSince))
        StoredStream::readDateTime(stream, stopTime);
    stream >> rate;
    readAddressMap(stream, lastUpload);
    if (StoredStream::hasField(version, kAttributesSince))
        readAttributes = readAttributeMap(stream, attributes);
    // The attributes, devices and upload marks form a chain: each is attempted only when the one
    // before it was read.
    if (readAttributes && StoredStream::hasField(version, kDevicesSince))
        readDevices = readSerialSet(stream, devices);
    if (readDevices && StoredStream::hasField(version, kUploadedSince))
        readUploaded = readSerialSet(stream, uploaded);
    if (StoredStream::hasField(version, kKitsSince))
        readKits = readSerialSet(stream, kits);
    if (StoredStream::hasField(version, kBtIdentificationsSince))
        readBtIds = StoredStream::readStringList(stream, btIds);
    if (StoredStream::hasField(version, kTypeSince)) {
        stream >> type;
        readType = StoredStream::ok(stream);
    }
    if (StoredStream::hasField(version, kVideoMappingsSince)) {
        quint32 n = 0;
        if (StoredStream::readCount(stream, n, kMaxEntries, kVideoMappingBytes)) {
            for (quint32 i = 0; i < n && StoredStream::ok(stream); ++i) {
                // Starts as null and is appended whatever the read gives, so a mapping created by
                // a read that then fails is still in the list and gets deleted below. Deleting a
                // null entry does nothing.
                VideoMapping* mapping = nullptr;
                stream >> mapping;
                mappings.append(mapping);
            }
            readMappings = StoredStream::ok(stream);
        }
    }
    if (StoredStream::hasField(version, kModificationSince)) {
        StoredStream::readDateTime(stream, modification);
        readModification = StoredStream::ok(stream);
    }
    if (StoredStream::hasField(version, kStatusSince)) {
        stream >> status;
        readStatus = StoredStream::ok(stream);
    }

    if (!StoredStream::ok(stream)) {
        // The mappings read so far have no parent yet, so nobody else would delete them.
        qDeleteAll(mappings);
        return finishStreamLoad(stream, target, createdStorable);
    }

    {
        // The new values go in under one lock, so that a getter in another thread cannot meet
        // fields of two different records.
        ModifyLocker l(&target->ModifyMutex);
        target->SerializationVersion = version;
        target->StorableId = quint64(id);
        target->StartAddress = startAddress;
        target->StopAddress = stopAddress;
        target->AppName = appName;
        target->SetupName = setupName;
        // The version test is enough here, because any failed read has already led to the return
        // above. With an older file the target keeps the label it had.
        if (StoredStream::hasField(version, kLabelSince))
            target->Label = label;
        target->UserName = userName;
        target->StartTime = startTime;
        if (StoredStream::hasField(version, kStopTimeSince))
            target->StopTime = stopTime;
        target->SamplingRate = quint16(rate);
        target->LastUploadAddresses = lastUpload;
        if (readAttributes)
            target->AttributeMap = attributes;
        if (readDevices)
            target->devicesInMeasurement = devices;
        if (readUploaded)
            target->devicesUploaded = uploaded;
        if (readKits)
            target->kitsInMeasurement = kits;
        if (readBtIds)
            target->btIdentificationsInMeasurement = btIds;
        if (readType)
            target->MeasurementType = type;
        if (readMappings) {
            // The mappings being replaced are deleted through their own event loop, since they may
            // live in another thread than the one that loads.
            for (VideoMapping* old : qAsConst(target->videoMappings))
                old->deleteLater();
            target->videoMappings.clear();
            for (VideoMapping* mapping : qAsConst(mappings)) {
                // The mappings were made in this thread; they join the target's thread and
                // become its children, so they move with it.
                if (mapping->thread() != target->thread())
                    mapping->moveToThread(target->thread());
                // Qt refuses a parent that lives in another thread, so the move has to come before
                // this call.
                mapping->setParent(target);
                target->videoMappings.append(mapping);
                target->connectVideoMapping(mapping);
            }
        }
        if (readModification)
            target->LastModification = modification;
        if (readStatus)
            target->measurementStatus = status;
    }

    // A load that does not finish is not announced; receivers of loadedMeasurementFromDisk get
    // complete measurements only.
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    target->moveChildrenToThread(mainThread.load());
    // Sent by the object that did the loading, also when the record went into a new measurement.
    // Receivers must use the argument, not the sender.
    emit loadedMeasurementFromDisk(target);
    return true;
}

// ---- record values ----

void Measurement::setLabel(QString label)
{
    {
        ModifyLocker l(&ModifyMutex);
        if (Label == label)
            return;
        Label = label;
    }
    // The lock ended with the block above, so a slot that runs directly can call the getters,
    // which take the same mutex. Setting an equal value returned earlier and emits nothing. The
    // setters for the times, the rate and the type follow the same pattern.
    emit labelChanged(label);
    emit persistentChanged(this);
}

void Measurement::setStartTime(QDateTime time)
{
    {
        ModifyLocker l(&ModifyMutex);
        if (StartTime == time)
            return;
        StartTime = time;
    }
    emit startTimeChanged(time);
    emit persistentChanged(this);
}

void Measurement::setStopTime(QDateTime time)
{
    {
        ModifyLocker l(&ModifyMutex);
        if (StopTime == time)
            return;
        StopTime = time;
    }
    emit stopTimeChanged(time);
    emit persistentChanged(this);
}

void Measurement::setSamplingRate(quint16 rate)
{
    {
        ModifyLocker l(&ModifyMutex);
        if (SamplingRate == rate)
            return;
        SamplingRate = rate;
    }
    emit samplingRateChanged();
    emit persistentChanged(this);
}

void Measurement::setMeasurementType(int type)
{
    {
        ModifyLocker l(&ModifyMutex);
        if (MeasurementType == type)
            return;
        MeasurementType = type;
    }
    emit persistentChanged(this);
}

int Measurement::getMeasurementType() const
{
    ModifyLocker l(&ModifyMutex);
    return MeasurementType;
}

void Measurement::setAttribute(QString key, QVariant value)
{
    // No comparison is made here, so persistentChanged goes out even when the value was already
    // the same.
    Storable::setAttribute(key, value);
    emit persistentChanged(this);
}

// Emits nothing, unlike setLabel: the new name reaches the disk with the next save that something
// else causes. setAppName and setSetupName behave alike.
void Measurement::setUserName(QString name)
{
    ModifyLocker l(&ModifyMutex);
    UserName = name;
}

void Measurement::setAppName(QString name)
{
    ModifyLocker l(&ModifyMutex);
    AppName = name;
}

void Measurement::setSetupName(QString name)
{
    ModifyLocker l(&ModifyMutex);
    SetupName = name;
}

void Measurement::setKitInMeasurementModel(KitModel* model)
{
    // The measurement does not own the model. Its destructor only asks the model to forget it.
    kitInMeasurementModel = model;
}

KitModel* Measurement::getKitInMeasurementModel() const
{
    return kitInMeasurementModel;
}

QString Measurement::getLabel() const
{
    ModifyLocker l(&ModifyMutex);
    // The dash is for display alone; the stored label stays empty, and a save writes it empty.
    // getUserName treats its default the same way.
    return Label.isEmpty() ? QStringLiteral("-") : Label;
}

QString Measurement::getUserName() const
{
    ModifyLocker l(&ModifyMutex);
    return UserName.isEmpty() ? QStringLiteral("Default") : UserName;
}

QString Measurement::getAppName() const
{
    ModifyLocker l(&ModifyMutex);
    return AppName;
}

QString Measurement::getSetupName() const
{
    ModifyLocker l(&ModifyMutex);
    return SetupName;
}

QDateTime Measurement::getStartTime() const
{
    ModifyLocker l(&ModifyMutex);
    return StartTime;
}

QDateTime Measurement::getStopTime() const
{
    ModifyLocker l(&ModifyMutex);
    return StopTime;
}

QString Measurement::getMeasurementIDString() const
{
    return QString::number(StorableId, 16);
}

QString Measurement::getBtIdentificationsInMeasurement() const
{
    ModifyLocker l(&ModifyMutex);
    // An empty list gives an empty string; otherwise the entries stand in the order they were
    // added, as in "a;b".
    return btIdentificationsInMeasurement.join(';');
}

QString Measurement::getStartTimeFileName() const
{
    return getStartTime().toString(VelkorHelper::getInstance()->getDateTimeFilenameFormat());
}

quint64 Measurement::getSerializationVersion() const
{
    ModifyLocker l(&ModifyMutex);
    return SerializationVersion;
}

void Measurement::emitComplete()
{
    emit measurementTrackListComplete(this);
    emit trackIDsChanged();
}

void Measurement::emitSignalProcessingComplete()
{
    emit signalProcessingComplete(this);
}

void Measurement::debugOut() const
{
    qDebug().noquote() << "measurement. id: " + QString::number(StorableId, 16) + " Filename: " + generateFileName();
}

// ---- sampling rate and time ----

quint16 Measurement::getSamplingRate() const
{
    int type = 0;
    quint16 stored = 0;
    {
        // Type and rate are taken under one lock, so that the choice below does not mix an old
        // type with a new rate.
        ModifyLocker l(&ModifyMutex);
        type = MeasurementType;
        stored = SamplingRate;
    }
    // Type 1 has a fixed rate, whatever is stored. For type 2 a stored 50 gives 50 and a stored 0
    // gives 20; any other type with a stored 0 ends at 1.
    if (type == 1)
        return 64;
    // The football edition's samples are numbered at the rate its units recorded at (their
    // header's base rate, stored when it arrives); a measurement that never got one keeps the
    // edition's 20 Hz.
    if (type == 2 && stored == 0)
        return 20;
    if (stored != 0)
        return stored;
    qDebug().noquote() << "ERROR: returning sampling rate of 1 !!!";
    // The time conversions divide by this result, so zero must not leave this method.
    return 1;
}

quint32 Measurement::getAbsoluteSampleNumber() const
{
    const qint64 start = getStartTime().toMSecsSinceEpoch();
    const qint64 now = Clock::instance()->nowMs();
    // A moment before the start is sample 0; a value past the 32-bit range is capped rather
    // than converted out of range.
    if (now <= start)
        return 0;
    // Milliseconds become seconds as a double, so parts of a second count: 1.5 s after the start
    // at 20 Hz is sample 30. At 64 Hz the cap below is reached after about 776 days.
    const double samples = double(getSamplingRate()) * (double(now - start) / 1000.0);
    if (samples >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(samples);
}

quint64 Measurement::getTimeStampFromSampleNumber(quint64 sampleNumber) const
{
    const quint64 start = quint64(getStartTime().toMSecsSinceEpoch());
    // Multiplies before dividing, which keeps the fraction of a second: at 64 Hz sample 1 lies 15
    // ms after the start (15.625 rounded down) and sample 64 exactly 1000 ms. Dividing first would
    // put both sample 1 and sample 63 at 0 ms.
    return start + sampleNumber * 1000u / getSamplingRate();
}

QDateTime Measurement::getSampleDateTime(qint32 sampleNumber, bool relative) const
{
    // Widened to 64 bits before the multiplication, since sample numbers above 2,147,483 times
    // 1000 no longer fit into 32 bits.
    const qint64 d = qint64(sampleNumber) * 1000 / qint64(getSamplingRate());
    if (relative)
        return QDateTime::fromMSecsSinceEpoch(d);
    return QDateTime::fromMSecsSinceEpoch(getStartTime().toMSecsSinceEpoch() + d);
}

// Gives the first and last sample number of a day's window, which runs from one second after
// midnight to the same time on the next day, cut to the recording. With a start at 10:00:00, no
// stop time and 20 Hz, the start's day gives 0 and 50401 s * 20 = 1008020.
QList<quint32> Measurement::getMinMaxSampleNumbersForDay(QDateTime day) const
{
    const QDateTime start = getStartTime();
    const QDateTime stop = getStopTime();
    const qint64 rate = getSamplingRate();
    const QTime oneAfterMidnight(0, 0, 1);

    QDateTime from = day;
    from.setTime(oneAfterMidnight);
    if (from < start)
        from = start;
    // Built from the already clamped beginning, not from the given day: for a day before the
    // start, the window becomes that of the day on which the recording began.
    QDateTime to = from;
    to.setTime(oneAfterMidnight);
    to = to.addDays(1);
    // A measurement still running has no stop time: the day is not cut short.
    if (stop.isValid() && stop < to)
        to = stop;

    auto samplesAt = [&](const QDateTime& t) -> quint32 {
        // secsTo counts whole seconds, so the results are multiples of the rate. The 64-bit
        // product can pass the 32-bit range, hence the cap.
        const qint64 n = start.secsTo(t) * rate;
        if (n <= 0)
            return 0;
        return n > qint64(std::numeric_limits<quint32>::max()) ? std::numeric_limits<quint32>::max() : quint32(n);
    };
    return { samplesAt(from), samplesAt(to) };
}

// ---- units, kit ids, flash addresses and upload marks ----

void Measurement::addDeviceToMeasurement(quint64 serial)
{
    {
        // A serial added twice is held once, but persistentChanged is emitted each time.
        ModifyLocker l(&ModifyMutex);
        devicesInMeasurement.insert(serial);
    }
    emit persistentChanged(this);
}

QList<quint64> Measurement::getDeviceSerialsInMeasurement() const
{
    ModifyLocker l(&ModifyMutex);
    return ascending(devicesInMeasurement);
}

QStringList Measurement::getDeviceSerialsStringInMeasurement() const
{
    QStringList serials;
    for (quint64 serial : getDeviceSerialsInMeasurement())
        serials << QString::number(serial, 16);
    return serials;
}

void Measurement::addBtIdentificationToMeasurement(QString identification)
{
    ModifyLocker l(&ModifyMutex);
    // This is a list, not a set: the order of adding is kept, and an identification added twice
    // appears twice.
    btIdentificationsInMeasurement.append(identification);
}

QList<quint64> Measurement::getKitIDsInMeasurement() const
{
    ModifyLocker l(&ModifyMutex);
    return ascending(kitsInMeasurement);
}

int Measurement::getNumberOfKitsInMeasurement() const
{
    ModifyLocker l(&ModifyMutex);
    return kitsInMeasurement.size();
}

QString Measurement::getFirstKitIdInMeasurementString() const
{
    const QList<quint64> ids = getKitIDsInMeasurement();
    // The lowest id in hexadecimal, so ids 0x2a and 0x10 give "10"; "0" stands for a measurement
    // without kits.
    return ids.isEmpty() ? QStringLiteral("0") : QString::number(ids.first(), 16);
}

void Measurement::setStartAddress(quint64 serial, quint32 address)
{
    ModifyLocker l(&ModifyMutex);
    StartAddress.insert(serial, address);
}

void Measurement::setStopAddress(quint64 serial, quint32 address)
{
    ModifyLocker l(&ModifyMutex);
    StopAddress.insert(serial, address);
}

void Measurement::setLastUploadAddress(quint64 serial, quint32 address)
{
    ModifyLocker l(&ModifyMutex);
    LastUploadAddresses.insert(serial, address);
}

quint32 Measurement::getStartAddress(quint64 serial) const
{
    ModifyLocker l(&ModifyMutex);
    // Zero also stands for a unit without an entry, so a caller cannot tell it from a stored zero.
    // Where that matters, as in uploadFromDeviceComplete, the map is asked with contains.
    return StartAddress.value(serial, 0);
}

quint32 Measurement::getStopAddress(quint64 serial) const
{
    ModifyLocker l(&ModifyMutex);
    return StopAddress.value(serial, 0);
}

void Measurement::addUploadedDevice(quint64 serial)
{
    {
        ModifyLocker l(&ModifyMutex);
        // Only the first mark for a unit is announced; repeating it neither reports a change nor
        // sends deviceUploaded again.
        if (devicesUploaded.contains(serial))
            return;
        devicesUploaded.insert(serial);
    }
    emit persistentChanged(this);
    emit deviceUploaded(serial, this);
}

bool Measurement::isDeviceUploaded(quint64 serial) const
{
    ModifyLocker l(&ModifyMutex);
    return devicesUploaded.contains(serial);
}

void Measurement::setDeviceNotUploaded(quint64 serial)
{
    {
        ModifyLocker l(&ModifyMutex);
        // remove returns false when the unit had no mark, and then there is no change to announce.
        if (!devicesUploaded.remove(serial))
            return;
    }
    emit persistentChanged(this);
}

// Tells whether a unit's data has arrived up to its stop address. With stop address 500, a last
// uploaded page of 499 is incomplete and 500 is complete. Without any upload progress the answer
// is false, even if no stop address is known.
bool Measurement::uploadFromDeviceComplete(quint64 serial) const
{
    const QString id = QString::number(StorableId, 16);
    const QString unit = QString::number(serial, 16);
    ModifyLocker l(&ModifyMutex);
    if (!LastUploadAddresses.contains(serial)) {
        qDebug().noquote() << " Measurement " + id + " incomplete for device: " + unit + ", no progress information found. ";
        return false;
    }
    const quint32 last = LastUploadAddresses.value(serial);
    // A unit without a stop address has no end to compare with, so any recorded progress counts as
    // complete.
    const bool complete = !StopAddress.contains(serial) || last >= StopAddress.value(serial);
    qDebug().noquote() << " Measurement " + id + (complete ? " complete for device: " : " incomplete for device: ") + unit
            + ", last uploaded page: " + QString::number(last);
    return complete;
}

void Measurement::checkForDeletedMeasurements()
{
    // Without a storage folder no file can be tested; the marks stay as they are.
    if (!hasStorage())
        return;
    const QString id = QString::number(StorableId, 16);
    ModifyLocker l(&ModifyMutex);
    // The loop runs over a copy, because removing from the set while iterating over it would
    // invalidate the iteration.
    const QSet<quint64> uploaded = devicesUploaded;
    for (quint64 serial : uploaded) {
        // Each unit has its own track file: measurement ff and unit 1a give "ff/ff_1a.zdt" below
        // the storage path. A mark whose file is gone is dropped, so that isDeviceUploaded answers
        // false for that unit again.
        const QString trackListFile = storagePath() + id + "/" + id + "_" + QString::number(serial, 16) + ".zdt";
        if (!QFile::exists(trackListFile))
            devicesUploaded.remove(serial);
    }
}

// ---- video mappings ----

void Measurement::connectVideoMapping(VideoMapping* mapping)
{
    // A changed offset saves the measurement, whose record holds the mapping.
    connect(mapping, &VideoMapping::persistenChanged, this, &Storable::saveToDisk);
}

void Measurement::addVideoMapping(QUrl videoFile)
{
    auto* mapping = new VideoMapping(this, StorableId, videoFile);
    {
        // The lock covers the append alone. It must be released before saveToDisk, as saveToStream
        // locks the same mutex to write the mappings.
        ModifyLocker l(&ModifyMutex);
        videoMappings.append(mapping);
    }
    saveToDisk();
    emit videoMappingsChanged();
    connectVideoMapping(mapping);
}

void Measurement::deleteVideoMapping(int index)
{
    {
        ModifyLocker l(&ModifyMutex);
        // An index outside the list removes nothing, but the save and the signal below still
        // follow.
        if (index >= 0 && index < videoMappings.size())
            videoMappings.removeAt(index);
    }
    saveToDisk();
    emit videoMappingsChanged();
}

QObject* Measurement::getVideoMapping(int index) const
{
    ModifyLocker l(&ModifyMutex);
    if (index < 0 || index >= videoMappings.size())
        return nullptr;
    VideoMapping* mapping = videoMappings.at(index);
    // The QML engine may otherwise take over and collect an object it receives from a method call,
    // which would leave a dangling pointer in videoMappings.
    QQmlEngine::setObjectOwnership(mapping, QQmlEngine::CppOwnership);
    return mapping;
}

QVariant Measurement::getVideoMappings() const
{
    ModifyLocker l(&ModifyMutex);
    // The entries are passed on as QObject pointers in a new list, which QML can use as a model;
    // changing that list does not change the measurement's own.
    QList<QObject*> list;
    for (VideoMapping* mapping : videoMappings) {
        QQmlEngine::setObjectOwnership(mapping, QQmlEngine::CppOwnership);
        list.append(mapping);
    }
    return QVariant::fromValue(list);
}

void Measurement::moveChildrenToThread(QThread* thread)
{
    // Without a target thread the mappings stay where they are, so a load before the main thread
    // is known skips the move.
    if (!thread)
        return;
    ModifyLocker l(&ModifyMutex);
    for (VideoMapping* mapping : qAsConst(videoMappings)) {
        // A mapping with a parent travels with it; a free one is pushed from its own thread.
        if (mapping->thread() == thread || mapping->parent() || mapping->thread() != QThread::currentThread())
            continue;
        mapping->moveToThread(thread);
    }
}

// ---- erasing ----

bool Measurement::eraseFromDisk()
{
    // Must come before the removal: with an empty storage path, dataFolder would give a path
    // directly below the root of the file system.
    if (!hasStorage()) {
        qWarning().noquote() << " No storage folder, measurement not erased: " + QString::number(StorableId, 16);
        return false;
    }
    const bool folderRemoved = QDir(dataFolder()).removeRecursively();
    // Runs even when the folder could not be removed, so one failure does not keep the other part
    // on disk. The result is true only when both are gone; a measurement that never had a data
    // folder does not fail for that, as removeRecursively returns true for a missing folder.
    const bool recordRemoved = Storable::eraseFromDisk();
    if (!folderRemoved)
        qDebug().noquote() << " Deletion of measurement data folder failed.";
    return folderRemoved && recordRemoved;
}
