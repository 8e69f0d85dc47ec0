#pragma once
// An athlete of the running edition: the athlete's name and the serials of the two foot units
// (left and right, hexadecimal text, empty when none), kept as kit attributes in the base kit
// record (file ending "dlk"). A run's copy of the athlete lives with the run's measurement.

#include "Datalayer/Kit.h"

class DaltKit : public Kit
{
    Q_OBJECT

public:
    enum DaltKitAttribute {
        ATTR_KIT_STATE = 0,
        ATTR_KIT_NAME = 1,
        ATTR_LEFT_SERIAL = 2,
        ATTR_RIGHT_SERIAL = 3,
        // Reserved for the screens; a run's number and description are measurement attributes.
        ATTR_RUN_NUMBER = 4,
        ATTR_RUN_DESCRIPTION = 5
    };
    Q_ENUM(DaltKitAttribute)

    enum KitState {
        STATE_CONFIGURED = 0,
        STATE_RUNNING = 1,
        STATE_STOPPED = 2,
        STATE_UPLOADED = 3,
        STATE_PROCESSED = 4
    };
    Q_ENUM(KitState)

    explicit DaltKit(quint64 id = 0);

    // The QML types through which the screens read the states ("DaltKitStateEnum" 1.0) and the
    // attributes ("DaltKitAttributeEnum" 1.0).
    static void registerQmlTypes();

    // The athlete's name.
    QString getName() const;
    // The foot units' serials; 0 when empty or not hexadecimal.
    quint64 getLeftSerial() const;
    quint64 getRightSerial() const;

    // The same id and a copy of the attributes.
    DaltKit* clone() const;

    // The left serial, then the right one, each only when not 0.
    QList<quint64> getKitDeviceSerials() const override;

    // ---- stored object ----
    QString displayName() const override { return getName(); }
    QString fileEnding() const override { return QStringLiteral("dlk"); }
    QString StorageShortName() const override { return QStringLiteral("Kits/"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;

private:
    quint64 serialAttribute(int attribute) const;
};
