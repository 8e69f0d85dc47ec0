/*
 * Keeps the bed's current values and tells Qt listeners when they are set. Each setter hands its
 * field and its signal to one of two helper templates, which differ only in whether an equal value
 * is announced. Nurse presence has a second entry: indicateNurseAtBed() passes raw indications
 * through a single-shot timer, and both the direct and the delayed path end in setNurseAtBed(), so
 * listeners hear only real flips. Both constructors set the timer up, but the ordinary one alone
 * connects its timeout.
 */
#include "HospitalBedParameters.h"
#include "Gui/QmlRegistration.h"

#include "Clock.h"

#include <QQmlEngine>

HospitalBedParameters::HospitalBedParameters(QObject* parent)
    : QObject(parent)
    , lastNurseVisit(Clock::instance()->now())
{
    initTimer();
    connect(&nurseAtBedTimer, &QTimer::timeout, this, &HospitalBedParameters::nurseAtBedTimerTimeout);
}

// QObject cannot be copied, so the base is built afresh and the members are copied one by one; a
// field left out of this list starts at its default from the class definition.
HospitalBedParameters::HospitalBedParameters(const HospitalBedParameters& other)
    : QObject(nullptr)
    , placeID(other.placeID)
    , bedID(other.bedID)
    , patientName(other.patientName)
    , bedOnline(other.bedOnline)
    , nurseID(other.nurseID)
    , nurseName(other.nurseName)
    , lastNurseVisit(other.lastNurseVisit)
    , alarmAfterSecs(other.alarmAfterSecs)
    , alarmEnabled(other.alarmEnabled)
    , roomDetected(other.roomDetected)
    , roomNumberDetected(other.roomNumberDetected)
{
    initTimer();
}

void HospitalBedParameters::initTimer()
{
    // One timeout per start: after firing, the timer is inactive again, so the next absence can
    // begin a new hold-off.
    nurseAtBedTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    nurseAtBedTimer.setTimerType(Qt::PreciseTimer);
    // Five percent of 5000 ms is 250 ms, so a coarse timer could end the hold-off after 4750 ms.
    nurseAtBedTimer.setInterval(kNurseAtBedHoldOffMs);
}

void HospitalBedParameters::registerQmlType()
{
    QmlRegistration::enumerations<HospitalBedParameters>("HospitalBedParameters", "HospitalBedParams");
}

namespace {

using P = HospitalBedParameters;

// Stores the value and announces it, also when it is the same.
template<typename Field, typename Value>
void announce(P* params, Field& field, const Value& value, void (P::*changed)())
{
    // Stored before the signal goes out, so that directly connected slots already read the new
    // value through the getter.
    field = value;
    emit (params->*changed)();
}

// Stores and announces the value only when it differs.
template<typename Field, typename Value>
void announceChange(P* params, Field& field, const Value& value, void (P::*changed)())
{
    if (field == value)
        return;
    announce(params, field, value, changed);
}

} // namespace

// ---- setters that announce every call ----

void HospitalBedParameters::setPlaceID(const QString& value)
{
    announce(this, placeID, value, &P::placeIDChanged);
}

void HospitalBedParameters::setBedID(const QString& value)
{
    announce(this, bedID, value, &P::bedIDChanged);
}

void HospitalBedParameters::setPatientName(const QString& value)
{
    announce(this, patientName, value, &P::patientNameChanged);
}

void HospitalBedParameters::setNurseID(const QString& value)
{
    announce(this, nurseID, value, &P::nurseIDChanged);
}

void HospitalBedParameters::setNurseName(const QString& value)
{
    announce(this, nurseName, value, &P::nurseNameChanged);
}

void HospitalBedParameters::setLastNurseVisit(const QDateTime& value)
{
    announce(this, lastNurseVisit, value, &P::lastNurseVisitChanged);
}

void HospitalBedParameters::setAlarmAfterSecs(uint value)
{
    announce(this, alarmAfterSecs, value, &P::alarmAfterSecsChanged);
}

void HospitalBedParameters::setAlarmEnabled(bool value)
{
    announce(this, alarmEnabled, value, &P::alarmEnabledChanged);
}

void HospitalBedParameters::setNurseList(const QStringList& value)
{
    announce(this, nurseList, value, &P::nurseListChanged);
}

void HospitalBedParameters::setCenterOfMass(double value)
{
    announce(this, centerOfMass, value, &P::centerOfMassChanged);
}

void HospitalBedParameters::setTotalForce(double value)
{
    announce(this, totalForce, value, &P::totalForceChanged);
}

void HospitalBedParameters::setMovementStatus(const QString& value)
{
    announce(this, movementStatus, value, &P::movementStatusChanged);
}

void HospitalBedParameters::setBedOnline(bool value)
{
    announce(this, bedOnline, value, &P::bedOnlineChanged);
}

// ---- setters that announce a change only ----

void HospitalBedParameters::setNurseAtBed(bool value)
{
    // Leaves the hold-off timer alone: a timeout still pending sets the flag back to false even
    // after a true set here.
    announceChange(this, nurseAtBed, value, &P::nurseAtBedChanged);
}

void HospitalBedParameters::setRoomDetected(bool value)
{
    announceChange(this, roomDetected, value, &P::roomDetectedChanged);
}

void HospitalBedParameters::setBedOccupied(bool value)
{
    announceChange(this, bedOccupied, value, &P::bedOccupiedChanged);
}

void HospitalBedParameters::setRoomIdDetected(const QString& value)
{
    announceChange(this, roomIdDetected, value, &P::roomIdDetectedChanged);
}

void HospitalBedParameters::setRoomNumberDetected(const QString& value)
{
    announceChange(this, roomNumberDetected, value, &P::roomNumberDetectedChanged);
}

// ---- nurse presence with hold-off ----

void HospitalBedParameters::indicateNurseAtBed(bool value)
{
    if (value) {
        setNurseAtBed(true);
        // Cancels a pending absence. Example: absences at 0 s and 3 s would clear the flag at 5 s;
        // presence at 4 s prevents that, and an absence at 6 s then clears it at 11 s.
        nurseAtBedTimer.stop();
        return;
    }
    // Further absence indications while the hold-off runs change nothing.
    if (!nurseAtBedTimer.isActive())
        nurseAtBedTimer.start();
}

void HospitalBedParameters::nurseAtBedTimerTimeout()
{
    // Already inactive when the timer itself fired; the stop matters when this public slot is
    // called directly during a hold-off.
    nurseAtBedTimer.stop();
    setNurseAtBed(false);
}
