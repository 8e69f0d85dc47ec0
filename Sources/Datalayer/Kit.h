#pragma once
// A kit: a stored, named group of units worn or used together. Every per-kit value is a numbered
// kit attribute kept in one stored attribute, "KitsMap" (keys are the numbers as decimal text);
// each kit class numbers its own attributes. The kit also keeps its selection in the kit lists
// (not stored) and the version of each processor that processed it.
//
// A kit lives in the kits folder, or as a measurement's copy in that measurement's folder. The
// base record (version, id, attribute map, processing marks, modification time) is the file
// format of this class and of the kit classes that keep no further fields.

#include "Datalayer/Storable.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

class Kit : public Storable
{
    Q_OBJECT

public:
    // Dates on which fields of the record were introduced (a field is read when the stored
    // version is strictly newer).
    static constexpr quint64 kProcessingMarksSince = 20180225;
    static constexpr quint64 kModificationSince = 20190106;
    // One mark per processor id at most.
    static constexpr quint32 kMaxProcessingMarks = 65536;

    const QString ATTRIBUTE_KIT = QStringLiteral("KitsMap");

    explicit Kit(quint64 id = 0);
    // A kit with the same id only: no attributes, no processing marks.
    Kit(const Kit& other);
    ~Kit() override;

    // Clears the selection and the measurement mark and sets the id to 0.
    void init();

    quint64 getID() const;
    void setID(quint64 id);
    // The id as lower-case hexadecimal text.
    QString getName() const;

    Q_INVOKABLE void setSelected(bool selected);
    Q_INVOKABLE bool isSelected() const;
    void setIsInMeasurement(bool inMeasurement);
    bool getIsInMeasurement() const;
    void setStoragePath(QString path);

    // The attribute's value; a never-set attribute reads as the empty text.
    QVariant getKitAttribute(int attribute) const;
    Q_INVOKABLE QString getKitAttributeQML(int kitAttribute) const;
    // Stores the value and announces the change; a value equal to the stored one (by variant
    // equality, so the text "3" equals the number 3) changes nothing and announces nothing.
    // Returns whether it changed.
    bool setKitAttribute(int attribute, QVariant value);
    Q_INVOKABLE void setKitAttributeQML(int kitAttribute, QString value);
    // Stores the state as an integer attribute, then saves and announces kitStateChanged, also
    // when the state was already stored.
    void setKitState(int stateAttribute, int newState);

    // The version of that processor that last processed the kit; 0 when none did.
    double getProcessedVersion(quint16 processorID) const;
    bool isProcessed(quint16 processorID) const;
    // The processor's current version is newer than the one recorded.
    bool isProcessingNeeded(quint16 processorID) const;
    // Records the processor's current version and announces the change.
    void setIsProcessed(quint16 processorID);
    QMap<quint16, double> getProcessingMarks() const;
    // The kit's last processing failed for want of its input tracks. Kept in memory only: it
    // stops automatic processing from retrying a kit that has nothing new to process, until the
    // kit is uploaded again or the program starts anew.
    void setProcessingFailed(bool failed);
    bool processingFailed() const;
    // The kit's last upload ended without all its units' data. Kept in memory only: it stops
    // automatic uploads from asking again at once a unit that failed, until the kit is uploaded
    // or the program starts anew.
    void setUploadFailed(bool failed);
    bool uploadFailed() const;

    // The serials of the kit's units; the base kit has none.
    virtual QList<quint64> getKitDeviceSerials() const;
    // Whether `state` has reached `minimum` in the kit's workflow; the base compares the numbers.
    virtual bool isMinimumKitState(int state, int minimum) const;

    // Every kit class declares its own copy; a base kit is never copied.
    Kit* clone() const { return nullptr; }

    // ---- stored object ----
    QString displayName() const override { return QStringLiteral("Kit Name"); }
    QString generateFileName() const override;
    QString storagePath() const override;
    QString entityName() const override { return QStringLiteral("Kit"); }
    QString fileEnding() const override { return QStringLiteral("none"); }
    QString StorageShortName() const override { return QStringLiteral("Kits/"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

signals:
    void loadedKitFromDisk(Kit* loadedKit);
    void kitStateChanged(int newState);

protected:
    // Reads one base record into `target` (this kit or a new one of the caller's class, which
    // takes this kit's load mode), and on success moves it to the scanning thread and announces
    // it through loadedKitFromDisk. On a short or damaged record nothing of the target changes,
    // a new target is deleted and the result is false.
    bool loadBaseRecord(QDataStream& stream, Kit* target, Storable** createdStorable);
    // Writes the base record.
    void writeBaseRecord(QDataStream& stream);
    // Copies id, attribute map and processing marks into `copy` (for the classes' clone()).
    void copyRecordTo(Kit* copy) const;

private:
    QVariantMap kitMap() const;

    // The fields below are guarded by the modify lock.
    quint64 Id = 0;
    bool selected = false;
    bool isInMeasurement = false;
    QString customStoragePath;
    QMap<quint16, double> processingsDone;
    bool lastProcessingFailed = false;
    bool lastUploadFailed = false;
};

Q_DECLARE_METATYPE(Kit)
