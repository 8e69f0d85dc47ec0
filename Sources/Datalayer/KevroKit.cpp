/*
 * Interprets the text attributes of a kit as serials, personal values and workflow states.
 * Personal values fall back step by step from the user's entry, through a processed value where
 * there is one, to a default, and carry the source that supplied them. States are compared through
 * a rank table filled by the constructor, because their numbers do not follow the workflow.
 */
#include "KevroKit.h"

#include "Gui/QmlRegistration.h"
#include "Helper.h"
#include "VelkorHelper.h"

namespace {

QJsonObject kevroKitValue(int value, KevroKit::SoldierValueSource source)
{
    return QJsonObject { { QStringLiteral("value"), value }, { QStringLiteral("source"), int(source) } };
}

} // namespace

KevroKit::KevroKit(quint64 id)
    : Kit(id)
{
    // STATE_UPLOADING is number 6 but rank 5, below STATE_UPLOADED, which is number 4 and rank 6.
    // Ranks start at 1, so that rank 0 is left for numbers that are no state. A new state needs an
    // entry here, or it ranks below the others.
    kitStateValues = {
        { STATE_CONFIGURED, 1 }, { STATE_INITIALIZED, 2 }, { STATE_RUNNING, 3 },   { STATE_STOPPED, 4 },
        { STATE_UPLOADING, 5 },  { STATE_UPLOADED, 6 },    { STATE_PROCESSING, 7 }, { STATE_PROCESSED, 8 },
    };
}

void KevroKit::registerQmlTypes()
{
    QmlRegistration::enumerations<KevroKit>("KevroKitAttributeEnum", "KevroKitAttribute");
    QmlRegistration::enumerations<KevroKit>("KevroKitStateEnum", "KitState");
    QmlRegistration::enumerations<KevroKit>("SoldierValueSourceEnum", "SoldierValueSource");
    QmlRegistration::enumerations<KevroKit>("KEVROUserTagsEnum", "KEVROUserTags");
}

QString KevroKit::getName() const
{
    return getKitAttribute(ATTR_KIT_NAME).toString();
}

quint64 KevroKit::serialAttribute(int attribute) const
{
    bool ok = false;
    const quint64 serial = Helper::quint64FromHexString(getKitAttribute(attribute).toString(), &ok);
    // Callers read 0 as "no unit assigned", so text that cannot be parsed counts as an empty slot.
    return ok ? serial : 0;
}

bool KevroKit::intAttribute(int attribute, int* value) const
{
    bool ok = false;
    *value = getKitAttribute(attribute).toString().toInt(&ok);
    // When the text is no integer, such as "72.5", the value is set to 0; callers must test the
    // result before using it.
    return ok;
}

quint64 KevroKit::getHipSerial() const
{
    return serialAttribute(ATTR_HIP_SERIAL);
}

quint64 KevroKit::getBpSerial() const
{
    return serialAttribute(ATTR_BACKPACK_SERIAL);
}

double KevroKit::getREE() const
{
    bool ok = false;
    const double ree = getKitAttribute(ATTR_REE).toString().toDouble(&ok);
    return ok ? ree : 0.0;
}

QJsonObject KevroKit::getAge() const
{
    int age = 0;
    // Any integer is accepted, 0 included, unlike weight and height, which must be above 0.
    if (intAttribute(ATTR_AGE, &age))
        return kevroKitValue(age, VALUE_USER);
    return kevroKitValue(VelkorHelper::DEFAULT_SOLDIER_AGE, VALUE_DEFAULT);
}

QJsonObject KevroKit::positiveUserValue(int attribute, int fallback) const
{
    int value = 0;
    if (intAttribute(attribute, &value) && value > 0)
        return kevroKitValue(value, VALUE_USER);
    return kevroKitValue(fallback, VALUE_DEFAULT);
}

QJsonObject KevroKit::getWeight() const
{
    return positiveUserValue(ATTR_WEIGHT, VelkorHelper::DEFAULT_SOLDIER_WEIGHT);
}

QJsonObject KevroKit::getHeight() const
{
    return positiveUserValue(ATTR_HEIGHT, VelkorHelper::DEFAULT_SOLDIER_HEIGHT);
}

QJsonObject KevroKit::getRestingHR() const
{
    int user = 0;
    if (intAttribute(ATTR_RESTING_HR_USER, &user) && user >= 1)
        return kevroKitValue(user, VALUE_USER);
    // The processed value is stored as a number with decimals; it is used rounded to the nearest.
    bool ok = false;
    // A stored "61.6" becomes 62, while "0.4" rounds to 0 and is passed over for the default.
    const int system = qRound(getKitAttribute(ATTR_RESTING_HR_SYSTEM).toString().toDouble(&ok));
    if (ok && system > 0)
        return kevroKitValue(system, VALUE_SYSTEM);
    return kevroKitValue(VelkorHelper::DEFAULT_SOLDIER_RESTING_HR, VALUE_DEFAULT);
}

QJsonObject KevroKit::getMaxHR() const
{
    // When the age is not set, the default age feeds the formula.
    return getMaxHRForAge(getAge().value(QStringLiteral("value")).toInt());
}

QJsonObject KevroKit::getMaxHRForAge(int age) const
{
    int user = 0;
    if (intAttribute(ATTR_MAX_HEART_RATE_USER, &user) && user >= 1)
        return kevroKitValue(user, VALUE_USER);
    // At age 30 the formula gives 190: a processed 195.4 is used as 195 with VALUE_SYSTEM, while a
    // processed 188 is passed over and 190 is returned with VALUE_DEFAULT.
    const int formula = kMaxHeartRateFormulaBase - age;
    bool ok = false;
    const int system = qRound(getKitAttribute(ATTR_MAX_HEART_RATE_SYSTEM).toString().toDouble(&ok));
    // A processed maximum at or below the age formula is ignored.
    if (ok && system > 0 && system > formula)
        return kevroKitValue(system, VALUE_SYSTEM);
    return kevroKitValue(formula, VALUE_DEFAULT);
}

int KevroKit::stateRank(int state) const
{
    return kitStateValues.value(state, 0);
}

bool KevroKit::isMinimumKitState(int state, int minimum) const
{
    // An unknown state has rank 0 and so fails any real minimum.
    return stateRank(state) >= stateRank(minimum);
}

QList<quint64> KevroKit::getKitDeviceSerials() const
{
    QList<quint64> serials;
    for (quint64 serial : { getHipSerial(), getBpSerial() }) {
        if (serial != 0)
            serials << serial;
    }
    return serials;
}

KevroKit* KevroKit::clone() const
{
    // Nothing here keeps the copy, so the caller has to take charge of it.
    auto* copy = new KevroKit(0);
    copy->setID(getID());
    const QMap<QString, QVariant> attributes = getAttributeMap();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        copy->setAttribute(it.key(), it.value());
    return copy;
}

bool KevroKit::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    return loadBaseRecord(stream, replaceOwnValues ? this : new KevroKit(0), createdStorable);
}
