#pragma once
// A person of the activity edition: the person's name, the hip and backpack unit, the
// heart-rate belt, the personal values the activity processing needs (age, gender, weight,
// height, resting and maximum heart rate) and the kit state that follows a measurement through
// programming, recording, upload and processing. Everything lives in the kit attributes of the
// base kit record (file ending "zdk"); a measurement's copy carries the per-measurement state.
//
// The state numbers are not in workflow order (uploading and processing came later); the
// workflow rank of each state decides which state has reached which.

#include "Datalayer/Kit.h"

#include <QJsonObject>
#include <QMap>

class KevroKit : public Kit
{
    Q_OBJECT

public:
    enum KevroKitAttribute {
        ATTR_KIT_STATE = 0,
        ATTR_KIT_NAME = 1,
        ATTR_HIP_SERIAL = 2,
        ATTR_BACKPACK_SERIAL = 3,
        ATTR_HR_ADDRESS = 4,
        ATTR_HR_NAME = 5,
        ATTR_HR_TYPE = 6,
        ATTR_RESTING_HR_SYSTEM = 7,
        ATTR_RESTING_HR_USER = 8,
        ATTR_AGE = 9,
        ATTR_GENDER = 10,
        ATTR_WEIGHT = 11,
        ATTR_HEIGHT = 12,
        ATTR_REE = 13,
        ATTR_MAX_HEART_RATE_SYSTEM = 14,
        ATTR_MAX_HEART_RATE_USER = 15
    };
    Q_ENUM(KevroKitAttribute)

    enum KitState {
        STATE_CONFIGURED = 0,
        STATE_INITIALIZED = 1,
        STATE_RUNNING = 2,
        STATE_STOPPED = 3,
        STATE_UPLOADED = 4,
        STATE_PROCESSED = 5,
        STATE_UPLOADING = 6,
        STATE_PROCESSING = 7
    };
    Q_ENUM(KitState)

    // Where a personal value comes from.
    enum SoldierValueSource { VALUE_USER = 0, VALUE_SYSTEM = 1, VALUE_DEFAULT = 2 };
    Q_ENUM(SoldierValueSource)

    // User tags that mark a sports period in a measurement.
    enum KEVROUserTags { TAG_SPORTS_START = 0, TAG_SPORTS_END = 1 };
    Q_ENUM(KEVROUserTags)

    // Which unit of the kit the set-up programs.
    enum KitRole { ROLE_HIP = 0, ROLE_BACKPACK = 1 };

    // The maximum heart rate without user or processed value is this minus the age.
    static constexpr int kMaxHeartRateFormulaBase = 220;

    explicit KevroKit(quint64 id = 0);

    // The QML types of the published enumerations ("KevroKitAttributeEnum", "KevroKitStateEnum",
    // "SoldierValueSourceEnum", "KEVROUserTagsEnum", all 1.0).
    static void registerQmlTypes();

    // The person's name.
    QString getName() const;
    // The units' serials; 0 when empty or not hexadecimal.
    quint64 getHipSerial() const;
    quint64 getBpSerial() const;
    // The processed resting energy expenditure (kJ per minute); 0.0 when absent or not a number.
    double getREE() const;

    // Personal values as {"value": integer, "source": SoldierValueSource}.
    QJsonObject getAge() const;
    QJsonObject getWeight() const;
    QJsonObject getHeight() const;
    QJsonObject getRestingHR() const;
    QJsonObject getMaxHR() const;
    // The maximum heart rate the kit has with that age: the user's own, else the processed one
    // above the age formula, else the formula's.
    QJsonObject getMaxHRForAge(int age) const;

    // The workflow rank of a state; 0 for a number that is no state.
    int stateRank(int state) const;

    // The same id and a copy of every attribute; the selection and processing marks stay behind.
    KevroKit* clone() const;

    // The hip serial, then the backpack serial, each only when not 0.
    QList<quint64> getKitDeviceSerials() const override;
    // Compares the workflow ranks.
    bool isMinimumKitState(int state, int minimum) const override;

    // ---- stored object ----
    QString fileEnding() const override { return QStringLiteral("zdk"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;

private:
    quint64 serialAttribute(int attribute) const;
    // The attribute as an integer; false when absent, empty or not an integer.
    bool intAttribute(int attribute, int* value) const;
    // {value, VALUE_USER} when the attribute is a positive integer, else {fallback, VALUE_DEFAULT}.
    QJsonObject positiveUserValue(int attribute, int fallback) const;

    // Workflow order: state -> rank.
    QMap<int, int> kitStateValues;
};
