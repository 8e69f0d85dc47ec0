#pragma once
// A small stored class for the stored-object tests: id, value, and two fields added later
// (label after 20160612, attributes and save time after 20180530).

#include "Datalayer/Storable.h"
#include "Datalayer/StoredStream.h"
#include "Helper.h"

#include <QDataStream>
#include <QMutexLocker>
#include <functional>

class TestRecord : public Storable
{
    Q_OBJECT
public:
    static constexpr quint64 kLabelSince = 20160612;
    static constexpr quint64 kAttributesSince = 20180530;

    explicit TestRecord(QString folder = QString(), quint64 id = 0, QString ending = QStringLiteral("zdm"))
        : Storable(nullptr)
        , folder(std::move(folder))
        , ending(std::move(ending))
    {
        StorableId = id;
    }

    // Test controls.
    QString folder;
    QString ending;
    double value = 0.0;
    QString Label;
    QDateTime storedSaveTime;          // save time as read back from the record
    quint64 readVersion = 0;           // version of the last record read
    int streamVersionSeen = 0;         // data-stream format the base handed to the last read or write
    int writes = 0;                    // number of saveToStream calls
    bool failWrite = false;            // make the stream fail half-way through a record
    std::function<void(QDataStream&)> midWrite; // runs after the first half of the record

    void setLazy(bool lazy) { useLazySave = lazy; }
    void setLoadedFlags(bool meta, bool all)
    {
        loadedMeta = meta;
        loadedAllData = all;
    }
    void setIdForTest(quint64 id) { StorableId = id; }

    QString displayName() const override { return Label; }
    QString generateFileName() const override { return QString::number(StorableId, 16); }
    QString storagePath() const override { return folder; }
    QString entityName() const override { return QStringLiteral("TestRecord"); }
    QString fileEnding() const override { return ending; }

    void saveToStream(QDataStream& stream) override
    {
        QMutexLocker l(&ModifyMutex);
        ++writes;
        streamVersionSeen = stream.version();
        StoredStream::writeVersion(stream);
        stream << StorableId << value;
        if (midWrite)
            midWrite(stream);
        if (failWrite) {
            stream.setStatus(QDataStream::WriteFailed);
            return;
        }
        stream << Label;
        stream << AttributeMap << LastModification;
    }

    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override
    {
        TestRecord* target = replaceOwnValues ? this : new TestRecord(folder, 0, ending);
        target->setLoadMode(loadMode);
        streamVersionSeen = stream.version();

        quint64 version = 0;
        quint64 id = 0;
        double v = 0.0;
        QString label;
        QVariantMap attributes;
        QDateTime saved;
        StoredStream::readVersion(stream, version);
        stream >> id >> v;
        if (StoredStream::hasField(version, kLabelSince))
            StoredStream::readString(stream, label);
        if (StoredStream::hasField(version, kAttributesSince)) {
            StoredStream::readVariantMap(stream, attributes);
            stream >> saved;
        }
        if (StoredStream::ok(stream)) {
            QMutexLocker l(&target->ModifyMutex);
            target->readVersion = version;
            target->StorableId = id;
            target->value = v;
            target->Label = label;
            target->AttributeMap = attributes;
            target->storedSaveTime = saved;
        } else if (replaceOwnValues) {
            // Imitates a reader that fills its object as it goes: the base must still never
            // write this half-read state over the file.
            value = v;
        }
        if (!finishStreamLoad(stream, target, createdStorable))
            return false;
        emit loadedTestRecordFromDisk(target);
        return true;
    }

signals:
    void loadedTestRecordFromDisk(TestRecord* record);
};
