#pragma once
// Stored records of the activity (KEVRO), running (DALT) and football (TELBANE) editions, written
// into the storage session the settings select, as the program itself leaves them: units, the
// edition's kits (activity kits and a heart-rate belt, athletes, players), a football location
// with its anchors, and measurements with copies of their kits. A program started on that
// session lists them from its storage. The names are the ones the window tests look for.

#include "Datalayer/DaltKit.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/HrBeltDevice.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "Velkor.h"
#include "VelkorHelper.h"

#include <QDateTime>
#include <QDir>
#include <QtTest/QtTest>

#include <memory>

namespace UnitScreens {
namespace StoredRecords {

// Measurements of the activity edition: label, start and stop in hours from now, and the state
// the kit copy has reached (pending, running or stopped kits put it in its list).
struct KevroPlan
{
    quint64 id;
    const char* label;
    int fromHours;
    int toHours;
    int kitState;
};
inline const KevroPlan kKevroPlans[] = {
    { 0x6e01, "Field exercise week", 2, 30, KevroKit::STATE_CONFIGURED },
    { 0x6e02, "Endurance march", -5, 20, KevroKit::STATE_RUNNING },
    { 0x6e03, "Basic training", -50, -26, KevroKit::STATE_STOPPED },
};

inline void saveUnit(quint64 serial, const QString& label, int role = VereravuZuvoro::ROLE_TAG)
{
    VereravuZuvoro unit(serial, QString());
    unit.setDeviceLabel(label);
    unit.setDeviceRole(quint8(role));
    QVERIFY2(unit.saveToDiskImmediate(), qPrintable(label));
}

// A measurement with a copy of `kit` whose state is `kitState`; its status follows the copy.
inline void saveMeasurement(quint64 id, const QString& label, const QDateTime& start, const QDateTime& stop, Kit* kit,
                            int kitState, const QVariantMap& attributes = {})
{
    Measurement measurement(nullptr, id);
    measurement.setMeasurementType(VelkorHelper::getSelectedApp());
    measurement.setSamplingRate(100);
    measurement.setLabel(label);
    measurement.setStartTime(start);
    measurement.setStopTime(stop);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        measurement.setAttribute(it.key(), it.value());
    if (kit) {
        Kit* copy = measurement.copyKitToMeasurement(kit);
        QVERIFY2(copy, qPrintable(label));
        copy->setKitAttribute(0, kitState);
        QVERIFY(copy->saveToDiskImmediate());
        measurement.updateMeasurementStatus();
    }
    QVERIFY2(measurement.saveToDiskImmediate(), qPrintable(label));
}

// The activity kit "Delta": the hip and backpack units below with the belt "Belt-1".
inline void setUpDeltaKit(KevroKit& kit)
{
    kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Delta"));
    kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QStringLiteral("a1b2c3d4"));
    kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, QStringLiteral("a1b2c3d5"));
    kit.setKitAttribute(KevroKit::ATTR_HR_ADDRESS, QStringLiteral("0A0B0C0D0E0F"));
    kit.setKitAttribute(KevroKit::ATTR_HR_NAME, QStringLiteral("Belt-1"));
    kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_CONFIGURED));
}

inline void kevro()
{
    saveUnit(0xa1b2c3d4ull, QStringLiteral("Hip 1"));
    saveUnit(0xa1b2c3d5ull, QStringLiteral("Backpack 1"));
    HrBeltDevice belt(QDateTime::currentDateTime().addSecs(-3600), 0x0a0b0c0d0e0full, -61, QStringLiteral("t3"),
                      QStringLiteral("Belt-1"));
    QVERIFY(belt.saveToDiskImmediate());
    KevroKit kit(0x6b17ull);
    setUpDeltaKit(kit);
    QVERIFY(kit.saveToDiskImmediate());
    const QDateTime now = QDateTime::currentDateTime();
    for (const KevroPlan& plan : kKevroPlans) {
        saveMeasurement(plan.id, QString::fromLatin1(plan.label), now.addSecs(plan.fromHours * 3600),
                        now.addSecs(plan.toHours * 3600), &kit, plan.kitState);
    }
}

