#pragma once
// A kit of the raw-data edition: the units of one recording. The kit holds its own copies of the
// units (each with its body position) and shows them through a unit list model of its own. The
// set-up controller makes one per recording and copies it into the measurement.
//
// Record ("zdmk"): version, kit id, attribute map, then the unit copies as unit records; no
// processing marks and no modification time. The kit id is also the stored-object id.
//
// The unit copies are shared with the kit's clones (a measurement's copy sees the same live
// values); a copy lives while some kit lists it. The unit list model lives in the GUI thread.

#include "Datalayer/Kit.h"
#include "Datalayer/VereravuZuvoro.h"

#include <QList>

#include <memory>

class DevicesModel;

class MirvoKit : public Kit
{
    Q_OBJECT

public:
    enum MirvoKitAttribute { ATTR_KIT_STATE = 0, ATTR_KIT_SENSOR_CONFIG = 1 };
    Q_ENUM(MirvoKitAttribute)

    enum KitState {
        STATE_CONFIGURED = 0,
        STATE_RUNNING = 1,
        STATE_STOPPED = 2,
        STATE_UPLOADED = 3,
        STATE_EXPORTED = 4
    };
    Q_ENUM(KitState)

    explicit MirvoKit(quint64 id = 0);
    ~MirvoKit() override;

    // The QML types through which the screens read the states ("MirvoKitStateEnum" 1.0) and the
    // attributes ("MirvoKitAttributeEnum" 1.0).
    static void registerQmlTypes();

    // Puts a copy of the unit at that position in front of the list; nothing when the kit
    // already lists a unit of that serial (or the unit is one of its copies).
    void addDevice(VereravuZuvoro* unit, VereravuZuvoro::HumanDevicePosition position);
    // Removes every copy with that serial; the unit's own file is left alone.
    void removeDevice(quint64 serial);
    bool hasDevice(quint64 serial) const;
    // The first copy with that serial; null, with a critical log line, when none has it.
    VereravuZuvoro* getDevice(quint64 serial) const;
    // The copies in list order.
    QList<VereravuZuvoro*> getDevices() const;

    // The same id, the same unit copies in the same order and a copy of the attribute map.
    MirvoKit* clone() const;

    QList<quint64> getKitDeviceSerials() const override;

    // ---- stored object ----
    QString displayName() const override { return QStringLiteral("MIRVO Kit"); }
    QString fileEnding() const override { return QStringLiteral("zdmk"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

public slots:
    // The kit's unit list model, kept by the program.
    QObject* getDevicesModel();

private:
    // Replaces the copies (list order as given) and shows them in the unit list model.
    void setUnits(const QList<std::shared_ptr<VereravuZuvoro>>& copies);

    // Owners of the copies, in list order.
    QList<std::shared_ptr<VereravuZuvoro>> owners;
    // The copies as the unit list model shows them; freed with the model.
    QList<Storable*>* unitList = nullptr;
    DevicesModel* unitModel = nullptr;
};