// `count` more finished measurements of the kit "Delta" (stored by kevro()), a day apart before
// the finished one there: a finished list longer than the others.
inline void kevroFinished(int count)
{
    KevroKit kit(0x6b17ull);
    setUpDeltaKit(kit);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        const int daysBefore = 3 + i;
        saveMeasurement(0x6f01 + quint64(i), QStringLiteral("Drill %1").arg(i + 1), now.addDays(-daysBefore),
                        now.addDays(-daysBefore).addSecs(6 * 3600), &kit, KevroKit::STATE_STOPPED);
    }
}

// Two athletes, each with a left and a right foot unit, and two finished runs of the first.
inline void dalt()
{
    const struct
    {
        quint64 id;
        const char* name;
        quint64 left;
        quint64 right;
    } athletes[] = { { 0xd1, "Rosa Lind", 0xd0000001ull, 0xd0000002ull }, { 0xd2, "Sam Okafor", 0xd0000003ull, 0xd0000004ull } };
    std::unique_ptr<DaltKit> first;
    for (const auto& athlete : athletes) {
        saveUnit(athlete.left, QString::fromLatin1(athlete.name) + QStringLiteral(" left"));
        saveUnit(athlete.right, QString::fromLatin1(athlete.name) + QStringLiteral(" right"));
        auto kit = std::make_unique<DaltKit>(athlete.id);
        kit->setKitAttribute(DaltKit::ATTR_KIT_NAME, QString::fromLatin1(athlete.name));
        kit->setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, QString::number(athlete.left, 16));
        kit->setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, QString::number(athlete.right, 16));
        QVERIFY(kit->saveToDiskImmediate());
        if (!first)
            first = std::move(kit);
    }
    const QDateTime start(QDate(2026, 11, 3), QTime(10, 0));
    const struct
    {
        quint64 id;
        const char* number;
        const char* description;
        int offsetMinutes;
        int runMs;
    } runs[] = { { 0xda01, "1", "Warm-up lap", 0, 95250 }, { 0xda02, "2", "Hill sprint", 20, 42500 } };
    for (const auto& run : runs) {
        const QDateTime begin = start.addSecs(run.offsetMinutes * 60);
        const QVariantMap attributes {
            { QString::number(Measurement::ATTR_DALT_RUN_NUMBER), QString::fromLatin1(run.number) },
            { QString::number(Measurement::ATTR_DALT_RUN_DESCRIPTION), QString::fromLatin1(run.description) },
            { QString::number(Measurement::ATTR_DALT_RUN_START_TIME), begin.addSecs(10) },
            { QString::number(Measurement::ATTR_DALT_RUN_STOP_TIME), begin.addMSecs(10000 + run.runMs) },
        };
        saveMeasurement(run.id, QStringLiteral("Rosa Lind"), begin, begin.addSecs(300), first.get(),
                        DaltKit::STATE_STOPPED, attributes);
    }
}

// Three players with two shin tags each, a 40 x 20 m location with three anchors (one of them
// the time master), and a recording of the players at that location.
inline void telbane()
{
    const struct
    {
        quint64 id;
        const char* name;
        const char* team;
        const char* number;
    } players[] = { { 0xf1, "Ana Ruiz", "1", "7" }, { 0xf2, "Ben Carter", "1", "10" }, { 0xf3, "Chloe Dubois", "2", "4" } };
    std::unique_ptr<DoriKit> first;
    quint64 serial = 0xe0000001ull;
    for (const auto& player : players) {
        const quint64 left = serial++;
        const quint64 right = serial++;
        saveUnit(left, QString::fromLatin1(player.name) + QStringLiteral(" left"));
        saveUnit(right, QString::fromLatin1(player.name) + QStringLiteral(" right"));
        auto kit = std::make_unique<DoriKit>(player.id);
        kit->setKitAttribute(DoriKit::ATTR_KIT_NAME, QString::fromLatin1(player.name));
        kit->setKitAttribute(DoriKit::ATTR_TEAM, QString::fromLatin1(player.team));
        kit->setKitAttribute(DoriKit::ATTR_PLAYER_NUMBER, QString::fromLatin1(player.number));
        kit->setKitAttribute(DoriKit::ATTR_SHIN_LEFT_SERIAL, QString::number(left, 16));
        kit->setKitAttribute(DoriKit::ATTR_SHIN_RIGHT_SERIAL, QString::number(right, 16));
        QVERIFY(kit->saveToDiskImmediate());
        if (!first)
            first = std::move(kit);
    }
    DoriPlace place(0xc1ull);
    place.setDoriPlaceName(QStringLiteral("Main pitch"));
    place.setDoriPlaceSize(QSizeF(40, 20));
    const struct
    {
        quint64 serial;
        VereravuZuvoro::DoriAnchorPosition position;
    } anchors[] = { { 0xa0000001ull, VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT },
                    { 0xa0000002ull, VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT },
                    { 0xa0000003ull, VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER } };
    for (const auto& anchor : anchors) {
        VereravuZuvoro unit(anchor.serial, QString());
        unit.setDeviceLabel(QStringLiteral("Anchor ") + QString::number(anchor.serial & 0xf));
        unit.setDeviceRole(VereravuZuvoro::ROLE_ANCHOR);
        QVERIFY(unit.saveToDiskImmediate());
        place.addAnchor(&unit, anchor.position);
    }
    QVERIFY(place.saveToDiskImmediate());
    const QDateTime start(QDate(2026, 10, 17), QTime(18, 30));
    saveMeasurement(0xfa01, QStringLiteral("League match"), start, start.addSecs(5400), first.get(),
                    DoriKit::STATE_CONFIGURED);
}

// The player "Dan" with both shins, and, as asked, the location "Home pitch" (40 x 20 m) with the
// anchor at the top left slot (without it the location has no anchor).
inline void match(quint64 left, quint64 right, quint64 anchor, bool withPlace = true, bool withAnchor = true)
{
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    Velkor::RegisterCustomTypes();
    VereravuZuvoro leftRecord(left, QString());
    VereravuZuvoro rightRecord(right, QString());
    VereravuZuvoro anchorRecord(anchor, QString());
    anchorRecord.setDeviceRole(VereravuZuvoro::ROLE_ANCHOR);
    for (VereravuZuvoro* record : { &leftRecord, &rightRecord, &anchorRecord })
        QVERIFY(record->saveToDiskImmediate());
    DoriKit player(0xf9);
    player.setKitAttribute(DoriKit::ATTR_KIT_NAME, QStringLiteral("Dan"));
    player.setKitAttribute(DoriKit::ATTR_TEAM, QStringLiteral("1"));
    player.setKitAttribute(DoriKit::ATTR_SHIN_LEFT_SERIAL, QString::number(left, 16));
    player.setKitAttribute(DoriKit::ATTR_SHIN_RIGHT_SERIAL, QString::number(right, 16));
    player.addTag(&leftRecord, VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
    player.addTag(&rightRecord, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN);
    QVERIFY(player.saveToDiskImmediate());
    if (!withPlace)
        return;
    DoriPlace place(0xc5ull);
    place.setDoriPlaceName(QStringLiteral("Home pitch"));
    place.setDoriPlaceSize(QSizeF(40, 20));
    if (withAnchor)
        place.addAnchor(&anchorRecord, VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT);
    QVERIFY(place.saveToDiskImmediate());
}

// The records of that edition ("KEVRO", "DALT" or "TELBANE") into the selected session's folders.
inline void write(const QString& edition)
{
    QVERIFY2(!Helper::getInstance()->getBasePath().isEmpty(), "no storage session selected");
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    // The kit classes, as the program registers them at its start (measurements copy their kits
    // with them).
    Velkor::RegisterCustomTypes();
    if (edition == QLatin1String("KEVRO"))
        kevro();
    else if (edition == QLatin1String("DALT"))
        dalt();
    else if (edition == QLatin1String("TELBANE"))
        telbane();
    else
        QFAIL(qPrintable("no records for " + edition));
}

} // namespace StoredRecords
} // namespace UnitScreens
